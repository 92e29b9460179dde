// The fast candidate gathering against the all-pairs one: on seeded random scenes both must give
// the same candidates, in the same order, with the same statistics to the bit, and write the
// same number of debug messages, in the defaults and in the radar profiles.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "estimation/ekf.h"
#include "estimation/gate.h"
#include "estimation/gate_reach.h"
#include "processor/conversions.h"
#include "processor/profile.h"
#include "search/search_gate.h"
#include "search/search_tracker.h"
#include "tests/support/gathering_test_support.h"
#include "tests/support/track_test_support.h"
#include "tracks/track_maintenance.h"

namespace velmora {
namespace {

using testing_support::gathering_profiles;
using testing_support::ProfileCase;
using testing_support::same_bits;

long long messages = 0;
void count_message(QtMsgType, const QMessageLogContext&, const QString&) { ++messages; }

struct SceneSettings {
  const char* name;
  int tracks, plots;
  double centre_x, centre_y, half_width;  // where tracks lie [m]
  double plot_spread;                     // plots scatter this far around a track [m]
  double odd_fraction;                    // share of plots and tracks with broken fields
  std::int32_t base_time_ms;
};

const SceneSettings scenes[] = {
    {"dense", 25, 120, 30000, 10000, 4000, 1500, 0, 1000},
    {"sparse", 20, 120, 0, 0, 90000, 600, 0, 50000},
    // Tracks on both sides of azimuth 0: plots near 0 and near 2 pi.
    {"across-north", 20, 100, 40000, 0, 3000, 1000, 0, 7000},
    {"at-the-radar", 20, 100, 0, 0, 1500, 100, 0, 0},
    // Broken fields, and stamps that straddle midnight.
    {"broken-fields", 20, 120, 20000, -20000, 15000, 1500, 0.15, 86399000},
};

class Scene {
 public:
  Scene(const SceneSettings& settings, std::uint64_t seed) : settings_(settings), rng_(seed) {}

  void make(QVector<TrackRecord>& tracks, QVector<PlotRecord>& plots) {
    for (int i = 0; i < settings_.tracks; ++i) tracks.append(track());
    for (int j = 0; j < settings_.plots; ++j) {
      // Most plots near some track, the rest anywhere in the scene.
      const TrackRecord& t = tracks[static_cast<int>(uniform(0, tracks.size()))];
      plots.append(uniform(0, 1) < 0.7 ? plot_near(t) : plot_anywhere());
    }
  }

 private:
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }
  double normal(double sigma) { return std::normal_distribution<double>(0, sigma)(rng_); }
  bool odd() { return uniform(0, 1) < settings_.odd_fraction; }
  double broken() {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -5000, 1e12, 0};
    return values[static_cast<int>(uniform(0, 5))];
  }

  TrackRecord track() {
    TrackRecord t;
    const double x = settings_.centre_x + uniform(-settings_.half_width, settings_.half_width);
    const double y = settings_.centre_y + uniform(-settings_.half_width, settings_.half_width);
    const double speed = uniform(0, 1) < 0.2 ? uniform(0, 120) : uniform(100, 400);
    const double course = uniform(0, 2 * 3.141592653589793);
    t.time_ms =
        (settings_.base_time_ms + static_cast<std::int32_t>(uniform(-1500, 1500))) % 86400000;
    t.height = uniform(0, 10000);
    for (int j = 0; j < default_model_count; ++j) {
      double* s = t.model_state[j];
      s[X] = x + normal(30);
      s[Y] = y + normal(30);
      s[VX] = speed * std::cos(course) + normal(5);
      s[VY] = speed * std::sin(course) + normal(5);
      s[AX] = normal(2);
      s[AY] = normal(2);
      // Position variances from well known to barely known; a few covariances are not positive
      // definite.
      const double pos = std::pow(10, uniform(1, 6)), vel = std::pow(10, uniform(0, 4));
      const double variances[state_size] = {
          pos, vel, uniform(0.1, 30), pos * uniform(0.5, 2), vel, uniform(0.1, 30)};
      double* P = t.model_covariance[j];
      for (int k = 0; k < state_size; ++k) P[k * state_size + k] = variances[k];
      const double c = uniform(-0.5, 0.5) * std::sqrt(variances[X] * variances[VX]);
      P[X * state_size + VX] = P[VX * state_size + X] = c;
      if (odd()) P[Y * state_size + Y] = -P[Y * state_size + Y];
      t.model_probability[j] = 1.0 / 3;
    }
    for (int k = 0; k < state_size; ++k) {
      t.state[k] = t.model_state[0][k];
      for (int m = 0; m < state_size; ++m) {
        t.covariance[k * state_size + m] = t.model_covariance[0][k * state_size + m];
      }
    }
    if (odd()) t.state[uniform(0, 1) < 0.5 ? X : VY] = broken();
    if (odd()) t.model_state[1][Y] = broken();
    if (odd()) t.height = broken();
    return t;
  }

  PlotRecord plot_at(double x, double y, double height, std::int32_t time_ms) {
    PlotRecord p;
    double ground = 0;
    polar_from_xy(x, y, ground, p.azimuth);
    p.height = height;
    p.range = std::sqrt(ground * ground + height * height);
    p.radial_velocity = uniform(-40, 40);
    p.amplitude = uniform(5, 30);
    p.time_ms = time_ms % 86400000;  // a time-of-day clock: the stamps wrap at midnight
    p.prt = 100;
    p.freq_code = 10;
    if (odd()) p.range = broken();
    if (odd()) p.azimuth = uniform(0, 1) < 0.5 ? broken() : 7;
    if (odd()) p.height = broken();
    return p;
  }

  PlotRecord plot_near(const TrackRecord& t) {
    const double dt = uniform(-1, 4);  // some plots older than the track
    const double x =
        t.model_state[0][X] + t.model_state[0][VX] * dt + normal(settings_.plot_spread);
    const double y =
        t.model_state[0][Y] + t.model_state[0][VY] * dt + normal(settings_.plot_spread);
    const double height = std::isfinite(t.height) ? t.height + normal(300) : uniform(0, 9000);
    return plot_at(x, y, height < 0 ? 0 : height,
                   t.time_ms + static_cast<std::int32_t>(std::lround(dt * 1000)));
  }

  PlotRecord plot_anywhere() {
    const double w = settings_.half_width + 5000;
    return plot_at(settings_.centre_x + uniform(-w, w), settings_.centre_y + uniform(-w, w),
                   uniform(0, 10000),
                   settings_.base_time_ms + static_cast<std::int32_t>(uniform(-1000, 4000)));
  }

  const SceneSettings& settings_;
  std::mt19937_64 rng_;
};

// Model noise in every model, so that the three statistics differ; the fastest target the radar
// profiles bound the tracks' updates by (their fastest target is the host's init_speed_max).
RadarPara search_params() {
  RadarPara params;
  std::memset(&params, 0, sizeof params);
  params.init_speed_max = 300;
  params.q_model1 = 0.5f;
  params.q_model2_fast = 5;
  params.q_model2_slow = 2;
  params.q_model3_fast = 40;
  params.q_model3_slow = 10;
  return params;
}

QVector<AssociationPair> gather(SearchTracker& tracker,
                                CandidateGathering form,
                                const QVector<TrackRecord>& tracks,
                                const RadarPara& params,
                                const VelmoraProfile& profile,
                                long long& message_count) {
  tracker.gathering = form;
  QVector<AssociationPair> list;
  messages = 0;
  const QtMessageHandler previous = qInstallMessageHandler(count_message);
  tracker.gather_candidates(tracks, params, list, stage_settings(profile).search);
  qInstallMessageHandler(previous);
  message_count = messages;
  return list;
}

// One test a profile, so that ctest spreads the profiles over its jobs.
class CandidateGatheringByProfile : public testing::TestWithParam<ProfileCase> {};

TEST_P(CandidateGatheringByProfile, FastFormGivesTheAllPairsListInOrder) {
  const RadarPara params = search_params();
  const ProfileCase& pc = GetParam();
  for (const SceneSettings& settings : scenes) {
    long long total = 0;
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(testing::Message() << pc.name << " " << settings.name << " seed " << seed);
      QVector<TrackRecord> tracks;
      SearchTracker tracker;
      Scene(settings, seed * 7919 + static_cast<std::uint64_t>(settings.tracks))
          .make(tracks, tracker.plots);
      long long fast_messages = 0, direct_messages = 0;
      const QVector<AssociationPair> fast =
          gather(tracker, CandidateGathering::fast, tracks, params, pc.profile, fast_messages);
      const QVector<AssociationPair> direct =
          gather(tracker, CandidateGathering::direct, tracks, params, pc.profile, direct_messages);
      ASSERT_EQ(fast.size(), direct.size());
      EXPECT_EQ(fast_messages, direct_messages);
      EXPECT_EQ(direct_messages, direct.size());
      for (int k = 0; k < fast.size(); ++k) {
        EXPECT_EQ(fast[k].track_number, direct[k].track_number) << "candidate " << k;
        EXPECT_EQ(fast[k].plot_number, direct[k].plot_number) << "candidate " << k;
        EXPECT_EQ(std::memcmp(&fast[k].gate_statistic, &direct[k].gate_statistic,
                              sizeof fast[k].gate_statistic),
                  0)
            << "candidate " << k;
        EXPECT_EQ(std::memcmp(&fast[k].min_statistic, &direct[k].min_statistic, sizeof(double)), 0);
      }
      total += direct.size();
    }
    // A scene that gates nothing would prove nothing.
    EXPECT_GT(total, 0) << pc.name << " " << settings.name;
  }
}

// What the assignment and the update write to a track, field by field (padding is no part of it).
bool same_update(const TrackRecord& a, const TrackRecord& b) {
  return a.updated == b.updated && a.miss_count == b.miss_count && a.time_ms == b.time_ms &&
         same_bits(a.amplitude, b.amplitude) && same_bits(a.height, b.height) &&
         same_bits(a.meas_range, b.meas_range) &&
         same_bits(a.meas_azimuth_deg, b.meas_azimuth_deg) &&
         same_bits(a.meas_radial_velocity, b.meas_radial_velocity) &&
         same_bits(a.host.passthrough, b.host.passthrough) && same_bits(a.state, b.state) &&
         same_bits(a.covariance, b.covariance) && same_bits(a.model_state, b.model_state) &&
         same_bits(a.model_covariance, b.model_covariance) &&
         same_bits(a.model_probability, b.model_probability);
}

// The covariance bounds the fast gathering uses without the motion test may only ever skip a
// pair that no model admits: every pair of the seeded scenes (whose covariances run from well
// known to barely known), plot by plot, in every profile without the motion test.
TEST_P(CandidateGatheringByProfile, CovarianceBoundsNeverRejectAPairAModelAdmits) {
  const RadarPara params = search_params();
  int rejected = 0, admitted = 0;
  const ProfileCase& pc = GetParam();
  if (pc.profile.motion_test == 1) GTEST_SKIP() << "the motion test's reach decides";
  const SearchSettings search = stage_settings(pc.profile).search;
  for (const SceneSettings& settings : scenes) {
    SCOPED_TRACE(testing::Message() << pc.name << " " << settings.name);
    QVector<TrackRecord> tracks;
    QVector<PlotRecord> plots;
    Scene(settings, 15485863 + static_cast<std::uint64_t>(settings.plots)).make(tracks, plots);
    PlotGrid grid;
    grid.build(plots, search.measurement);
    for (const TrackRecord& track : tracks) {
      const double v = horizontal_speed(track);
      const TrackGateReach reach = track_gate_reach(track, v, params, search.measurement.noise,
                                                    search.gate_limit, search.models);
      const double x = track.state[X], y = track.state[Y];
      const double rho = std::sqrt(x * x + y * y);
      for (int j = 0; j < plots.size(); ++j) {
        const double dt =
            elapsed_seconds(plots[j].time_ms, track.time_ms, pc.profile.clock_period_ms);
        double px, py;
        if (!(dt >= 0) || !grid.position(j, px, py)) continue;
        double g[max_model_count];
        testing_support::search_gate_statistics(v, track, plots[j], params, g, search.measurement,
                                                search.clock_period_ms, search.models);
        const bool admits = model_test(rho, g, search.models, search.gate_limit_squared);
        admitted += admits;
        const double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
        if (d > reach.reach_m(dt)) {
          EXPECT_FALSE(admits) << "plot " << j;
        }
        ModelMatrices m;
        build_model_matrices(CycleKind::search, v, dt, params, m, search.models, track.state[VX],
                             track.state[VY]);
        if (beyond_every_model(reach, px, py, track, dt, m)) {
          ++rejected;
          EXPECT_FALSE(admits) << "plot " << j;
        }
      }
    }
  }
  EXPECT_GT(rejected, 0);
  EXPECT_GT(admitted, 0);
}

// The geometries that put the reaches to the test: azimuth far better measured than range (100 m,
// 1e-8 rad^2), an estimate at rest whose position error lies along the line of sight, and the plot
// off it in range only, inward or outward. There the statistic admits plots farthest from the
// estimate for its noise, and a reach must still cover the farthest plot each gate admits, for
// the search cycle's models and for initiation's constant-velocity estimate.
TEST(GateReach, CoversTheFarthestAdmittedPlotInTightGeometries) {
  struct Case {
    double range;            // [m]
    double along_variance;   // the estimate's position variance along the line of sight [m^2]
    double across_variance;  // and across it
  };
  const Case cases[] = {{1000, 1e4, 1e-2}, {1000, 1, 1e-2}, {10000, 1e4, 1}, {100000, 1e4, 1}};
  // The farthest offset d in [0, 1e5] m whose plot the gate admits, by bisection.
  const auto farthest = [](auto admits) {
    double lo = 0, hi = 1e5;
    EXPECT_TRUE(admits(lo));
    EXPECT_FALSE(admits(hi));
    for (int k = 0; k < 200; ++k) {
      const double mid = (lo + hi) / 2;
      (admits(mid) ? lo : hi) = mid;
    }
    return lo;
  };
  for (const double limit : {8.0, 11.34}) {
    for (const Case& c : cases) {
      for (const double side : {1.0, -1.0}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit << " range " << c.range << " side "
                                        << side << " along " << c.along_variance);
        VelmoraProfile profile = default_profile();
        profile.range_sigma_m = 100;
        profile.azimuth_sigma_rad = 1e-4;
        profile.search_gate_limit = limit;
        const SearchSettings search = stage_settings(profile).search;
        const MeasurementNoise noise = search.measurement.noise;
        const auto plot_at = [&](double d) {
          PlotRecord plot;
          plot.range = c.range + side * d;
          plot.azimuth = 0;
          return plot;
        };

        // The search cycle: three identical models at rest at (range, 0).
        TrackRecord track;
        track.state[X] = c.range;
        for (int j = 0; j < default_model_count; ++j) {
          track.model_state[j][X] = c.range;
          const double variances[state_size] = {c.along_variance, 1, 1, c.across_variance, 1, 1};
          for (int k = 0; k < state_size; ++k) {
            track.model_covariance[j][k * state_size + k] = variances[k];
          }
        }
        const RadarPara params{};
        const TrackGateReach model_reach =
            track_gate_reach(track, 0, params, noise, limit, search.models);
        const double model_d = farthest([&](double d) {
          double g[max_model_count];
          testing_support::search_gate_statistics(0, track, plot_at(d), params, g,
                                                  search.measurement, 0, search.models);
          return g[0] * g[0] < limit * limit;
        });
        EXPECT_GE(model_reach.reach_m(0), model_d);
        ModelMatrices m;
        build_model_matrices(CycleKind::search, 0, 0, params, m, search.models, 0, 0);
        EXPECT_FALSE(beyond_every_model(model_reach, c.range + side * model_d, 0, track, 0, m));

        // Initiation: the constant-velocity estimate at rest with the same position errors.
        cv_state_vector x(c.range, 0, 0, 0);
        cv_state_covariance P = cv_state_covariance::Zero();
        P.diagonal() << c.along_variance, 1, c.across_variance, 1;
        const ChainGateReach chain_reach = chain_gate_reach(x, P, noise, limit);
        const double chain_d = farthest([&](double d) {
          const PlotRecord plot = plot_at(d);
          const double g =
              initiation_gate_statistic<3>(plot_measurement<3>(plot, false), x, P, 0, 0, 0, noise);
          return g * g <= limit * limit;
        });
        EXPECT_GE(chain_reach.reach_m(0), chain_d);
        EXPECT_FALSE(beyond_initiation_gate(c.range + side * chain_d, 0, x, P, 0, noise, limit));
      }
    }
  }
}

// The whole association: the fast form's one sorted pass must take the pairs the repeated
// choice of the smallest remaining candidate takes, so every track and plot ends the same.
TEST_P(CandidateGatheringByProfile, FastAssignmentUpdatesAsTheRepeatedChoice) {
  const RadarPara params = search_params();
  const QtMessageHandler previous = qInstallMessageHandler(count_message);
  const ProfileCase& pc = GetParam();
  for (const SceneSettings& settings : scenes) {
    SCOPED_TRACE(testing::Message() << pc.name << " " << settings.name);
    QVector<TrackRecord> tracks;
    QVector<PlotRecord> plots;
    SearchTracker maker;
    Scene(settings, 104729 + static_cast<std::uint64_t>(settings.plots)).make(tracks, plots);
    // Ties in the statistic: every plot twice, so each candidate has an equal one.
    plots += QVector<PlotRecord>(plots);
    QVector<TrackRecord> fast_tracks = tracks, direct_tracks = tracks;
    SearchTracker fast, direct;
    fast.plots = plots;
    direct.plots = plots;
    direct.gathering = CandidateGathering::direct;
    fast.associate_and_update(fast_tracks, params, stage_settings(pc.profile).search);
    direct.associate_and_update(direct_tracks, params, stage_settings(pc.profile).search);
    int updated = 0;
    for (int i = 0; i < tracks.size(); ++i) {
      EXPECT_TRUE(same_update(fast_tracks[i], direct_tracks[i])) << "track " << i;
      updated += direct_tracks[i].updated;
    }
    for (int j = 0; j < plots.size(); ++j) {
      EXPECT_EQ(fast.plots[j].used, direct.plots[j].used) << "plot " << j;
    }
    // A scene of broken fields under a speed or step bound may leave every track as it was.
    if (settings.odd_fraction == 0) {
      EXPECT_GT(updated, 0);
    }
  }
  qInstallMessageHandler(previous);
}

INSTANTIATE_TEST_SUITE_P(Profiles,
                         CandidateGatheringByProfile,
                         testing::ValuesIn(gathering_profiles()),
                         testing_support::profile_case_name);

}  // namespace
}  // namespace velmora
