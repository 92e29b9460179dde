#include "beam/beam_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "estimation/ekf.h"
#include "estimation/imm.h"
#include "estimation/types.h"
#include "processor/conversions.h"
#include "tests/support/default_settings.h"
#include "tracks/track_maintenance.h"

namespace velmora {
namespace {

using testing_support::default_settings;

RadarPara beam_params() {
  RadarPara p;
  std::memset(&p, 0, sizeof p);
  p.height_offset = 15;
  p.output_lead_time = 2;
  p.q_model1 = 0.5f;
  p.q_model2_fast = 4;
  p.q_model2_slow = 2;
  p.q_model3_fast = 20;
  p.q_model3_slow = 10;
  return p;
}

// A target at 5 km, azimuth 30 degrees, height 200 m, closing radially at 30 m/s; the track's
// estimate is the truth at t0 with a modest covariance.
constexpr double azimuth0 = 30.0 / 180 * pi;  // [rad]
constexpr double range0 = 5000;               // horizontal [m]
constexpr double speed0 = 30;                 // closing [m/s]
constexpr double height0 = 200;               // [m]
constexpr int t0 = 10000;                     // [ms]

TrackRecord make_track(int id) {
  TrackRecord t;
  t.track_id = id;
  t.time_ms = t0;
  t.height = height0;
  t.beam_tracked = 1;
  t.miss_count = 2;
  t.meas_range = range0;
  const double c = std::cos(azimuth0), s = std::sin(azimuth0);
  const double x[state_size] = {range0 * c, -speed0 * c, 0, range0 * s, -speed0 * s, 0};
  const double variance[state_size] = {400, 25, 4, 400, 25, 4};
  for (int j = 0; j < default_model_count; ++j) {
    for (int k = 0; k < state_size; ++k) {
      t.model_state[j][k] = x[k];
      t.model_covariance[j][k * state_size + k] = variance[k];
    }
    t.model_probability[j] = 0.3333;
  }
  imm_combine(t, default_model_count);
  return t;
}

// The plot of the true target at time_ms, shifted by dr in range.
PlotRecord target_plot(int time_ms, double dr = 0) {
  const double r = range0 - speed0 * (time_ms - t0) / 1000.0 + dr;
  PlotRecord p;
  p.range = std::sqrt(r * r + height0 * height0);
  p.azimuth = azimuth0;
  p.radial_velocity = speed0;
  p.height = height0 + 3;
  p.amplitude = 70;
  p.time_ms = time_ms;
  p.prt = 100;
  p.freq_code = 5;
  p.host.attribute1 = 1.5;
  p.host.attribute2 = 2.5;
  p.host.attribute3 = 9;
  std::memset(p.host.passthrough, 0xab, passthrough_size);
  return p;
}

void expect_same_track(const TrackRecord& a, const TrackRecord& b) {
  EXPECT_EQ(a.time_ms, b.time_ms);
  EXPECT_EQ(a.miss_count, b.miss_count);
  EXPECT_EQ(a.updated, b.updated);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.meas_range, b.meas_range);
  EXPECT_EQ(a.height_history, b.height_history);
  EXPECT_EQ(std::memcmp(a.state, b.state, sizeof a.state), 0);
  EXPECT_EQ(std::memcmp(a.covariance, b.covariance, sizeof a.covariance), 0);
  EXPECT_EQ(std::memcmp(a.model_state, b.model_state, sizeof a.model_state), 0);
  EXPECT_EQ(std::memcmp(a.model_covariance, b.model_covariance, sizeof a.model_covariance), 0);
  EXPECT_EQ(std::memcmp(a.model_probability, b.model_probability, sizeof a.model_probability), 0);
}

// One dwell on a list of three tracks, the served one in the middle.
class BeamTrackerTest : public testing::Test {
 protected:
  BeamTrackerTest() {
    tracks.append(make_track(4));
    tracks.append(make_track(served));
    tracks.append(make_track(6));
  }

  void dwell(const QVector<PlotRecord>& plots,
             const BeamSettings& settings = default_settings().beam) {
    rowCount = 0;
    tracker.run(plots, tracks, rows, &rowCount, params, served, settings);
  }

  TrackRecord& track() { return tracks[1]; }

  static constexpr int served = 5;
  BeamTracker tracker;
  QVector<TrackRecord> tracks;
  Track rows[3][10] = {};
  int rowCount = 0;
  RadarPara params = beam_params();
};

TEST_F(BeamTrackerTest, DwellWithoutUsablePlotCoastsOneBeamPeriod) {
  const TrackRecord before = track();

  // Expected: mixed, each model predicted by 0.33 s, combined; probabilities kept.
  TrackRecord expected = before;
  imm_mix(expected, default_settings().beam.transition);
  ModelMatrices m;
  build_model_matrices(CycleKind::beam, speed0, 0.33, params, m, MotionModels{}, 0, 0);
  for (int j = 0; j < default_model_count; ++j) {
    state_vector x;
    state_covariance P;
    model_predict(m.F[j], m.Q[j], state_map(expected.model_state[j]),
                  covariance_map(expected.model_covariance[j]), x, P);
    state_map(expected.model_state[j]) = x;
    covariance_map(expected.model_covariance[j]) = P;
  }
  imm_combine(expected, default_model_count);
  expected.time_ms = t0 + 330;
  expected.miss_count = before.miss_count + 1;
  expected.updated = 0;

  dwell({});
  SCOPED_TRACE("empty dwell");
  expect_same_track(track(), expected);
  ASSERT_EQ(rowCount, 1);
  const Track emptyRow = rows[0][0];
  EXPECT_EQ(emptyRow.updated, 0);

  // A dwell whose only plots fail the gate (far off in range, and far off in radial velocity)
  // gives exactly the same track and row.
  tracks[1] = before;
  PlotRecord offRange = target_plot(t0 + 330, 400);
  PlotRecord offDoppler = target_plot(t0 + 330);
  offDoppler.radial_velocity = speed0 - 30;
  dwell({offRange, offDoppler});
  SCOPED_TRACE("gated-out dwell");
  expect_same_track(track(), expected);
  ASSERT_EQ(rowCount, 1);
  EXPECT_EQ(std::memcmp(&rows[0][0], &emptyRow, sizeof(Track)), 0);
  EXPECT_TRUE(tracker.plots.isEmpty());
}

TEST_F(BeamTrackerTest, GatedPlotUpdatesTheServedTrackOnly) {
  const TrackRecord other0 = tracks[0], other2 = tracks[2];
  const PlotRecord plot = target_plot(t0 + 330, 5);
  dwell({plot});

  const TrackRecord& t = track();
  EXPECT_EQ(t.updated, 1);
  EXPECT_EQ(t.miss_count, 0);
  EXPECT_EQ(t.time_ms, t0 + 330);
  EXPECT_EQ(t.meas_range, plot.range);
  EXPECT_EQ(t.meas_azimuth_deg, plot.azimuth / pi * 180);
  EXPECT_EQ(t.meas_elevation_deg, std::asin(plot.height / plot.range) / pi * 180);
  EXPECT_EQ(t.meas_radial_velocity, plot.radial_velocity);
  EXPECT_EQ(t.prt, 100.0);
  EXPECT_EQ(t.amplitude, 70);
  EXPECT_EQ(t.host.attribute3, 9);
  EXPECT_EQ(std::memcmp(t.host.passthrough, plot.host.passthrough, passthrough_size), 0);
  ASSERT_EQ(t.height_history.size(), 1);
  EXPECT_EQ(t.height, plot.height);
  // The evidence moved the probabilities; they are normalised again.
  EXPECT_NE(t.model_probability[0], 0.3333);
  EXPECT_NEAR(t.model_probability[0] + t.model_probability[1] + t.model_probability[2], 1, 1e-15);
  // The estimate moved from the prediction towards the plot, which lies further out.
  const double r = range0 - speed0 * 0.33;  // predicted horizontal range [m]
  const double rh = std::hypot(t.state[X], t.state[Y]);
  EXPECT_GT(rh, r);
  EXPECT_LT(rh, plot.range);
  EXPECT_NEAR(std::atan2(t.state[Y], t.state[X]), azimuth0, 1e-3);

  SCOPED_TRACE("other tracks");
  expect_same_track(tracks[0], other0);
  expect_same_track(tracks[2], other2);
  EXPECT_EQ(rowCount, 1);
  EXPECT_EQ(rows[0][0].track_id, served);
}

TEST_F(BeamTrackerTest, RowReportsTheExtrapolatedPositionAndSmoothedHeight) {
  dwell({target_plot(t0 + 330)});
  ASSERT_EQ(rowCount, 1);
  const Track& row = rows[0][0];
  const TrackRecord& t = track();
  const double L = 2;  // output_lead_time [s]
  const double xL = t.state[X] + L * t.state[VX], yL = t.state[Y] + L * t.state[VY];
  const double rL = std::sqrt(xL * xL + yL * yL);
  EXPECT_EQ(row.x, static_cast<float>(t.state[X]));
  EXPECT_EQ(row.y, static_cast<float>(t.state[Y]));
  EXPECT_EQ(row.vx, static_cast<float>(t.state[VX]));
  EXPECT_EQ(row.vy, static_cast<float>(t.state[VY]));
  EXPECT_EQ(row.range, static_cast<float>(rL));
  EXPECT_EQ(row.azimuth, static_cast<float>(std::atan2(yL, xL) * 180 / pi));
  EXPECT_EQ(row.elevation, static_cast<float>(std::asin(t.height / rL) * 180 / pi));
  EXPECT_EQ(row.height, static_cast<float>(15 + t.height));
  EXPECT_EQ(row.point_count, 1);
  EXPECT_EQ(row.beam_cycle_row, 1);
  EXPECT_EQ(row.updated, 1);
  EXPECT_EQ(row.beam_tracked, 1);
  EXPECT_EQ(row.time_s, static_cast<float>((t0 + 330) / 1000.0));
  EXPECT_EQ(row.meas_range, static_cast<float>(t.meas_range));
  EXPECT_EQ(std::memcmp(row.passthrough, t.host.passthrough, passthrough_size), 0);
}

TEST_F(BeamTrackerTest, PlotOlderThanTheTrackStillUpdatesIt) {
  for (int dt_ms : {0, -200}) {
    SCOPED_TRACE(dt_ms);
    tracks[1] = make_track(served);
    dwell({target_plot(t0 + dt_ms)});
    EXPECT_EQ(track().updated, 1);
    EXPECT_EQ(track().miss_count, 0);
    EXPECT_EQ(track().time_ms, t0 + dt_ms);
    EXPECT_EQ(track().height_history.size(), 1);
    EXPECT_NE(track().model_probability[0], 0.3333);
  }
}

TEST_F(BeamTrackerTest, SmallestStatisticWinsAndTheEarlierPlotTakesATie) {
  struct Case {
    const char* name;
    double dr_first, dr_second;  // range offsets of the two plots [m]
    double winner_attribute;     // attribute1 of the plot that must update the track
  };
  const Case cases[] = {
      {"tie", 4, 4, 1},
      {"better second", 12, 1, 2},
      {"better first", 1, 12, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tracks[1] = make_track(served);
    PlotRecord first = target_plot(t0 + 330, c.dr_first);
    PlotRecord second = target_plot(t0 + 330, c.dr_second);
    first.host.attribute1 = 1;
    second.host.attribute1 = 2;
    dwell({first, second});
    EXPECT_EQ(track().updated, 1);
    EXPECT_EQ(track().host.attribute1, c.winner_attribute);
  }
}

// The target limits pass over a plot as the gate does: the dwell takes the best plot that fits
// them, and coasts when none does. Of two plots, the one nearer the prediction (3 m short in
// range) leaves the 30 m/s track at 29.998 m/s, the other (20 m beyond) at 29.946 m/s; with no
// plot the track's own 30 m/s is brought down to the bound.
TEST_F(BeamTrackerTest, DwellTakesOnlyAPlotWithinTheTargetLimits) {
  struct Case {
    const char* name;
    double max_speed_mps, max_step_s;
    int dt_ms;
    double winner_attribute;  // 0: the track coasts
  };
  const Case cases[] = {
      {"no limits", 0, 0, 330, 1},
      {"the faster update refused", 29.99, 0, 330, 2},
      {"every update too fast", 29.9, 0, 330, 0},
      {"within the longest prediction", 0, 60, 60000, 1},
      {"beyond the longest prediction", 0, 60, 60001, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tracks[1] = make_track(served);
    BeamSettings settings = default_settings().beam;
    settings.limits.max_speed_mps = c.max_speed_mps;
    settings.limits.max_step_s = c.max_step_s;
    PlotRecord nearer = target_plot(t0 + c.dt_ms, -3);
    PlotRecord farther = target_plot(t0 + c.dt_ms, 20);
    nearer.host.attribute1 = 1;
    farther.host.attribute1 = 2;
    dwell({nearer, farther}, settings);
    EXPECT_EQ(track().updated, c.winner_attribute != 0 ? 1 : 0);
    if (c.winner_attribute != 0) {
      EXPECT_EQ(track().host.attribute1, c.winner_attribute);
    }
    const double speed = horizontal_speed(track());
    EXPECT_TRUE(c.max_speed_mps == 0 || speed <= c.max_speed_mps) << speed;
  }
}

TEST_F(BeamTrackerTest, UnknownServedIdChangesNothing) {
  const QVector<TrackRecord> before = tracks;
  rowCount = 0;
  tracker.run({target_plot(t0 + 330)}, tracks, rows, &rowCount, params, 77,
              default_settings().beam);
  EXPECT_EQ(rowCount, 0);
  for (int i = 0; i < tracks.size(); ++i) {
    SCOPED_TRACE(i);
    expect_same_track(tracks[i], before[i]);
  }
  EXPECT_TRUE(tracker.plots.isEmpty());
}

}  // namespace
}  // namespace velmora
