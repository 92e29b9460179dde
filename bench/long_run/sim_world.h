// A small simulated surveillance radar for the long-running host programs (the soak run and the
// dense-clutter measurement): straight-flying aircraft, Poisson clutter, a rotating antenna cut
// into 16 batches per turn, and the host side of the calling order of velmora.h.
//
// The programs link the library statically so that they can also count the candidate chains,
// which no host can see; every other call goes through the host driver of tools/common, on
// Velmora, Data_Process_Factory and the profile functions exactly as a host makes them.
#ifndef VELMORA_BENCH_LONG_RUN_SIM_WORLD_H
#define VELMORA_BENCH_LONG_RUN_SIM_WORLD_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "common/host_driver.h"
#include "common/host_params.h"
#include "interface/velmora.h"
#include "interface/velmora_profile.h"
#include "processor/data_process.h"

namespace velmora_long_run {

constexpr double pi = 3.14159265358979323846;
using velmora_tools::batches_per_turn;
constexpr int max_search_batch = VelmoraLimits::max_search_reports;

// Resident set size of this process [bytes], from /proc/self/statm.
inline long long resident_bytes() {
  long long pages_total = 0, pages_resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  if (std::fscanf(f, "%lld %lld", &pages_total, &pages_resident) != 2) pages_resident = -1;
  std::fclose(f);
  return pages_resident * 4096;
}

// Peak resident set size of this process so far [bytes], VmHWM of /proc/self/status. Unlike the
// current size it does not move when the allocator hands a free top of the heap back to the
// system and takes it again, so it grows only when the process needs more than it ever did.
inline long long peak_resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  long long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) break;
  }
  std::fclose(f);
  return kib < 0 ? -1 : kib * 1024;
}

// Nearest-rank percentile of an unsorted sample (sorted in place).
inline double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t k = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  if (k < 1) k = 1;
  return v[std::min(k, v.size()) - 1];
}

// Unambiguous radial-velocity interval [m/s] of a PRT [us] on carrier 16.8 + 0.02 * code GHz.
inline double blind_speed(int prt_us, int freq_code) {
  return 150000.0 / ((16.8 + 0.02 * freq_code) * prt_us);
}

inline double fold(double v, double blind) { return v - blind * std::floor(v / blind + 0.5); }

// The host clock: a free-running 32-bit millisecond counter read as the int of DataRev. It
// wraps (goes negative) after 2^31 ms, 24.9 days.
inline int host_clock_ms(std::uint64_t ms) {
  return static_cast<int>(static_cast<std::uint32_t>(ms));
}

struct Aircraft {
  int id = 0;
  double x = 0, y = 0, z = 0;     // [m]
  double vx = 0, vy = 0, vz = 0;  // [m/s]
};

inline DataRev make_report(double range,
                           double azimuth_deg,
                           double elevation_deg,
                           double vr,
                           double amplitude,
                           int time_ms,
                           int prt,
                           int freq_code,
                           int truth_id) {
  DataRev r;
  std::memset(&r, 0, sizeof r);
  r.range = static_cast<float>(range);
  r.azimuth = static_cast<float>(azimuth_deg);
  r.elevation = static_cast<float>(elevation_deg);
  r.radial_velocity = static_cast<float>(vr);
  r.amplitude = static_cast<float>(amplitude);
  r.time_ms = time_ms;
  r.prt = prt;
  r.freq_code = freq_code;
  std::memcpy(r.passthrough, &truth_id, sizeof truth_id);
  return r;
}

// The host side: the shared host driver, and what no host can see.
class Host {
 public:
  Host(const VelmoraProfile* profile, const RadarPara& params) : driver(profile, params) {}

  velmora_tools::RowRoom& room() { return driver.room(); }
  Velmora& lib() { return driver.library(); }

  // Not visible to a host: the candidate chains the initiation keeps between search cycles.
  long long chain_count() const { return processor()->candidateChains.size(); }
  long long chain_records() const {
    long long n = 0;
    for (const auto& chain : processor()->candidateChains) n += chain.size();
    return n;
  }

  velmora_tools::HostDriver driver;

 private:
  static const velmora::Data_Process* processor() {
    return static_cast<const velmora::Data_Process*>(Data_Process_Factory::p);
  }
};

// Realistic parameters for a 2 s surveillance radar.
inline RadarPara surveillance_params(float revisit_s) {
  RadarPara p = velmora_tools::host_params({revisit_s, 50, 400, 3, velmora_tools::world_noise});
  p.height_offset = 0;
  p.output_lead_time = 1.0f;
  p.init_zone_count = 1;  // no track starts within 2 km of the antenna
  p.init_zone_range_min[0] = 0;
  p.init_zone_range_max[0] = 2000;
  p.init_zone_azimuth_min[0] = -1;
  p.init_zone_azimuth_max[0] = 361;
  p.work_mode = 0;
  return p;
}

}  // namespace velmora_long_run

#endif  // VELMORA_BENCH_LONG_RUN_SIM_WORLD_H
