// What the fuzz targets share: reading the fuzzer's bytes, plausible parameters, reports, and a
// fixed realistic radar scene that the profile and parameter targets run their records against.
#ifndef VELMORA_FUZZ_FUZZ_INPUT_H
#define VELMORA_FUZZ_FUZZ_INPUT_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "common/host_params.h"
#include "fuzz/checked_host.h"
#include "velmora.h"

namespace velmora_fuzz {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::size_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  std::uint64_t u64() { return std::uint64_t{u32()} << 32 | u32(); }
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
inline int wrap_add(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline RadarPara plausible_params() {
  RadarPara p = velmora_tools::host_params({4, 50, 400, 3, velmora_tools::world_noise});
  p.output_lead_time = 1;
  p.init_zone_count = 1;
  p.init_zone_range_min[0] = 0;
  p.init_zone_range_max[0] = 2000;
  p.init_zone_azimuth_min[0] = 0;
  p.init_zone_azimuth_max[0] = 360;
  return p;
}

// A record a radar host could give: every float finite, process noise and speeds not negative,
// revisit periods and lead times a radar could have.
inline bool plausible(const RadarPara& p) {
  auto finite_in = [](float v, float lo, float hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
  };
  // Every float of the record is finite (the reserved bytes are never read).
  const float* zones[] = {p.init_zone_range_max,   p.init_zone_range_min,  p.init_zone_azimuth_max,
                          p.init_zone_azimuth_min, p.beam_zone_range_max,  p.beam_zone_range_min,
                          p.beam_zone_azimuth_max, p.beam_zone_azimuth_min};
  for (const float* table : zones) {
    for (int i = 0; i < 30; ++i) {
      if (!std::isfinite(table[i])) return false;
    }
  }
  bool ok = finite_in(p.height_offset, -1e5f, 1e5f) && finite_in(p.output_lead_time, -100, 100) &&
            finite_in(p.init_speed_max, 0, 1e4f) && finite_in(p.init_speed_min, 0, 1e4f);
  for (float T : p.revisit_period) ok = ok && finite_in(T, 0, 100);
  for (float q : {p.q_model1, p.q_model2_fast, p.q_model2_slow, p.q_model3_fast, p.q_model3_slow}) {
    ok = ok && finite_in(q, 0, 1e4f);
  }
  return ok;
}

// Whether every float a host fills in a report is finite.
inline bool finite_report(const DataRev& r) {
  return std::isfinite(r.range) && std::isfinite(r.azimuth) && std::isfinite(r.elevation) &&
         std::isfinite(r.radial_velocity) && std::isfinite(r.amplitude) &&
         std::isfinite(r.attribute1) && std::isfinite(r.attribute2);
}

inline DataRev report(float range,
                      float azimuth,
                      float elevation,
                      float vr,
                      int time_ms,
                      int prt = 100,
                      int freq_code = 0) {
  DataRev r;
  std::memset(&r, 0, sizeof r);
  r.range = range;
  r.azimuth = azimuth;
  r.elevation = elevation;
  r.radial_velocity = vr;
  r.amplitude = 10;
  r.time_ms = time_ms;
  r.prt = prt;
  r.freq_code = freq_code;
  return r;
}

// A fixed scene: four aircraft (two crossing, one turning, one fast enough for its radial
// velocity to fold), a little clutter, a 2 s antenna turn in 16 batches, staggered PRTs, the
// noise the filters assume (drawn from a fixed generator), the tracking beam requested for the
// first track after eight turns and dwelled on, and a deletion after fourteen. `each_turn` runs
// before every turn, so that a target can change parameters or the profile mid-scene.
class Scene {
 public:
  static constexpr int turns = 22;

  void run(CheckedHost& host, const std::function<void(int turn)>& each_turn = {}) {
    int counter = 0;
    int beam_requested = 0;
    for (int turn = 0; turn < turns; ++turn) {
      if (each_turn) each_turn(turn);
      const int prt = prts[turn % 3];
      for (int b = 0; b < 16; ++b) {
        ++counter;
        const int time_ms = 125 * counter;
        const double t = time_ms / 1000.0;
        const double az0 = 22.5 * ((counter + 15) % 16);
        std::vector<DataRev> batch;
        for (int k = 0; k < target_count; ++k) {
          double x, y, z, vx, vy;
          target(k, t, x, y, z, vx, vy);
          double az = std::atan2(y, x) * 180 / pi;
          if (az < 0) az += 360;
          if (az < az0 || az >= az0 + 22.5) continue;
          batch.push_back(measure(x, y, z, vx, vy, time_ms, prt));
        }
        if (b % 4 == 1) {  // clutter: about four plots a turn, anywhere in the sector
          batch.push_back(report(static_cast<float>(5000 + 55000 * uniform()),
                                 static_cast<float>(az0 + 22.5 * uniform()), 1,
                                 static_cast<float>(80 * uniform() - 40), time_ms, prt, 10));
        }
        host.send(batch, 0, 0, counter);
        if (turn == 8 && b == 0 && beam_requested == 0 && !host.live_ids().empty()) {
          beam_requested = host.live_ids().front();
          host.tracking_start(beam_requested);
        }
        if (turn == 14 && b == 0 && host.live_ids().size() > 1) {
          int id = host.live_ids().back();
          host.track_delete(1, &id);
        }
        const TrackingBeam beam = host.beam_ctrl();
        if (beam.valid == 1 && b % 3 == 0) dwell(host, beam, time_ms + 40, prt);
      }
    }
  }

 private:
  static constexpr double pi = 3.14159265358979323846;
  static constexpr int target_count = 4;
  static constexpr int prts[3] = {100, 110, 125};

  // Target k at time t [s]: position [m] and horizontal velocity [m/s].
  static void target(int k, double t, double& x, double& y, double& z, double& vx, double& vy) {
    switch (k) {
      case 0:  // west to east through (0, 25 km)
        vx = 220, vy = 0, x = -4000 + vx * t, y = 25000, z = 3000;
        break;
      case 1:  // south to north through the same point
        vx = 0, vy = 200, x = 0, y = 21000 + vy * t, z = 4500;
        break;
      case 2: {  // a 2 g turn of 3 km radius around (-20 km, -15 km)
        const double w = 0.0667, a = w * t;
        x = -20000 + 3000 * std::cos(a), y = -15000 + 3000 * std::sin(a), z = 2000;
        vx = -3000 * w * std::sin(a), vy = 3000 * w * std::cos(a);
        break;
      }
      default:  // 450 m/s outbound: its radial velocity folds several times
        vx = 450 * 0.8, vy = -450 * 0.6, x = 15000 + vx * t, y = -12000 + vy * t, z = 8000;
        break;
    }
  }

  DataRev measure(double x, double y, double z, double vx, double vy, int time_ms, int prt) {
    const double R = std::sqrt(x * x + y * y + z * z);
    double az = std::atan2(y, x) * 180 / pi + gauss() * 0.02 * 180 / pi;
    if (az < 0) az += 360;
    if (az >= 360) az -= 360;
    const int freq_code = 10;
    const double blind = 150000.0 / ((16.8 + 0.02 * freq_code) * prt);
    double vr = -(x * vx + y * vy) / R + 2 * gauss();
    vr -= blind * std::floor(vr / blind + 0.5);
    return report(static_cast<float>(R + 10 * gauss()), static_cast<float>(az),
                  static_cast<float>(std::asin(z / R) * 180 / pi), static_cast<float>(vr), time_ms,
                  prt, freq_code);
  }

  // The dwell answers with the aircraft nearest to where the beam points, if one is near.
  void dwell(CheckedHost& host, const TrackingBeam& beam, int time_ms, int prt) {
    std::vector<DataRev> reports;
    const double t = time_ms / 1000.0;
    const double bx = beam.range * std::cos(beam.azimuth * pi / 180);
    const double by = beam.range * std::sin(beam.azimuth * pi / 180);
    for (int k = 0; k < target_count; ++k) {
      double x, y, z, vx, vy;
      target(k, t, x, y, z, vx, vy);
      if (std::hypot(x - bx, y - by) < 2000) {
        reports.push_back(measure(x, y, z, vx, vy, time_ms, prt));
        break;
      }
    }
    host.send(reports, 1, beam.track_id, 0);
  }

  // A fixed generator: the scene is the same in every run.
  double uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }
  double gauss() {  // sum of twelve uniforms, minus six: mean 0, variance 1
    double s = -6;
    for (int i = 0; i < 12; ++i) s += uniform();
    return s;
  }

  std::uint64_t state_ = 20261223;
};

}  // namespace velmora_fuzz

#endif  // VELMORA_FUZZ_FUZZ_INPUT_H
