#include "search/search_tracker.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "estimation/ekf.h"
#include "estimation/imm.h"
#include "processor/conversions.h"
#include "tests/support/default_noise.h"
#include "tests/support/default_settings.h"

namespace velmora {
namespace {

using testing_support::default_settings;

// A track whose three models agree on the state (x, vx, 0, y, vy, 0).
TrackRecord make_track(int id, double x, double y, double vx, double vy, int time_ms) {
  TrackRecord t;
  t.track_id = id;
  t.time_ms = time_ms;
  t.updated = 1;
  const double state[state_size] = {x, vx, 0, y, vy, 0};
  const double variances[state_size] = {400, 100, 4, 400, 100, 4};
  for (int k = 0; k < state_size; ++k) {
    t.state[k] = state[k];
    t.covariance[k * state_size + k] = variances[k];
  }
  for (int j = 0; j < default_model_count; ++j) {
    std::memcpy(t.model_state[j], t.state, sizeof t.state);
    std::memcpy(t.model_covariance[j], t.covariance, sizeof t.covariance);
    t.model_probability[j] = 0.3333;
  }
  return t;
}

// The plot a track at (x, y) moving with (vx, vy) would give dt_ms later, plus a range offset.
PlotRecord plot_ahead_of(const TrackRecord& t, int dt_ms, double range_offset, int tag) {
  const double T = dt_ms / 1000.0;
  const double x = t.state[X] + t.state[VX] * T, y = t.state[Y] + t.state[VY] * T;
  PlotRecord p;
  polar_from_xy(x, y, p.range, p.azimuth);
  p.radial_velocity = -(x * t.state[VX] + y * t.state[VY]) / p.range;
  p.range += range_offset;
  p.height = 0;
  p.time_ms = t.time_ms + dt_ms;
  p.prt = 20;
  p.amplitude = 5;
  p.host.attribute3 = tag;
  return p;
}

class SearchTrackerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(&params, 0, sizeof params);
    params.work_mode = 1;
    params.revisit_period[0] = 3;
    params.revisit_period[1] = 2;
    params.revisit_period[2] = 4;
    params.q_model1 = 1;
    params.q_model2_fast = params.q_model2_slow = 5;
    params.q_model3_fast = params.q_model3_slow = 20;
  }
  // Gates the working list against the tracks and returns the candidates.
  QVector<AssociationPair> candidates(const QVector<TrackRecord>& tracks) {
    QVector<AssociationPair> list;
    tracker.gather_candidates(tracks, params, list, default_settings().search);
    return list;
  }
  RadarPara params;
  SearchTracker tracker;
};

TEST_F(SearchTrackerTest, TiesGoToTheFirstTrackThenTheFirstPlot) {
  // Two identical tracks and two identical plots: every pair has the same statistic.
  QVector<TrackRecord> tracks = {make_track(1, 8000, 6000, 50, 0, 1000),
                                 make_track(2, 8000, 6000, 50, 0, 1000)};
  tracker.plots = {plot_ahead_of(tracks[0], 2000, 0, 11), plot_ahead_of(tracks[0], 2000, 0, 12)};
  ASSERT_EQ(candidates(tracks).size(), 4);
  tracker.associate_and_update(tracks, params, default_settings().search);
  EXPECT_EQ(tracks[0].host.attribute3, 11);  // the first pair wins ...
  EXPECT_EQ(tracks[1].host.attribute3, 12);  // ... and the second track takes the other plot
  EXPECT_EQ(tracks[0].updated, 1);
  EXPECT_EQ(tracks[1].updated, 1);
  EXPECT_EQ(tracker.plots[0].used, 1);
  EXPECT_EQ(tracker.plots[1].used, 1);

  // One plot for two tracks: the first track takes it, the second is coasted.
  tracks = {make_track(1, 8000, 6000, 50, 0, 1000), make_track(2, 8000, 6000, 50, 0, 1000)};
  tracker.plots = {plot_ahead_of(tracks[0], 2000, 0, 13)};
  tracker.associate_and_update(tracks, params, default_settings().search);
  EXPECT_EQ(tracks[0].host.attribute3, 13);
  EXPECT_EQ(tracks[1].updated, 0);
  EXPECT_EQ(tracks[1].miss_count, 1);

  // One track, two equal plots: it takes the first, the second stays for initiation.
  tracks = {make_track(1, 8000, 6000, 50, 0, 1000)};
  tracker.plots = {plot_ahead_of(tracks[0], 2000, 0, 14), plot_ahead_of(tracks[0], 2000, 0, 15)};
  tracker.associate_and_update(tracks, params, default_settings().search);
  EXPECT_EQ(tracks[0].host.attribute3, 14);
  EXPECT_EQ(tracker.plots[0].used, 1);
  EXPECT_EQ(tracker.plots[1].used, 0);
}

// Two tracks 40 m apart in range, two plots: a (10 m beyond track 1, 30 m short of track 2) and
// b (25 m short of track 1, out of track 2's gate). Greedy takes the closest pair, track 1 with a,
// and leaves track 2 to coast; the optimal assignment (the profile's field) gives track 1 b and
// track 2 a.
TEST_F(SearchTrackerTest, OptimalAssignmentTakesTheTwoPairsTheClosestOneBlocks) {
  const TrackRecord near = make_track(1, 8000, 6000, 50, 0, 1000);
  double range = 0, azimuth = 0, x = 0, y = 0;
  polar_from_xy(8000, 6000, range, azimuth);
  xy_from_polar(range + 40, azimuth, x, y);
  const TrackRecord far = make_track(2, x, y, 50, 0, 1000);
  VelmoraProfile profile = default_profile();
  for (const int optimal : {0, 1}) {
    SCOPED_TRACE(optimal);
    profile.assignment_optimal = optimal;
    const SearchSettings settings = testing_support::settings_of(profile).search;
    QVector<TrackRecord> tracks = {near, far};
    tracker.plots = {plot_ahead_of(near, 2000, 10, 21), plot_ahead_of(near, 2000, -25, 22)};
    ASSERT_EQ(candidates(tracks).size(), 3);
    tracker.associate_and_update(tracks, params, settings);
    EXPECT_EQ(tracks[0].host.attribute3, optimal ? 22 : 21);
    EXPECT_EQ(tracks[1].updated, optimal);
    if (optimal) {
      EXPECT_EQ(tracks[1].host.attribute3, 21);
    }
    EXPECT_EQ(tracker.plots[0].used + tracker.plots[1].used, optimal ? 2 : 1);
  }
}

// Three tracks in a row along the line of sight, 38 m apart in range (track 3, track 1, track 2),
// and three plots: on track 1, on track 2, and 38 m beyond track 2. A plot 38 m off costs nearly
// the gate limit of 3, so shifting every track by one plot costs more than the two exact pairs
// with track 3 and the far plot left alone (2 x 3): the optimal assignment coasts track 3. Leaving
// a track alone at the limit squared (9) would instead shift them.
TEST_F(SearchTrackerTest, OptimalAssignmentLeavesATrackAloneWhereThatIsCheapest) {
  double range = 0, azimuth = 0;
  polar_from_xy(8000, 6000, range, azimuth);
  const auto track_at = [&](int id, double offset) {
    double x = 0, y = 0;
    xy_from_polar(range + offset, azimuth, x, y);
    return make_track(id, x, y, 0, 0, 1000);
  };
  VelmoraProfile profile = default_profile();
  profile.assignment_optimal = 1;
  const SearchSettings settings = testing_support::settings_of(profile).search;
  const double d = 38;
  QVector<TrackRecord> tracks = {track_at(1, d), track_at(2, 2 * d), track_at(3, 0)};
  tracker.plots = {plot_ahead_of(tracks[0], 2000, 0, 31), plot_ahead_of(tracks[1], 2000, 0, 32),
                   plot_ahead_of(tracks[1], 2000, d, 33)};
  QVector<AssociationPair> gated;
  tracker.gather_candidates(tracks, params, gated, settings);
  // The fixture: the exact pairs cost 0, each pair 38 m off between 2 and 3 (one gate limit),
  // so three of them cost more than 2 x 3 and less than 2 x 9.
  ASSERT_EQ(gated.size(), 6);  // every plot with the tracks 38 m either side, none 76 m off
  for (const AssociationPair& pair : gated) {
    SCOPED_TRACE(testing::Message() << pair.track_number << " " << pair.plot_number);
    if (pair.plot_number == pair.track_number) {
      EXPECT_LT(pair.min_statistic, 1e-9);
    } else {
      EXPECT_GT(pair.min_statistic, 2.0);
      EXPECT_LT(pair.min_statistic, 3.0);
    }
  }
  tracker.associate_and_update(tracks, params, settings);
  EXPECT_EQ(tracks[0].host.attribute3, 31);
  EXPECT_EQ(tracks[1].host.attribute3, 32);
  EXPECT_EQ(tracks[2].updated, 0);
  EXPECT_EQ(tracker.plots[2].used, 0);
}

// With ground ranges the motion test measures the plot's ground range from its height, as the
// statistic does: a plot 3 km up over a track at rest lies 440 m beyond it in slant range, beyond
// the 300 m a track at rest may move, but on it over the ground.
TEST_F(SearchTrackerTest, MotionTestTakesTheGroundRangeWhereTheProfileSaysSo) {
  VelmoraProfile profile = default_profile();
  profile.ground_range_from_height = 1;
  ASSERT_EQ(profile.motion_test, 1);
  const SearchSettings settings = testing_support::settings_of(profile).search;
  QVector<TrackRecord> tracks = {make_track(1, 8000, 6000, 0, 0, 1000)};
  tracks[0].height = 3000;
  PlotRecord plot = plot_ahead_of(tracks[0], 2000, 0, 41);
  plot.height = 3000;
  plot.range = std::sqrt(plot.range * plot.range + plot.height * plot.height);
  tracker.plots = {plot};
  QVector<AssociationPair> gated;
  tracker.gather_candidates(tracks, params, gated, settings);
  ASSERT_EQ(gated.size(), 1);
  EXPECT_LT(gated[0].min_statistic, 1e-9);
}

TEST_F(SearchTrackerTest, AssignedPlotUpdatesTheModelsAndEchoesThePlot) {
  QVector<TrackRecord> tracks = {make_track(1, 8000, 6000, 50, 0, 1000)};
  tracks[0].miss_count = 2;
  tracks[0].height = 300;
  PlotRecord plot = plot_ahead_of(tracks[0], 2000, 15, 9);
  plot.height = 310;
  plot.radial_velocity += 1;
  plot.amplitude = 44;
  plot.host.passthrough[3] = 0x77;
  tracker.plots = {plot};
  const QVector<AssociationPair> gated = candidates(tracks);
  ASSERT_EQ(gated.size(), 1);

  // The expected models: each one updated from the entry state with the cycle's matrices.
  ModelMatrices m;
  build_model_matrices(CycleKind::search, 50, 2.0, params, m, MotionModels{}, 0, 0);
  TrackRecord expected = tracks[0];
  range_azimuth_block S[max_model_count];
  for (int j = 0; j < default_model_count; ++j) {
    state_vector x;
    state_covariance P;
    model_update(m.F[j], m.Q[j], state_map(expected.model_state[j]),
                 covariance_map(expected.model_covariance[j]), plot_measurement(plot), 20, 0, x, P,
                 S[j]);
    state_map(expected.model_state[j]) = x;
    covariance_map(expected.model_covariance[j]) = P;
  }
  imm_update_probabilities(expected, default_settings().search.transition, gated[0].gate_statistic,
                           S);

  tracker.associate_and_update(tracks, params, default_settings().search);
  const TrackRecord& t = tracks[0];
  for (int j = 0; j < default_model_count; ++j) {
    EXPECT_EQ(t.model_probability[j], expected.model_probability[j]);
    EXPECT_TRUE(state_map(t.model_state[j]) == state_map(expected.model_state[j]));
    EXPECT_TRUE(covariance_map(t.model_covariance[j]) ==
                covariance_map(expected.model_covariance[j]));
  }
  EXPECT_NE(t.model_probability[0], 0.3333);
  EXPECT_EQ(t.time_ms, 3000);
  EXPECT_EQ(t.meas_range, plot.range);
  EXPECT_EQ(t.meas_azimuth_deg, plot.azimuth * 180 / pi);
  EXPECT_EQ(t.meas_elevation_deg, std::asin(310 / plot.range) * 180 / pi);
  EXPECT_EQ(t.meas_radial_velocity, plot.radial_velocity);
  EXPECT_EQ(t.prt, 20);
  EXPECT_EQ(t.amplitude, 44);
  EXPECT_EQ(t.host.attribute3, 9);
  EXPECT_EQ(t.host.passthrough[3], 0x77);
  EXPECT_EQ(t.height, 310);  // the first height of the history
  EXPECT_EQ(t.miss_count, 0);
  EXPECT_EQ(t.updated, 1);
}

TEST_F(SearchTrackerTest, PlotNotNewerThanTheTrackIsTakenWithoutChangingTheEstimate) {
  QVector<TrackRecord> tracks = {make_track(1, 8000, 6000, 50, 0, 1000)};
  tracks[0].miss_count = 3;
  tracks[0].height = 5;
  const TrackRecord before = tracks[0];
  tracker.plots = {plot_ahead_of(tracks[0], 0, 5, 4)};  // dt = 0
  tracker.associate_and_update(tracks, params, default_settings().search);
  const TrackRecord& t = tracks[0];
  EXPECT_EQ(std::memcmp(t.model_state, before.model_state, sizeof t.model_state), 0);
  EXPECT_EQ(std::memcmp(t.model_covariance, before.model_covariance, sizeof t.model_covariance), 0);
  EXPECT_EQ(std::memcmp(t.model_probability, before.model_probability, sizeof t.model_probability),
            0);
  EXPECT_EQ(t.time_ms, 1000);
  EXPECT_EQ(t.host.attribute3, 0);  // no echo
  EXPECT_EQ(t.meas_range, 0);
  EXPECT_EQ(t.height, 5);
  EXPECT_TRUE(t.height_history.isEmpty());
  EXPECT_EQ(t.updated, 1);
  EXPECT_EQ(t.miss_count, 0);
  EXPECT_EQ(tracker.plots[0].used, 1);
}

TEST_F(SearchTrackerTest, CoastingStepsByTheRevisitPeriodOfTheWorkMode) {
  struct Case {
    int work_mode;
    float periods[3];
    int expected_time_ms;
  };
  const Case cases[] = {
      {1, {9, 0.3333f, 9}, 1333},
      {2, {9, 9, 0.3333f}, 1333},
      {0, {0.3333f, 9, 9}, 1333},
      {7, {0.5f, 9, 9}, 1500},  // any other mode uses entry 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "work_mode=" << c.work_mode);
    params.work_mode = c.work_mode;
    std::memcpy(params.revisit_period, c.periods, sizeof c.periods);
    QVector<TrackRecord> tracks = {make_track(1, 8000, 6000, 50, -20, 1000),
                                   make_track(2, 3000, 2000, 10, 10, 1000)};
    tracks[0].model_probability[0] = 0.5;  // any probabilities stay exactly as they are
    tracks[0].model_probability[2] = 0.1667;
    tracks[1].beam_request = 1;  // left to the tracking beam
    tracks[1].miss_count = 2;
    const QVector<TrackRecord> before = tracks;
    tracker.plots.clear();
    tracker.associate_and_update(tracks, params, default_settings().search);

    const TrackRecord& t = tracks[0];
    EXPECT_EQ(t.time_ms, c.expected_time_ms);
    EXPECT_EQ(t.miss_count, 1);
    EXPECT_EQ(t.updated, 0);
    EXPECT_EQ(
        std::memcmp(t.model_probability, before[0].model_probability, sizeof t.model_probability),
        0);
    ModelMatrices m;
    build_model_matrices(CycleKind::search, std::hypot(50, -20),
                         static_cast<double>(c.periods[c.work_mode == 2 ? 2 : c.work_mode == 1]),
                         params, m, MotionModels{}, 0, 0);
    for (int j = 0; j < default_model_count; ++j) {
      state_vector x;
      state_covariance P;
      model_predict(m.F[j], m.Q[j], state_map(before[0].model_state[j]),
                    covariance_map(before[0].model_covariance[j]), x, P);
      EXPECT_TRUE(state_map(t.model_state[j]) == x);
      EXPECT_TRUE(covariance_map(t.model_covariance[j]) == P);
    }

    const TrackRecord& held = tracks[1];
    EXPECT_EQ(std::memcmp(held.model_state, before[1].model_state, sizeof held.model_state), 0);
    EXPECT_EQ(held.time_ms, 1000);
    EXPECT_EQ(held.miss_count, 2);
    EXPECT_EQ(held.updated, 0);
  }
}

TEST_F(SearchTrackerTest, UnusableRevisitPeriodNeitherOverflowsNorRewindsTheClock) {
  struct Case {
    float period;
    std::int32_t time_ms, expected;
  };
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 1000, 1000},
      {3e38f, 1000, INT32_MAX},
      // A coast backwards over 3e38 s subtracts the process noise: the covariance it would leave
      // is not positive semi-definite, so the prediction is refused and the estimate keeps its
      // time.
      {-3e38f, 1000, 1000},
      {2, INT32_MAX - 1000, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "revisit period " << c.period);
    params.revisit_period[1] = c.period;
    QVector<TrackRecord> tracks = {make_track(1, 8000, 6000, 50, 0, c.time_ms)};
    tracker.plots.clear();
    tracker.associate_and_update(tracks, params, default_settings().search);
    EXPECT_EQ(tracks[0].time_ms, c.expected);
    EXPECT_EQ(tracks[0].miss_count, 1);
  }
}

TEST_F(SearchTrackerTest, ModelThreeIsConsultedFromOneKilometreGroundRange) {
  // No process noise in models 1 and 2 and an exact estimate: a plot 40 m beyond the track has
  // g1 = g2 = 16; model 3's large noise over 2 s admits it.
  params.q_model1 = params.q_model2_slow = params.q_model2_fast = 0;
  params.q_model3_slow = 200000;
  for (const double x : {1000.0, 999.99}) {
    SCOPED_TRACE(testing::Message() << "ground range " << x);
    TrackRecord track = make_track(1, x, 0, 0, 0, 0);
    for (int j = 0; j < default_model_count; ++j) {
      std::memset(track.model_covariance[j], 0, sizeof track.model_covariance[j]);
    }
    PlotRecord plot = plot_ahead_of(track, 2000, 0, 1);
    plot.range = 1040;
    tracker.plots = {plot};
    const QVector<AssociationPair> gated = candidates({track});
    if (x == 1000.0) {
      ASSERT_EQ(gated.size(), 1);
      EXPECT_NEAR(gated[0].gate_statistic[0], 16, 1e-9);
      EXPECT_LT(gated[0].gate_statistic[2], 3);
      EXPECT_EQ(gated[0].min_statistic, gated[0].gate_statistic[2]);
    } else {
      EXPECT_TRUE(gated.isEmpty());
    }
  }
}

TEST_F(SearchTrackerTest, GateJudgesDistanceBySpeedTimesStepAndElevationWithinFiveDegrees) {
  // A track so uncertain that every model admits any plot nearby: only the elevation and
  // motion tests decide. It flies along +x from (10000, 0); the plot lies d metres ahead of its
  // present position, at the given elevation, dt_ms after (or before) the track's time.
  struct Case {
    double speed;
    int dt_ms;
    double d, elevation_deg;
    bool candidate;
  };
  const Case cases[] = {
      {20, 4000, 290, 0, true},   {20, 4000, 310, 0, false},    // s = 80: 300 m
      {50, 4000, 590, 0, true},   {50, 4000, 610, 0, false},    // s = 200: 3 s
      {100, 4000, 1190, 0, true}, {100, 4000, 1210, 0, false},  // s = 400: 1200 m
      {50, -4000, 290, 0, true},  {50, -4000, 310, 0, false},   // older plot: 300 m
      {50, 4000, 100, 4.9, true}, {50, 4000, 100, 5.1, false},  // elevation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << " dt " << c.dt_ms << " ms, d " << c.d
                                    << " m, elevation " << c.elevation_deg);
    TrackRecord track = make_track(1, 10000, 0, c.speed, 0, 10000);
    for (int j = 0; j < default_model_count; ++j) {
      covariance_map(track.model_covariance[j]).diagonal() << 1e8, 1e4, 1, 1e8, 1e4, 1;
    }
    PlotRecord plot;
    plot.range = 10000 + c.d;
    plot.azimuth = 0;
    plot.radial_velocity = -c.speed;
    plot.height = plot.range * std::sin(c.elevation_deg * pi / 180);
    plot.time_ms = track.time_ms + c.dt_ms;
    plot.prt = 20;
    tracker.plots = {plot};
    EXPECT_EQ(candidates({track}).size(), c.candidate ? 1 : 0);
  }

  // Across the 0/2pi line the distance is taken the shorter way: a track just below the x axis
  // and a plot just below 2pi are 10 m apart, not 20 km.
  TrackRecord track = make_track(1, 10000, -5, 0, 0, 10000);
  PlotRecord plot;
  plot.range = 10000;
  plot.azimuth = two_pi - 0.0015;
  plot.time_ms = 12000;
  plot.prt = 20;
  tracker.plots = {plot};
  EXPECT_EQ(candidates({track}).size(), 1);
}

int debug_messages = 0;
int other_messages = 0;
void count_messages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg && text == QLatin1String(velmora_gate_message())) {
    ++debug_messages;
  } else {
    ++other_messages;
  }
}

TEST_F(SearchTrackerTest, CycleWritesOneDebugMessagePerGatedPairAndHandsBackTheRest) {
  QVector<TrackRecord> tracks = {make_track(3, 8000, 6000, 50, 0, 1000),
                                 make_track(8, -5000, 7000, 0, -80, 1000)};
  QVector<PlotRecord> searchPlots = {
      plot_ahead_of(tracks[0], 2000, 0, 1),       // exact for track 3
      plot_ahead_of(tracks[0], 2000, 12, 2),      // also gated by track 3, but second best
      plot_ahead_of(tracks[1], 2000, -5, 3),      // track 8's
      plot_ahead_of(tracks[1], 2000, 20000, 4)};  // nobody's
  tracker.plots = searchPlots;
  const int gated = candidates(tracks).size();
  ASSERT_EQ(gated, 3);
  tracker.plots.clear();

  debug_messages = other_messages = 0;
  const QtMessageHandler previous = qInstallMessageHandler(count_messages);
  Track rows[4][10];
  int count = 0;
  tracker.run(searchPlots, tracks, rows, &count, params, default_settings().search);
  qInstallMessageHandler(previous);

  EXPECT_EQ(debug_messages, gated);
  EXPECT_EQ(other_messages, 0);
  EXPECT_TRUE(tracker.plots.isEmpty());
  ASSERT_EQ(searchPlots.size(), 2);
  EXPECT_EQ(searchPlots[0].host.attribute3, 2);
  EXPECT_EQ(searchPlots[1].host.attribute3, 4);
  EXPECT_EQ(searchPlots[0].source_tag, 1);
  EXPECT_EQ(searchPlots[1].source_tag, 1);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(rows[0][0].track_id, 3);
  EXPECT_EQ(rows[1][0].track_id, 8);
  EXPECT_EQ(rows[0][0].updated, 1);
  EXPECT_EQ(rows[0][0].attribute3, 1);
  EXPECT_EQ(rows[1][0].attribute3, 3);
  // The rows show the combined estimate, recombined after the update.
  EXPECT_EQ(rows[0][0].x, static_cast<float>(tracks[0].state[X]));
  EXPECT_NE(tracks[0].state[X], 8000);
}

TEST_F(SearchTrackerTest, WithoutTracksThePlotsComeBackInOrder) {
  QVector<TrackRecord> tracks;
  const TrackRecord ref = make_track(1, 8000, 6000, 50, 0, 1000);
  QVector<PlotRecord> searchPlots = {plot_ahead_of(ref, 0, 0, 1), plot_ahead_of(ref, 0, 9, 2)};
  searchPlots[0].source_tag = 2;
  Track rows[1][10];
  int count = 0;
  tracker.run(searchPlots, tracks, rows, &count, params, default_settings().search);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(searchPlots.size(), 2);
  EXPECT_EQ(searchPlots[0].host.attribute3, 1);
  EXPECT_EQ(searchPlots[1].host.attribute3, 2);
  EXPECT_EQ(searchPlots[0].source_tag, 1);
}

}  // namespace
}  // namespace velmora
