// Drives the processor through its public interface with a byte stream read as a sequence of
// host actions: parameter records (plausible or raw bytes), search and beam batches whose fields
// mix plausible radar values with NaN, infinities, huge values and integer extremes, every
// track_process mode, deletions, beam requests and Beam_Ctrl. A plausible target flying through
// the scan is mixed in so that chains, tracks and the tracking beam are reached, not only the
// intake. The host's own guarantees hold throughout: a batch holds report_count records and the
// row and id arrays have room for every track.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "velmora.h"

namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  void fill(void* out, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < n; ++i) p[i] = byte();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The host's clock and counters may wrap like any 32-bit counter.
int wrap_add(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A float that is usually plausible (near `typical`) and sometimes hostile.
float pick_float(Bytes& in, float typical) {
  switch (in.byte() % 10) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return std::numeric_limits<float>::max();
    case 4: return -typical;
    case 5: return 0.0f;
    case 6: {
      float raw;
      std::uint32_t bits = in.u32();
      std::memcpy(&raw, &bits, sizeof raw);
      return raw;
    }
    default: return typical * (static_cast<float>(in.byte()) / 128.0f);
  }
}

int pick_int(Bytes& in, int typical) {
  switch (in.byte() % 8) {
    case 0: return std::numeric_limits<int>::min();
    case 1: return std::numeric_limits<int>::max();
    case 2: return wrap_add(0, static_cast<int>(0u - static_cast<std::uint32_t>(typical)));
    case 3: return 0;
    case 4: return static_cast<int>(in.u32());
    default: return wrap_add(typical, static_cast<int>(in.byte()) - 128);
  }
}

RadarPara plausible_params() {
  RadarPara p;
  std::memset(&p, 0, sizeof p);
  p.output_lead_time = 1;
  p.init_zone_count = 1;
  p.init_zone_range_min[0] = 0;
  p.init_zone_range_max[0] = 2000;
  p.init_zone_azimuth_min[0] = 0;
  p.init_zone_azimuth_max[0] = 360;
  p.init_speed_min = 50;
  p.init_speed_max = 400;
  p.revisit_period[0] = p.revisit_period[1] = p.revisit_period[2] = 4;
  p.confirm_plot_count = 3;
  p.q_model1 = 0.4f;
  p.q_model2_fast = 10;
  p.q_model2_slow = 2;
  p.q_model3_fast = 100;
  p.q_model3_slow = 20;
  return p;
}

struct Host {
  static constexpr int capacity = 1100;  // 500 tracks, the new ones of a cycle, a grant row
  Velmora* lib = Data_Process_Factory::GetB();
  std::vector<Track> storage = std::vector<Track>(capacity * 10);
  Track (*rows)[10] = reinterpret_cast<Track (*)[10]>(storage.data());
  int rowCount = 0;
  std::vector<int> deleted = std::vector<int>(capacity);
  int deletedCount = 0;
  int counter = 0;
  int clock_ms = 0;

  int next_counter() { return counter = wrap_add(counter, 1); }

  void process(int mode) {
    lib->track_process(rows, &rowCount, deleted.data(), &deletedCount, mode);
  }

  void send(std::vector<DataRev>& batch, int type, int beam_id, int cycle) {
    const int count = static_cast<int>(batch.size());
    if (batch.empty()) batch.resize(1);  // the header alone, report_count 0
    batch[0].report_type = type;
    batch[0].report_count = count;
    batch[0].beam_track_id = beam_id;
    batch[0].cycle_counter = cycle;
    process(lib->data_preprocess(batch.data()));
  }
};

DataRev report(float range, float azimuth, float elevation, float vr, int time_ms) {
  DataRev r;
  std::memset(&r, 0, sizeof r);
  r.range = range;
  r.azimuth = azimuth;
  r.elevation = elevation;
  r.radial_velocity = vr;
  r.amplitude = 10;
  r.time_ms = time_ms;
  r.prt = 100;
  return r;
}

// A target flying 200 m/s tangentially at 30 km, seen once per 16-batch revisit of 4 s.
void plausible_scan(Host& host, Bytes& in) {
  const int revisits = 2 + in.byte() % 6;
  for (int k = 0; k < revisits; ++k) {
    for (int b = 0; b < 16; ++b) {
      std::vector<DataRev> batch;
      host.clock_ms = wrap_add(host.clock_ms, 250);
      if (b == 3) {
        const double t = host.clock_ms / 1000.0;
        const double x = 30000, y = -20000 + 200 * t;
        const float range = static_cast<float>(std::hypot(x, y));
        float azimuth = static_cast<float>(std::atan2(y, x) * 180 / 3.14159265358979);
        if (azimuth < 0) azimuth += 360;
        batch.push_back(report(range, azimuth, 1, static_cast<float>(-200 * y / range),
                               host.clock_ms));
      }
      host.send(batch, 0, 0, host.next_counter());
    }
  }
}

void hostile_batch(Host& host, Bytes& in, int type) {
  std::vector<DataRev> batch(in.byte() % 24);
  for (DataRev& r : batch) {
    r = report(pick_float(in, 30000), pick_float(in, 180), pick_float(in, 5),
               pick_float(in, 100), wrap_add(host.clock_ms, pick_int(in, 0)));
    r.amplitude = pick_float(in, 10);
    r.prt = pick_int(in, 100);
    r.freq_code = pick_int(in, 10);
    r.attribute3 = pick_int(in, 0);
    if (in.byte() % 4 == 0) r.time_ms = pick_int(in, host.clock_ms);
  }
  const int beam_id = pick_int(in, 1);
  host.send(batch, type, beam_id, in.byte() % 3 == 0 ? pick_int(in, 16) : host.next_counter());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  Host host;
  host.lib->track_process_parameters_initial(plausible_params());
  for (int step = 0; step < 200 && !in.empty(); ++step) {
    switch (in.byte() % 10) {
      case 0: {
        RadarPara p = plausible_params();
        if (in.byte() % 2 == 0) {
          in.fill(&p, sizeof p);
        } else {
          p.init_zone_count = pick_int(in, 1);
          p.beam_zone_count = pick_int(in, 1);
          p.work_mode = pick_int(in, 1);
          p.confirm_plot_count = pick_int(in, 3);
          p.revisit_period[in.byte() % 3] = pick_float(in, 4);
          p.output_lead_time = pick_float(in, 1);
          p.init_speed_max = pick_float(in, 400);
          p.q_model3_fast = pick_float(in, 100);
        }
        host.lib->track_process_parameters_modify(p);
        break;
      }
      case 1: plausible_scan(host, in); break;
      case 2: hostile_batch(host, in, 0); break;
      case 3: hostile_batch(host, in, 1); break;
      case 4: hostile_batch(host, in, pick_int(in, 2)); break;
      case 5: host.process(pick_int(in, 2)); break;
      case 6: {
        int ids[4] = {pick_int(in, 1), pick_int(in, 2), 1, 2};
        host.lib->track_delete(in.byte() % 5, ids);
        break;
      }
      case 7:
        host.lib->tracking_start(in.byte() % 4 == 0 ? pick_int(in, 1) : 1 + in.byte() % 3);
        break;
      case 8: {
        TrackingBeam beam;
        std::memset(&beam, 0, sizeof beam);
        host.lib->Beam_Ctrl(&beam, host.rows, &host.rowCount);
        if (beam.valid == 1) {
          host.clock_ms = wrap_add(host.clock_ms, 330);
          std::vector<DataRev> dwell;
          if (in.byte() % 3 != 0) {
            dwell.push_back(report(beam.range, beam.azimuth, beam.elevation, 0, host.clock_ms));
          }
          host.send(dwell, 1, beam.track_id, 0);
        }
        break;
      }
      default: host.clock_ms = wrap_add(host.clock_ms, pick_int(in, 1000)); break;
    }
  }
  Data_Process_Factory::Destroy();
  return 0;
}
