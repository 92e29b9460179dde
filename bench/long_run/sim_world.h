// A small simulated surveillance radar for the long-running host programs (the soak run and the
// dense-clutter measurement): straight-flying aircraft, Poisson clutter, a rotating antenna cut
// into 16 batches per turn, and the host side of the calling order of velmora.h.
//
// The programs link the library statically so that they can also count the candidate chains,
// which no host can see; every other call goes through Velmora, Data_Process_Factory and the
// profile functions exactly as a host makes them.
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

#include "interface/velmora.h"
#include "interface/velmora_profile.h"
#include "processor/data_process.h"

namespace velmora_long_run {

constexpr double pi = 3.14159265358979323846;
constexpr int batches_per_turn = 16;
constexpr int max_search_batch = 150;  // reports the intake takes from one search batch
constexpr int host_capacity = 1100;    // rows and ids: 500 tracks, new ones, a grant row

// Resident set size of this process [bytes], from /proc/self/statm.
inline long long resident_bytes() {
  long long pages_total = 0, pages_resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  if (std::fscanf(f, "%lld %lld", &pages_total, &pages_resident) != 2) pages_resident = -1;
  std::fclose(f);
  return pages_resident * 4096;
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

// The host side: the processor, its rows and ids, and what the last calls wrote.
class Host {
 public:
  Host() : rows_(host_capacity * 10), deleted_(host_capacity) {
    lib = Data_Process_Factory::GetB();
  }
  ~Host() { Data_Process_Factory::Destroy(); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  Track (*rows())[10] { return reinterpret_cast<Track(*)[10]>(rows_.data()); }
  const Track& row(int r) const { return rows_[static_cast<std::size_t>(r) * 10]; }

  // Files a batch and runs the mode data_preprocess returns; returns that mode and the wall
  // time of track_process [ms].
  int send(
      std::vector<DataRev>& batch, int type, int cycle_counter, int beam_id, double* process_ms) {
    const int count = static_cast<int>(batch.size());
    if (batch.empty()) batch.push_back(make_report(0, 0, 0, 0, 0, 0, 100, 10, 0));
    batch[0].report_type = type;
    batch[0].report_count = count;
    batch[0].cycle_counter = cycle_counter;
    batch[0].beam_track_id = beam_id;
    const int mode = lib->data_preprocess(batch.data());
    const auto start = std::chrono::steady_clock::now();
    lib->track_process(rows(), &rowCount, deleted_.data(), &deletedCount, mode);
    const auto stop = std::chrono::steady_clock::now();
    if (process_ms != nullptr) {
      *process_ms = std::chrono::duration<double, std::milli>(stop - start).count();
    }
    return mode;
  }

  // Beam_Ctrl after a track_process, with the same rows.
  TrackingBeam beam_ctrl() {
    TrackingBeam beam;
    std::memset(&beam, 0, sizeof beam);
    lib->Beam_Ctrl(&beam, rows(), &rowCount);
    return beam;
  }

  int deleted_id(int k) const { return deleted_[static_cast<std::size_t>(k)]; }

  // Not visible to a host: the candidate chains the initiation keeps between search cycles.
  long long chain_count() const {
    return static_cast<const velmora::Data_Process*>(lib)->candidateChains.size();
  }
  long long chain_records() const {
    long long n = 0;
    for (const auto& chain : static_cast<const velmora::Data_Process*>(lib)->candidateChains) {
      n += chain.size();
    }
    return n;
  }

  Velmora* lib = nullptr;
  int rowCount = 0;
  int deletedCount = 0;

 private:
  std::vector<Track> rows_;
  std::vector<int> deleted_;
};

// Realistic parameters for a 2 s surveillance radar.
inline RadarPara surveillance_params(float revisit_s) {
  RadarPara p;
  std::memset(&p, 0, sizeof p);
  p.height_offset = 0;
  p.output_lead_time = 1.0f;
  p.init_zone_count = 1;  // no track starts within 2 km of the antenna
  p.init_zone_range_min[0] = 0;
  p.init_zone_range_max[0] = 2000;
  p.init_zone_azimuth_min[0] = -1;
  p.init_zone_azimuth_max[0] = 361;
  p.work_mode = 0;
  p.init_speed_min = 50;
  p.init_speed_max = 400;
  p.revisit_period[0] = p.revisit_period[1] = p.revisit_period[2] = revisit_s;
  p.confirm_plot_count = 3;
  p.q_model1 = 0.4f;
  p.q_model2_fast = 10;
  p.q_model2_slow = 2;
  p.q_model3_fast = 100;
  p.q_model3_slow = 20;
  return p;
}

}  // namespace velmora_long_run

#endif  // VELMORA_BENCH_LONG_RUN_SIM_WORLD_H
