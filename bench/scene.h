// A seeded radar scene for the benchmarks, written as a host writes it: the batches of DataRev
// reports one antenna turn produces, with nothing but the public records.
//
// The radar sits at the origin and turns once every 2 s; each turn is cut into 16 batches of
// 22.5 degrees of azimuth, whose cycle_counter counts up from 1, so the last batch of every turn
// asks for a search cycle. Targets fly straight and level; each is reported once per turn, at
// the time the beam crosses it, with Gaussian noise and its radial velocity folded into the blind
// speed of the waveform. Clutter fills every batch up to the scene's plots per turn: uniform in
// area over the batch's sector, with a random elevation and Doppler and a weaker echo than a
// target's, so the merger keeps a target's report when a clutter plot falls on it.
#ifndef VELMORA_BENCH_SCENE_H
#define VELMORA_BENCH_SCENE_H

#include <cstdint>
#include <vector>

#include "interface/velmora.h"

namespace velmora_bench {

constexpr int batches_per_turn = 16;
constexpr int first_time_ms = 1000000;  // host clock at the start of turn 0 [ms]
constexpr int scene_prt_us = 100;       // one waveform: blind speed 150000 / (17.0 * 100) m/s
constexpr int scene_freq_code = 10;

// The radar's accuracy, one standard deviation; the radar profile of the benchmarks is made for
// exactly these values.
constexpr double range_sigma_m = 10.0;
constexpr double azimuth_sigma_rad = 0.002;
constexpr double elevation_sigma_rad = 0.002;
constexpr double radial_velocity_sigma_mps = 2.0;

struct SceneSettings {
  int targets = 0;
  int plots_per_turn = 0;  // target reports plus clutter; at most 150 per batch are useful
  double min_range_m = 10000, max_range_m = 90000;  // where targets start
  double clutter_min_range_m = 1000, clutter_max_range_m = 99000;
  // A dense clutter patch on top: patch_plots per turn in a square of patch_side_m centred at
  // patch_range_m on the bearing 90 degrees, the boundary of batches 4 and 5 of a turn, so that
  // half of the patch falls in each and neither batch exceeds 150 reports.
  int patch_plots = 0;
  double patch_range_m = 30000, patch_side_m = 10000;
  std::uint32_t seed = 20261223;
  // The antenna's turn [s] (the search revisit period) and the fastest target initiation pairs
  // [m/s]: together they set how far a seed's pairing window reaches.
  double turn_period_s = 2.0;
  double init_speed_max_mps = 400;
};

// Where a target starts and how it flies.
struct Target {
  double x, y, height;  // [m]
  double vx, vy;        // [m/s]
};

using Batch = std::vector<DataRev>;  // element 0 carries the header

class Scene {
 public:
  explicit Scene(const SceneSettings& settings);

  // The 16 search batches of turn `turn` (0, 1, ...), in the order the host sends them.
  std::vector<Batch> turn(int turn) const;

  const std::vector<Target>& targets() const { return targets_; }
  const SceneSettings& settings() const { return settings_; }

 private:
  SceneSettings settings_;
  std::vector<Target> targets_;
};

// The parameter record of the scene's radar: work mode 1 with the scene's revisit, the speed
// window of aircraft, four plots to confirm, and the process noise the simulator uses.
RadarPara scene_params(const SceneSettings& settings = SceneSettings{});

// A report of the scene's waveform at (slant range, azimuth, elevation) with the given Doppler
// and amplitude at time t [s after turn 0]; the passthrough block is filled with a host pattern.
DataRev make_report(double range_m,
                    double azimuth_deg,
                    double elevation_deg,
                    double radial_velocity_mps,
                    double amplitude,
                    double t_s,
                    std::uint32_t serial);

// Writes the batch header into element 0: report count, counter, type and beam track id.
void set_header(Batch& batch, int cycle_counter, int report_type, int beam_track_id);

// The blind speed of the scene's waveform [m/s].
double scene_blind_speed();

// v folded into [-V/2, V/2).
double fold(double v, double blind);

}  // namespace velmora_bench

#endif  // VELMORA_BENCH_SCENE_H
