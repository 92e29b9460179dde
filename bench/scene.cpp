/*
 * Builds a repeatable synthetic radar scene: the constructor draws the targets' start states once
 * from the seed, and each requested turn is computed from those states without changing them.
 * Within a turn, target reports are placed first, then clutter fills the batches up to their
 * share, then the optional patch is added on top. Headers go in last, because they record the
 * final batch sizes. Every report passes through one builder, which fixes the waveform and the
 * clock offset.
 */
#include "bench/scene.h"

#include <cmath>
#include <cstring>
#include <random>

#include "common/host_params.h"

namespace velmora_bench {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double sector_deg = 360.0 / batches_per_turn;
constexpr double target_amplitude = 30;  // well above clutter (10 to 14)

double deg(double rad) { return rad * 180 / pi; }

// Result is in [0, 360). The second test matters for a tiny negative angle: -1e-17 + 360 rounds to
// exactly 360, which must become 0.
double azimuth_deg_of(double x, double y) {
  double a = deg(std::atan2(y, x));
  if (a < 0) a += 360;
  if (a >= 360) a -= 360;
  return a;
}

// Batch b covers [22.5 b, 22.5 (b + 1)) degrees, so 90 degrees gives 4. The clamp keeps the result
// a valid index into a turn's batches.
int batch_of(double azimuth_deg) {
  const int b = static_cast<int>(azimuth_deg / sector_deg);
  return b < 0 ? 0 : b >= batches_per_turn ? batches_per_turn - 1 : b;
}

// Time the beam crosses the given azimuth in the given turn [s after turn 0].
double crossing_time(double period_s, int turn, double azimuth_deg) {
  // With a 2 s period, turn 3 and 90 degrees give 2 * 3.25 = 6.5 s.
  return period_s * (turn + azimuth_deg / 360.0);
}

}  // namespace

double scene_blind_speed() { return 150000.0 / ((0.02 * scene_freq_code + 16.8) * scene_prt_us); }

// Subtracts the nearest whole multiple of the blind speed. With 88.24 m/s, a closing speed of 250
// m/s lies nearest to 3 multiples and folds to about -14.7 m/s.
double fold(double v, double blind) { return v - blind * std::floor(v / blind + 0.5); }

RadarPara scene_params(const SceneSettings& settings) {
  RadarPara p = velmora_tools::host_params({static_cast<float>(settings.turn_period_s), 50,
                                            static_cast<float>(settings.init_speed_max_mps), 4,
                                            velmora_tools::wide_noise});
  p.work_mode = 1;
  return p;
}

DataRev make_report(double range_m,
                    double azimuth_deg,
                    double elevation_deg,
                    double radial_velocity_mps,
                    double amplitude,
                    double t_s,
                    std::uint32_t serial) {
  DataRev r;
  // Fields not set below, the header fields among them, stay zero until set_header fills them in
  // element 0.
  std::memset(&r, 0, sizeof r);
  r.range = static_cast<float>(range_m);
  r.azimuth = static_cast<float>(azimuth_deg);
  r.elevation = static_cast<float>(elevation_deg);
  r.radial_velocity = static_cast<float>(radial_velocity_mps);
  r.amplitude = static_cast<float>(amplitude);
  r.time_ms = first_time_ms + static_cast<int>(std::lround(t_s * 1000));
  r.prt = scene_prt_us;
  r.freq_code = scene_freq_code;
  r.attribute3 = static_cast<int>(serial);
  // A host block that is not all zero, so copying it is not a copy of zero pages.
  for (std::size_t k = 0; k < sizeof r.passthrough; ++k) {
    r.passthrough[k] = static_cast<unsigned char>(serial + k);
  }
  return r;
}

void set_header(Batch& batch, int cycle_counter, int report_type, int beam_track_id) {
  // Counted before the placeholder goes in, so an empty batch has one element but a report count
  // of 0. Call this once, after the last report is added; a second call would count the
  // placeholder.
  const int count = static_cast<int>(batch.size());
  if (batch.empty()) batch.push_back(make_report(0, 0, 0, 0, 0, 0, 0));  // a header, no report
  batch[0].report_count = count;
  batch[0].cycle_counter = cycle_counter;
  batch[0].report_type = report_type;
  batch[0].beam_track_id = beam_track_id;
}

Scene::Scene(const SceneSettings& settings) : settings_(settings) {
  std::mt19937 rng(settings.seed);
  std::uniform_real_distribution<double> unit(0, 1);
  const double r0 = settings.min_range_m, r1 = settings.max_range_m;
  for (int i = 0; i < settings.targets; ++i) {
    Target t;
    // The square root makes up for rings growing with radius: between 10 and 90 km a draw of 0.5
    // gives about 64 km, not 50.
    const double r = std::sqrt(r0 * r0 + (r1 * r1 - r0 * r0) * unit(rng));  // uniform in area
    const double a = 2 * pi * unit(rng);
    t.x = r * std::cos(a);
    t.y = r * std::sin(a);
    t.height = 1000 + 9000 * unit(rng);
    const double speed = 100 + 200 * unit(rng), heading = 2 * pi * unit(rng);
    t.vx = speed * std::cos(heading);
    t.vy = speed * std::sin(heading);
    targets_.push_back(t);
  }
}

std::vector<Batch> Scene::turn(int turn) const {
  // Every turn draws from its own seed, so a turn is the same whatever was generated before.
  std::mt19937 rng(settings_.seed ^ (0x9e3779b9u * static_cast<std::uint32_t>(turn + 1)));
  std::normal_distribution<double> normal(0, 1);
  std::uniform_real_distribution<double> unit(0, 1);
  const double blind = scene_blind_speed();
  // Gives each turn its own block of 100000 serials, starting at 1 above the block's base.
  std::uint32_t serial = static_cast<std::uint32_t>(turn) * 100000u;
  std::vector<Batch> batches(batches_per_turn);

  for (const Target& t : targets_) {
    // Where the beam meets the target: its azimuth at the start of the turn fixes the crossing
    // time, and the report is made from its position then.
    const double tc = crossing_time(settings_.turn_period_s, turn, azimuth_deg_of(t.x, t.y));
    const double x = t.x + t.vx * tc, y = t.y + t.vy * tc;
    const double ground = std::sqrt(x * x + y * y);
    const double slant = std::sqrt(ground * ground + t.height * t.height);
    // Positive when the target approaches. Height is constant, so it adds no term to the sum but
    // still lengthens the slant range.
    const double closing = -(x * t.vx + y * t.vy) / slant;
    double az = azimuth_deg_of(x, y) + deg(azimuth_sigma_rad * normal(rng));
    // Noise can push the azimuth across north: -0.1 becomes 359.9. The batch is then chosen from
    // this noisy azimuth, so the report lies in its batch's sector.
    az = std::fmod(az + 360, 360);
    const double el = deg(std::atan2(t.height, ground) + elevation_sigma_rad * normal(rng));
    const double rv = fold(closing + radial_velocity_sigma_mps * normal(rng), blind);
    batches[batch_of(az)].push_back(make_report(slant + range_sigma_m * normal(rng), az, el, rv,
                                                target_amplitude, tc, ++serial));
  }

  const double c0 = settings_.clutter_min_range_m, c1 = settings_.clutter_max_range_m;
  for (int b = 0; b < batches_per_turn; ++b) {
    // The first batches take the remainder: 1610 plots give 101 each to batches 0 to 9 and 100 to
    // the others.
    const int share = settings_.plots_per_turn / batches_per_turn +
                      (b < settings_.plots_per_turn % batches_per_turn ? 1 : 0);
    Batch& batch = batches[b];
    // Target reports count towards the share. A batch already at or above it gets no clutter and
    // loses nothing, so a turn can exceed plots_per_turn.
    while (static_cast<int>(batch.size()) < share) {
      const double r = std::sqrt(c0 * c0 + (c1 * c1 - c0 * c0) * unit(rng));
      const double az = sector_deg * (b + unit(rng));
      batch.push_back(make_report(r, az, 10 * unit(rng), blind * (unit(rng) - 0.5),
                                  10 + 4 * unit(rng),
                                  crossing_time(settings_.turn_period_s, turn, az), ++serial));
    }
  }

  // The patch: the bearing through its centre is x = 0, which halves the square; plots with
  // x > 0 lie below 90 degrees (batch index 3), the others above (index 4).
  const double half = settings_.patch_side_m / 2;
  for (int k = 0; k < settings_.patch_plots; ++k) {
    // Alternating sides splits the plots evenly, with one extra at x > 0 for an odd count. By
    // default the square spans about 78.7 to 101.3 degrees, inside the two sectors.
    const double side = k % 2 == 0 ? 1 : -1;
    const double x = side * half * unit(rng);
    const double y = settings_.patch_range_m + half * (2 * unit(rng) - 1);
    const double az = azimuth_deg_of(x, y);
    batches[batch_of(az)].push_back(make_report(
        std::sqrt(x * x + y * y), az, 10 * unit(rng), blind * (unit(rng) - 0.5), 10 + 4 * unit(rng),
        crossing_time(settings_.turn_period_s, turn, az), ++serial));
  }

  for (int b = 0; b < batches_per_turn; ++b) {
    set_header(batches[b], batches_per_turn * turn + b + 1, 0, 0);
  }
  return batches;
}

}  // namespace velmora_bench
