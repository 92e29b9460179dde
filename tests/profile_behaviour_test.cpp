// What each tracking-profile field changes, shown on a small scene through the public interface:
// the same reports tracked with the defaults and with the field set, side by side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "common/host_params.h"
#include "support/scoped_profile.h"
#include "support/test_host.h"
#include "velmora.h"
#include "velmora_profile.h"

namespace {

using velmora_test::make_report;
using velmora_test::ScopedProfile;
using velmora_test::TestHost;

constexpr double kPi = 3.141592653589793;

VelmoraProfile defaults() {
  VelmoraProfile p{};
  velmora_profile_defaults(&p);
  return p;
}

// The same pseudo-random sequence in every build.
class Noise {
 public:
  explicit Noise(unsigned long long seed) : state_(seed * 0x9E3779B97F4A7C15ull + 7) {}
  double uniform() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }
  double normal() {  // approximately standard normal
    double s = -6;
    for (int i = 0; i < 12; ++i) s += uniform();
    return s;
  }

 private:
  unsigned long long state_;
};

// A target flying straight and level: horizontal position [m] and velocity [m/s] at t = 0,
// height [m].
struct Flight {
  double x, y, vx, vy, height;
};

struct Accuracy {
  double range_m, azimuth_rad, radial_velocity_mps;
  bool doppler;    // false: the radar sends radial velocity 0
  int prt_us = 0;  // 0: no blind speed; otherwise the radial velocity is reported folded
};

constexpr Accuracy default_accuracy = {10, 0.02, 2, true};

// One report of the flight at t [s], host time time_ms.
DataRev observe(const Flight& f, double t, int time_ms, const Accuracy& a, Noise& noise) {
  const double x = f.x + f.vx * t, y = f.y + f.vy * t;
  const double ground = std::sqrt(x * x + y * y);
  const double slant = std::sqrt(ground * ground + f.height * f.height);
  double azimuth = std::atan2(y, x) + a.azimuth_rad * noise.normal();
  if (azimuth < 0) azimuth += 2 * kPi;
  const double closing = -(x * f.vx + y * f.vy) / slant;
  double radial = a.doppler ? closing + a.radial_velocity_mps * noise.normal() : 0.0;
  if (a.prt_us > 0) {
    const double blind = 150000.0 / (16.8 * a.prt_us);  // carrier 16.8 GHz (freq_code 0)
    radial -= blind * std::floor(radial / blind + 0.5);
  }
  return make_report(static_cast<float>(slant + a.range_m * noise.normal()),
                     static_cast<float>(azimuth * 180 / kPi),
                     static_cast<float>(std::asin(f.height / slant) * 180 / kPi),
                     static_cast<float>(radial), time_ms, a.prt_us);
}

RadarPara scene_params(float revisit_s) {
  RadarPara p = velmora_tools::host_params({revisit_s, 20, 700, 3, velmora_tools::moderate_noise});
  p.work_mode = 1;
  return p;
}

// What a scene's search cycles reported: per track id, the rows and the rows with a plot; and
// the ids in first-seen order.
struct Outcome {
  std::map<int, int> rows, updates;
  std::vector<int> ids;
  int ids_seen() const { return static_cast<int>(ids.size()); }
  int total_updates() const {
    int n = 0;
    for (const auto& u : updates) n += u.second;
    return n;
  }
};

// One scan per revisit: the batch of reports (one per flight), a batch that releases it from the
// merger's hold-back, and the search cycle.
Outcome track_scene(const std::vector<Flight>& flights,
                    int scans,
                    double revisit_s,
                    const Accuracy& accuracy,
                    unsigned long long seed,
                    int start_ms = 0,
                    int clock_period_ms = 0) {
  Noise noise(seed);
  TestHost host(scene_params(static_cast<float>(revisit_s)));
  Outcome out;
  for (int k = 0; k < scans; ++k) {
    const double t = k * revisit_s;
    int time_ms = start_ms + static_cast<int>(t * 1000);
    if (clock_period_ms > 0) time_ms %= clock_period_ms;
    std::vector<DataRev> batch;
    for (const Flight& f : flights) batch.push_back(observe(f, t, time_ms, accuracy, noise));
    host.search(batch, 16 * k + 1);
    host.search({}, 16 * k + 2);
    EXPECT_EQ(host.search({}, 16 * k + 16), 1);
    for (int r = 0; r < host.rowCount; ++r) {
      const Track& row = host.row(r);
      if (out.rows.count(row.track_id) == 0) out.ids.push_back(row.track_id);
      ++out.rows[row.track_id];
      out.updates[row.track_id] += row.updated;
    }
  }
  return out;
}

// A straight target at 20 km, as noisy as the defaults assume (0.02 rad is 400 m across the line
// of sight there), flying 100 m/s across it: a young track's speed estimate is poor, the motion
// test tables too small a distance and the right plot fails it, so the track breaks and new ones
// start. Without the motion test, gating on the model statistic alone at the 99 % point of its
// chi-square distribution, one track holds it.
TEST(ProfileBehaviour, MotionTestOffHoldsTheStraightTargetAt20km) {
  const std::vector<Flight> flight = {{20000, 0, 0, 100, 1000}};
  int default_ids = 0, profile_ids = 0;
  for (unsigned long long seed = 1; seed <= 5; ++seed) {
    default_ids += track_scene(flight, 40, 4, default_accuracy, seed).ids_seen();
    VelmoraProfile p = defaults();
    p.motion_test = 0;
    p.search_gate_limit = 11.34;
    ScopedProfile scoped(p);
    const Outcome o = track_scene(flight, 40, 4, default_accuracy, seed);
    EXPECT_EQ(o.ids_seen(), 1) << "seed " << seed;
    profile_ids += o.ids_seen();
  }
  EXPECT_GT(default_ids, profile_ids) << "five runs: the defaults break the track more often";
}

// A radar without Doppler sends radial velocity 0. With the defaults the initiation's sign test
// never passes (0 * 0 is not positive), so no track starts; with a two-component measurement the
// target is started and held, one id updated every scan.
TEST(ProfileBehaviour, NoDopplerTargetIsHeldOverTenScans) {
  const std::vector<Flight> flight = {{15000, 5000, -120, 60, 3000}};
  const Accuracy no_doppler = {10, 0.005, 0, false};
  EXPECT_EQ(track_scene(flight, 13, 4, no_doppler, 3).ids_seen(), 0);

  VelmoraProfile p{};
  velmora_profile_for_radar(&p, 10, 0.005, -1);
  ScopedProfile scoped(p);
  const Outcome o = track_scene(flight, 13, 4, no_doppler, 3);
  ASSERT_EQ(o.ids_seen(), 1);
  const int id = o.ids.front();
  EXPECT_EQ(o.rows.at(id), 11);  // confirmed at the third scan, then ten more
  EXPECT_EQ(o.updates.at(id), 11);
}

// An aircraft at 8 km height passing 3 km from the radar: with the slant range standing in for
// the horizontal range, the track's elevation atan2(h, slant) and the plot's asin(h / slant)
// differ by up to tens of degrees, so the elevation test rejects the right plot and the track
// breaks. With the ground range from the plot's height the two elevations agree; switching the
// test off also holds it, but at biased positions.
TEST(ProfileBehaviour, AircraftOverheadPassesTheElevationTestWithGroundRange) {
  const std::vector<Flight> flight = {{-12000, 3000, 200, 0, 8000}};
  const Accuracy precise = {10, 0.003, 1, true};
  const Outcome slant = track_scene(flight, 30, 4, precise, 5);
  EXPECT_GT(slant.ids_seen(), 1);
  EXPECT_LT(slant.total_updates(), 27);

  VelmoraProfile p = defaults();
  p.ground_range_from_height = 1;
  ScopedProfile scoped(p);
  const Outcome ground = track_scene(flight, 30, 4, precise, 5);
  ASSERT_EQ(ground.ids_seen(), 1);
  EXPECT_EQ(ground.updates.at(ground.ids.front()), 28);  // every scan after confirmation
}

// Two aircraft side by side, 3 degrees apart at the same range and speed: the default 6-degree
// merge gate takes their plots for two reports of one echo and only one track starts; a narrow
// beam's gate keeps both.
TEST(ProfileBehaviour, MergeGatesDecideWhetherCloseAircraftAreOneEcho) {
  const double a = 40.0 * kPi / 180, b = 43.0 * kPi / 180;
  const std::vector<Flight> pair = {
      {20000 * std::cos(a), 20000 * std::sin(a), -100 * std::cos(a), -100 * std::sin(a), 2000},
      {20000 * std::cos(b), 20000 * std::sin(b), -100 * std::cos(b), -100 * std::sin(b), 2000}};
  const Accuracy precise = {10, 0.002, 1, true};
  EXPECT_EQ(track_scene(pair, 10, 4, precise, 9).ids_seen(), 1);

  VelmoraProfile p = defaults();
  p.merge_azimuth_gate_deg = 1;
  ScopedProfile scoped(p);
  EXPECT_EQ(track_scene(pair, 10, 4, precise, 9).ids_seen(), 2);
}

// Miss limits: a target that vanishes is deleted after the profile's number of empty search
// cycles (4 by default), and a beam-served track after its number of empty dwells (5).
TEST(ProfileBehaviour, MissLimitsSetWhenALostTrackIsDeleted) {
  struct Case {
    int search_limit, beam_limit;
  };
  for (const Case c : {Case{4, 5}, Case{7, 2}}) {
    SCOPED_TRACE(testing::Message() << "limits " << c.search_limit << ", " << c.beam_limit);
    VelmoraProfile p = defaults();
    p.search_miss_limit = c.search_limit;
    p.beam_miss_limit = c.beam_limit;
    ScopedProfile scoped(p);
    Noise noise(4);
    TestHost host(scene_params(4));
    const std::vector<Flight> two = {{20000, 0, 0, 100, 1000}, {-30000, 0, 0, -100, 1000}};
    const Accuracy precise = {10, 0.002, 1, true};
    int beam_id = 0, k = 0;
    for (; k < 5; ++k) {  // both confirmed by the third scan
      std::vector<DataRev> batch;
      for (const Flight& f : two) batch.push_back(observe(f, 4.0 * k, 4000 * k, precise, noise));
      host.search(batch, 16 * k + 1);
      host.search({}, 16 * k + 2);
      host.search({}, 16 * k + 16);
    }
    ASSERT_EQ(host.rowCount, 2);
    beam_id = host.row(0).track_id;
    host.lib->tracking_start(beam_id);
    ASSERT_EQ(host.beam_ctrl().valid, 1);
    // From now on no plot: count the empty cycles and dwells until each track is deleted.
    int search_deleted_after = 0, beam_deleted_after = 0;
    for (int miss = 1; miss <= 10; ++miss, ++k) {
      host.search({}, 16 * k + 1);
      host.search({}, 16 * k + 16);
      for (int i = 0; i < host.deletedCount; ++i) {
        if (host.deleted[i] != beam_id) search_deleted_after = miss;
      }
      host.send({}, 1, 16 * k + 16, beam_id);
      for (int i = 0; i < host.deletedCount; ++i) {
        if (host.deleted[i] == beam_id) beam_deleted_after = miss;
      }
      if (search_deleted_after != 0 && beam_deleted_after != 0) break;
    }
    EXPECT_EQ(search_deleted_after, c.search_limit);
    EXPECT_EQ(beam_deleted_after, c.beam_limit);
  }
}

// A time-of-day clock wraps at midnight. Three crossing aircraft timed across midnight give every
// track its next plot as a day older than its estimate unless the clock's period is known; with
// clock_period_ms the run is the same as at noon: the same ids, the same number of updates.
TEST(ProfileBehaviour, ClockPeriodCarriesTracksAcrossMidnight) {
  const std::vector<Flight> crossing = {{-20000, 20000, 150, -150, 3000},
                                        {20000, 20000, -150, -150, 4000},
                                        {0, 30000, 0, -200, 5000}};
  const int day = 86400000;
  const int noon = day / 2;
  const int before_midnight = day - 60000;  // the wrap comes at the 15th scan
  const Accuracy precise = {10, 0.003, 1, true};
  const Outcome at_noon = track_scene(crossing, 40, 4, precise, 21, noon, day);
  ASSERT_GE(at_noon.ids_seen(), 3);
  const Outcome broken = track_scene(crossing, 40, 4, precise, 21, before_midnight, day);
  EXPECT_GT(broken.ids_seen(), at_noon.ids_seen());

  VelmoraProfile p = defaults();
  p.clock_period_ms = day;
  ScopedProfile scoped(p);
  const Outcome across = track_scene(crossing, 40, 4, precise, 21, before_midnight, day);
  EXPECT_EQ(across.ids, at_noon.ids);
  EXPECT_EQ(across.updates, at_noon.updates);
  EXPECT_EQ(track_scene(crossing, 40, 4, precise, 21, noon, day).updates,
            at_noon.updates);  // the period changes nothing away from the wrap
}

}  // namespace

// Velocity error [m/s] of a straight target's track over a scene, RMS over the seeds, by scan:
// the rows of the one track updated in that scan, against the truth at the row's time.
std::vector<double> velocity_rms_by_scan(
    const Flight& f, int scans, double revisit_s, const Accuracy& a, int seeds) {
  std::vector<double> sum(scans, 0.0);
  std::vector<int> count(scans, 0);
  for (int seed = 1; seed <= seeds; ++seed) {
    Noise noise(static_cast<unsigned long long>(seed));
    TestHost host(scene_params(static_cast<float>(revisit_s)));
    for (int k = 0; k < scans; ++k) {
      const int time_ms = static_cast<int>(k * revisit_s * 1000);
      host.search({observe(f, k * revisit_s, time_ms, a, noise)}, 16 * k + 1);
      host.search({}, 16 * k + 2);
      host.search({}, 16 * k + 16);
      for (int r = 0; r < host.rowCount; ++r) {
        const Track& row = host.row(r);
        if (row.updated != 1 || row.point_count != 1) continue;
        const double dvx = row.vx - f.vx, dvy = row.vy - f.vy;
        sum[k] += dvx * dvx + dvy * dvy;
        ++count[k];
      }
    }
  }
  std::vector<double> rms(scans, 0.0);
  for (int k = 0; k < scans; ++k) rms[k] = count[k] > 0 ? std::sqrt(sum[k] / count[k]) : 0.0;
  return rms;
}

double mean_over(const std::vector<double>& v, int from, int to) {
  double s = 0;
  for (int k = from; k < to; ++k) s += v[k];
  return s / (to - from);
}

// A straight target passing 30 km from the radar at 200 m/s, across the line of sight, with
// radial velocity. With the fixed Markov matrix a tenth of the predicted weight goes back to the
// manoeuvre model every scan, so the velocity error stops shrinking after some 15 scans; each of
// the two IMM choices (the whole measurement's likelihood, a sticky matrix) lets it fall further
// with the track's age. Tracks start from the three-point estimate of exactly tested chains, so
// that the fall with age is the IMM's alone (the whole-chain start gives a young track a far
// smaller error to begin with, and noise-aware tests start it scans younger).
TEST(ProfileBehaviour, StraightTargetVelocityErrorConvergesWithAge) {
  const Flight f = {30000, -20000, 0, 200, 2000};
  const int scans = 50, seeds = 6;
  struct Choice {
    int consistent_likelihood;
    double stay_probability;
  };
  const Choice choices[] = {{0, 0.0}, {1, 0.0}, {0, 0.95}, {1, 0.95}};
  double young[4], old[4];
  for (int c = 0; c < 4; ++c) {
    VelmoraProfile p;
    velmora_profile_for_radar(&p, 10, 0.02, 2);
    p.imm_consistent_likelihood = choices[c].consistent_likelihood;
    p.imm_stay_probability = choices[c].stay_probability;
    p.track_start = 0;
    p.confirmation_fit_probability = 0;
    p.initiation_noise_aware = 0;
    ScopedProfile scoped(p);
    const std::vector<double> rms = velocity_rms_by_scan(f, scans, 4, default_accuracy, seeds);
    young[c] = mean_over(rms, 10, 20);  // [m/s]
    old[c] = mean_over(rms, 20, 50);
  }
  EXPECT_GT(old[0], 0.85 * young[0]) << "fixed matrix: " << young[0] << " then " << old[0];
  for (int c = 1; c < 4; ++c) {
    EXPECT_LT(old[c], 0.75 * young[c]) << "choice " << c << ": " << young[c] << " then " << old[c];
    EXPECT_LT(old[c], 0.6 * old[0]) << "choice " << c << ": " << old[c] << " against " << old[0];
  }
}

// The speed lag [m/s] of a target's track at 30 km without Doppler, flying at 150 m/s across the
// line of sight for 25 scans and then accelerating along track at 1 m/s^2, as an airliner's
// speed changes after take-off: the truth's speed minus the updated row's, averaged over the
// seeds and over the 10th to the 25th scan after the onset.
double along_track_speed_lag(int seeds) {
  const Accuracy a = {10, 0.002, 0, false};
  const double revisit_s = 4, onset_s = 100, acceleration = 1, speed0 = 150;
  const int scans = 50;
  double sum = 0;
  int count = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    Noise noise(static_cast<unsigned long long>(seed));
    TestHost host(scene_params(static_cast<float>(revisit_s)));
    for (int k = 0; k < scans; ++k) {
      const double t = k * revisit_s;
      const double late = t > onset_s ? t - onset_s : 0;
      const double speed = speed0 + acceleration * late;
      const double along = speed0 * t + acceleration * late * late / 2;
      const Flight now = {30000, -20000 + along, 0, speed, 2000};
      const int time_ms = static_cast<int>(t * 1000);
      host.search({observe(now, 0, time_ms, a, noise)}, 16 * k + 1);
      host.search({}, 16 * k + 2);
      host.search({}, 16 * k + 16);
      if (t < onset_s + 10 * revisit_s) continue;
      for (int r = 0; r < host.rowCount; ++r) {
        const Track& row = host.row(r);
        if (row.updated != 1 || row.point_count != 1) continue;
        sum += speed - std::sqrt(row.vx * row.vx + row.vy * row.vy);
        ++count;
      }
    }
  }
  EXPECT_GT(count, 0);
  return count > 0 ? sum / count : 0.0;
}

// A quiet, sticky IMM of Singer models trails a gentle along-track acceleration: its quiet model
// has no lasting acceleration, so the speed lags by a second's worth or more of the change. The
// accelerating set's gentle model carries the acceleration from scan to scan and the lag shrinks.
TEST(ProfileBehaviour, AcceleratingModelsFollowAGentleSpeedChange) {
  double lag[2];
  for (int set = 0; set < 2; ++set) {
    VelmoraProfile p;
    velmora_profile_for_radar(&p, 10, 0.002, -1);
    p.imm_stay_probability = 0.95;
    p.imm_model_set = set;
    ScopedProfile scoped(p);
    lag[set] = along_track_speed_lag(6);
  }
  EXPECT_LT(lag[1], 0.5 * lag[0]) << "Singer " << lag[0] << " m/s, accelerating " << lag[1];
}

// A young track's errors: RMS over the seeds of its position [m] and velocity [m/s] error, in the
// rows of scans first_scan .. last_scan (the new track's row by its last element, then its own
// rows), against the truth at each row's time.
struct YoungErrors {
  double position, velocity;
};
YoungErrors young_track_errors(
    const Flight& f, int first_scan, int last_scan, const Accuracy& a, int seeds) {
  const double revisit_s = 4;
  double position = 0, velocity = 0;
  int count = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    Noise noise(static_cast<unsigned long long>(seed));
    TestHost host(scene_params(static_cast<float>(revisit_s)));
    for (int k = 0; k <= last_scan; ++k) {
      const int time_ms = static_cast<int>(k * revisit_s * 1000);
      host.search({observe(f, k * revisit_s, time_ms, a, noise)}, 16 * k + 1);
      host.search({}, 16 * k + 2);
      host.search({}, 16 * k + 16);
      if (k < first_scan) continue;
      for (int r = 0; r < host.rowCount; ++r) {
        const Track& e = host.row(r, host.row(r).point_count - 1);
        if (e.updated != 1) continue;
        const double t = e.time_s;
        const double dx = e.x - (f.x + f.vx * t), dy = e.y - (f.y + f.vy * t);
        const double dvx = e.vx - f.vx, dvy = e.vy - f.vy;
        position += dx * dx + dy * dy;
        velocity += dvx * dvx + dvy * dvy;
        ++count;
      }
    }
  }
  return {std::sqrt(position / count), std::sqrt(velocity / count)};
}

// A straight target 30 km out at 200 m/s across the line of sight, with the radar profile: the
// three-point start takes its velocity from the last two plots and its acceleration from a second
// difference, the whole-chain fit takes position and velocity from all three plots and their
// radial velocities (reported folded where the blind speed, 59.5 m/s, is below the target's
// radial speed of some 110 m/s). The young track's errors, from its confirmation over its first
// five scans, are clearly smaller with the fit.
TEST(ProfileBehaviour, WholeChainStartGivesAYoungTrackSmallerErrors) {
  const Flight f = {30000, -20000, 0, 200, 2000};
  for (const int prt : {0, 150}) {
    SCOPED_TRACE(prt);
    Accuracy a = default_accuracy;
    a.prt_us = prt;
    YoungErrors errors[2];
    for (int start = 0; start < 2; ++start) {
      VelmoraProfile p;
      velmora_profile_for_radar(&p, 10, 0.02, 2);
      p.track_start = start;
      ScopedProfile scoped(p);
      errors[start] = young_track_errors(f, 2, 7, a, 8);
    }
    EXPECT_LT(errors[1].position, 0.8 * errors[0].position)
        << errors[0].position << " m with the three-point start, " << errors[1].position;
    EXPECT_LT(errors[1].velocity, 0.6 * errors[0].velocity)
        << errors[0].velocity << " m/s with the three-point start, " << errors[1].velocity;
  }
}

// Whether every estimated field of a row is finite.
bool finite_estimate(const Track& t) {
  const float values[] = {t.x, t.y, t.vx, t.vy, t.range, t.azimuth, t.speed, t.course};
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// At the accuracies' and the noises' upper bounds the filters stay finite: three aircraft, two
// of them close, tracked for twenty scans with the accelerating model set at its largest
// noises, and with the whole-chain start believing the coarsest accuracies accepted.
TEST(ProfileBehaviour, AtTheUpperBoundsEveryRowStaysFinite) {
  const std::vector<Flight> flights = {{30000, -20000, 0, 200, 2000},
                                       {-25000, 15000, 150, -50, 8000},
                                       {-25000, 16000, 150, -60, 9000}};
  VelmoraProfile noisy = defaults();
  noisy.imm_model_set = 1;
  noisy.imm_model_noise_1 = VELMORA_MAX_WHITE_ACCELERATION_INTENSITY;
  noisy.imm_model_noise_2 = VELMORA_MAX_WHITE_JERK_INTENSITY;
  noisy.imm_model_noise_3 = VELMORA_MAX_SINGER_INTENSITY;
  VelmoraProfile coarse;
  velmora_profile_for_radar(&coarse, 10, 0.02, 2);
  coarse.range_sigma_m = VELMORA_MAX_RANGE_SIGMA_M;
  coarse.radial_velocity_sigma_mps = VELMORA_MAX_RADIAL_VELOCITY_SIGMA_MPS;
  VelmoraProfile coarse_azimuth = coarse;
  coarse_azimuth.azimuth_sigma_rad = VELMORA_MAX_AZIMUTH_SIGMA_RAD;
  for (const VelmoraProfile& p : {noisy, coarse, coarse_azimuth}) {
    ScopedProfile scoped(p);
    Noise noise(3);
    TestHost host(scene_params(4));
    int rows = 0;
    for (int k = 0; k < 20; ++k) {
      std::vector<DataRev> batch;
      for (const Flight& f : flights) {
        batch.push_back(observe(f, 4.0 * k, 4000 * k, default_accuracy, noise));
      }
      host.search(batch, 16 * k + 1);
      host.search({}, 16 * k + 2);
      host.search({}, 16 * k + 16);
      for (int r = 0; r < host.rowCount; ++r) {
        for (int e = 0; e < VelmoraLimits::row_elements; ++e) {
          const Track& t = host.row(r, e);
          if (t.track_id == 0) continue;
          ++rows;
          ASSERT_TRUE(finite_estimate(t)) << "scan " << k << " track " << t.track_id;
        }
      }
    }
    EXPECT_GT(rows, 0);
  }
}
