// Drives the processor through its public interface with a byte stream read as a sequence of
// host actions: parameter records (plausible or raw bytes), search and beam batches whose fields
// mix plausible radar values with NaN, infinities, huge values and integer extremes, every
// track_process mode, deletions, beam requests and Beam_Ctrl. A plausible target flying through
// the scan is mixed in so that chains, tracks and the tracking beam are reached, not only the
// intake. The host's own guarantees hold throughout: a batch holds report_count records and the
// row and id arrays have room for every track. CheckedHost checks every answer; positions must
// stay finite as long as the session has had only finite reports and plausible parameters.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/checked_host.h"
#include "fuzz/fuzz_input.h"
#include "velmora.h"

namespace {

using velmora_fuzz::Bytes;
using velmora_fuzz::CheckedHost;
using velmora_fuzz::plausible_params;
using velmora_fuzz::report;
using velmora_fuzz::wrap_add;

// The host's clock and batch counter.
struct Host : CheckedHost {
  int counter = 0;
  int clock_ms = 0;
  int next_counter();
};

int Host::next_counter() { return counter = wrap_add(counter, 1); }

// A float that is usually plausible (near `typical`) and sometimes hostile.
float pick_float(Bytes& in, float typical) {
  switch (in.byte() % 10) {
    case 0:
      return std::numeric_limits<float>::quiet_NaN();
    case 1:
      return std::numeric_limits<float>::infinity();
    case 2:
      return -std::numeric_limits<float>::infinity();
    case 3:
      return std::numeric_limits<float>::max();
    case 4:
      return -typical;
    case 5:
      return 0.0f;
    case 6: {
      float raw;
      std::uint32_t bits = in.u32();
      std::memcpy(&raw, &bits, sizeof raw);
      return raw;
    }
    default:
      return typical * (static_cast<float>(in.byte()) / 128.0f);
  }
}

int pick_int(Bytes& in, int typical) {
  switch (in.byte() % 8) {
    case 0:
      return std::numeric_limits<int>::min();
    case 1:
      return std::numeric_limits<int>::max();
    case 2:
      return wrap_add(0, static_cast<int>(0u - static_cast<std::uint32_t>(typical)));
    case 3:
      return 0;
    case 4:
      return static_cast<int>(in.u32());
    default:
      return wrap_add(typical, static_cast<int>(in.byte()) - 128);
  }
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
        batch.push_back(
            report(range, azimuth, 1, static_cast<float>(-200 * y / range), host.clock_ms));
      }
      host.send(batch, 0, 0, host.next_counter());
    }
  }
}

void hostile_batch(Host& host, Bytes& in, int type) {
  std::vector<DataRev> batch(in.byte() % 24);
  for (DataRev& r : batch) {
    r = report(pick_float(in, 30000), pick_float(in, 180), pick_float(in, 5), pick_float(in, 100),
               wrap_add(host.clock_ms, pick_int(in, 0)));
    r.amplitude = pick_float(in, 10);
    r.prt = pick_int(in, 100);
    r.freq_code = pick_int(in, 10);
    r.attribute3 = pick_int(in, 0);
    if (in.byte() % 4 == 0) r.time_ms = pick_int(in, host.clock_ms);
  }
  const int beam_id = pick_int(in, 1);
  const int cycle = in.byte() % 3 == 0 ? pick_int(in, 16) : host.next_counter();
  // The header may count fewer reports than the batch holds, or none, never more.
  int count = static_cast<int>(batch.size());
  if (in.byte() % 5 == 0) count = count == 0 ? pick_int(in, 0) : std::min(count, pick_int(in, 1));
  if (count > static_cast<int>(batch.size())) count = static_cast<int>(batch.size());
  // Finite reports, however far from a radar's, must leave every row finite.
  for (int k = 0; k < count; ++k) {
    if (!velmora_fuzz::finite_report(batch[static_cast<std::size_t>(k)])) host.plausible = false;
  }
  host.process(host.preprocess(batch, type, count, beam_id, cycle));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  Host host;
  host.initial(plausible_params());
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
        host.plausible = host.plausible && velmora_fuzz::plausible(p);
        host.modify(p);
        break;
      }
      case 1:
        plausible_scan(host, in);
        break;
      case 2:
        hostile_batch(host, in, 0);
        break;
      case 3:
        hostile_batch(host, in, 1);
        break;
      case 4:
        hostile_batch(host, in, pick_int(in, 2));
        break;
      case 5:
        host.process(pick_int(in, 2));
        break;
      case 6: {
        int ids[4] = {pick_int(in, 1), pick_int(in, 2), 1, 2};
        host.track_delete(in.byte() % 5, ids);
        break;
      }
      case 7:
        host.tracking_start(in.byte() % 4 == 0 ? pick_int(in, 1) : 1 + in.byte() % 3);
        break;
      case 8: {
        const TrackingBeam beam = host.beam_ctrl();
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
      default:
        host.clock_ms = wrap_add(host.clock_ms, pick_int(in, 1000));
        break;
    }
  }
  return 0;
}
