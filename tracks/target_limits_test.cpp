#include "tracks/target_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/estimation_test_support.h"
#include "tracks/track_maintenance.h"

namespace velmora {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(SpeedBound, ExplicitSpeedOrAMultipleOfTheHostsInitSpeedMax) {
  struct Case {
    double max_speed, multiple;
    float init_speed_max;
    double bound;
  };
  const Case cases[] = {
      {250, 0, 700, 250},
      {250, 2, 700, 250},  // an explicit speed wins
      {0, 1, 700, 700},
      {0, 1.5, 700, 1050},  // the host's fastest start, or a multiple
      {0, 1, 0, inf},
      {0, 1, -5, inf},                       // no usable init_speed_max: no bound
      {0, 1, static_cast<float>(nan), inf},  //
      {0, 0, 700, inf},                      // neither set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.max_speed << " " << c.multiple << " " << c.init_speed_max);
    TargetLimits limits;
    limits.max_speed_mps = c.max_speed;
    limits.init_speed_multiple = c.multiple;
    RadarPara params;
    // Clearing the whole struct leaves init_speed_max, set next, as the one parameter that differs
    // between cases.
    std::memset(&params, 0, sizeof params);
    params.init_speed_max = c.init_speed_max;
    // Exact equality is fine here: infinity equals infinity, and 1.5 times 700 is exactly 1050 in
    // binary.
    EXPECT_EQ(speed_bound_mps(limits, params), c.bound);
  }
}

TEST(StepLimit, EitherWayFromTheTracksTime) {
  TargetLimits limits;
  // max_step_s still has its default here, which must mean no limit: even a whole day in either
  // direction passes.
  for (const double dt : {0.0, 86400.0, -86400.0}) EXPECT_TRUE(step_within_limit(limits, dt));
  limits.max_step_s = 60;
  // The limit itself is included, so 60 passes and 60.001 does not, and the sign of the step plays
  // no part.
  const struct {
    double dt;
    bool within;
  } cases[] = {{0, true},       {4, true},    {60, true},    {-60, true},
               {60.001, false}, {-61, false}, {86400, false}};
  for (const auto& c : cases) EXPECT_EQ(step_within_limit(limits, c.dt), c.within) << c.dt;
}

// A mixed track 20 km out flying 200 m/s along y, its models slightly apart.
class UpdatedSpeedTest : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(&params, 0, sizeof params);
    params.q_model1 = 0.4f;
    params.q_model2_slow = 3.6f;
    params.q_model2_fast = 25.6f;
    params.q_model3_slow = 10;
    params.q_model3_fast = 150;
    const state_covariance P = testing_support::sample_covariance();
    for (int j = 0; j < default_model_count; ++j) {
      const double x[state_size] = {20000, 5.0 * j, 0, 0, 200 - 3.0 * j, 0.5 * j};
      std::memcpy(track.model_state[j], x, sizeof x);
      covariance_map(track.model_covariance[j]) = P;
      track.model_probability[j] = j == 1 ? 0.2 : 0.4;
    }
    imm_combine(track, default_model_count);
    track.time_ms = 10000;
    measurement.radial_velocity = false;
    measurement.noise = {900, 1e-6, 4, 0};
  }

  // A plot dt_s after the track, `across` metres off its prediction across the line of sight.
  PlotRecord plot_at(double dt_s, double across) const {
    PlotRecord plot;
    // The track starts at y = 0 and x stays at 20 km. For 4 s and an offset of 300 the plot lies
    // at y = 800 + 300 = 1100, stamped 14000 ms.
    const double y = 200 * dt_s + across;
    plot.range = std::sqrt(20000.0 * 20000.0 + y * y);
    plot.azimuth = std::atan2(y, 20000.0);
    plot.time_ms = track.time_ms + static_cast<int>(dt_s * 1000);
    return plot;
  }

  // The search cycle's filter with these members and a speed bound.
  FilterContext filter(double speed_bound) const {
    return {CycleKind::search, params, measurement, models, transition, 0, limits, speed_bound};
  }

  TrackRecord track;
  RadarPara params;
  MeasurementModel measurement;
  MotionModels models;
  TargetLimits limits;
  model_transition_matrix transition = modelTransition();
};

// The speed the test forms from the gate's predictions is the speed the update then gives, to the
// bit, under either likelihood, with and without radial velocity, and the test leaves the track as
// it was.
TEST_F(UpdatedSpeedTest, IsTheSpeedTheUpdateGives) {
  for (const bool radial_velocity : {false, true}) {
    for (const bool consistent : {false, true}) {
      for (const double across : {0.0, 300.0, 2000.0}) {
        SCOPED_TRACE(testing::Message() << "radial velocity " << radial_velocity << ", consistent "
                                        << consistent << ", across " << across);
        measurement.radial_velocity = radial_velocity;
        measurement.consistent_likelihood = consistent;
        PlotRecord plot = plot_at(4, across);
        plot.radial_velocity = 37;  // folded by the blind speed of prt 100 us, freq_code 10
        plot.prt = 100;
        plot.freq_code = 10;
        ModelMatrices m;
        build_model_matrices(CycleKind::search, horizontal_speed(track), 4, params, m,
                             MotionModels{}, 0, 0);
        double g[max_model_count];
        PlotPredictions predictions;
        plot_gate_statistics(m, track, plot, g, measurement, predictions);
        const TrackRecord before = track;
        const double predicted = speed_after_update(track, predictions, g, filter(inf));
        EXPECT_EQ(std::memcmp(track.model_state, before.model_state, sizeof track.model_state), 0);
        EXPECT_EQ(std::memcmp(track.model_probability, before.model_probability,
                              sizeof track.model_probability),
                  0);
        TrackRecord updated = track;
        apply_plot(updated, plot, g, 4, filter(inf));
        imm_combine(updated, default_model_count);
        EXPECT_EQ(predicted, horizontal_speed(updated));
      }
    }
  }
}

TEST_F(UpdatedSpeedTest, PlotThatWouldMakeTheTrackTooFastDoesNotFit) {
  ModelMatrices m;
  build_model_matrices(CycleKind::search, horizontal_speed(track), 4, params, m, MotionModels{}, 0,
                       0);
  PlotPredictions predictions;
  for (const double across : {0.0, 3000.0}) {
    SCOPED_TRACE(testing::Message() << "across " << across);
    const PlotRecord plot = plot_at(4, across);
    double g[max_model_count];
    plot_gate_statistics(m, track, plot, g, measurement, predictions);
    const bool fast = speed_after_update(track, predictions, g, filter(300)) > 300;
    EXPECT_EQ(fast, across > 0);  // the fixture: 3 km across in 4 s is beyond 300 m/s
    EXPECT_EQ(update_within_speed_bound(track, predictions, g, filter(300)), !fast);
    // No bound, no test.
    EXPECT_TRUE(update_within_speed_bound(track, predictions, g, filter(inf)));
  }
  // A NaN statistic makes a NaN update, which never fits.
  double g[max_model_count];
  plot_gate_statistics(m, track, plot_at(4, 0), g, measurement, predictions);
  for (double& each : g) each = nan;
  EXPECT_FALSE(update_within_speed_bound(track, predictions, g, filter(300)));
}

// An update that lands exactly on the bound fits; one the last bit above it does not.
TEST_F(UpdatedSpeedTest, UpdateExactlyOnTheBoundFits) {
  ModelMatrices m;
  build_model_matrices(CycleKind::search, horizontal_speed(track), 4, params, m, MotionModels{}, 0,
                       0);
  for (const double across : {0.0, 300.0}) {
    SCOPED_TRACE(testing::Message() << "across " << across);
    PlotPredictions predictions;
    double g[max_model_count];
    plot_gate_statistics(m, track, plot_at(4, across), g, measurement, predictions);
    const double v = speed_after_update(track, predictions, g, filter(inf));
    ASSERT_TRUE(std::isfinite(v));
    const struct {
      double bound;
      bool fits;
    } cases[] = {{v, true}, {std::nextafter(v, 0.0), false}, {std::nextafter(v, inf), true}};
    for (const auto& c : cases) {
      EXPECT_EQ(update_within_speed_bound(track, predictions, g, filter(c.bound)), c.fits)
          << c.bound - v;
    }
  }
}

// The search cycle filters only a plot newer than its estimate, the beam dwell every plot it
// chose; a plot the cycle does not filter is not held to the speed bound.
TEST(FiltersPlot, SearchOnlyNewerPlotsBeamEveryPlot) {
  const struct {
    CycleKind kind;
    double dt;
    bool filtered;
  } cases[] = {{CycleKind::search, 4, true},  {CycleKind::search, 0.001, true},
               {CycleKind::search, 0, false}, {CycleKind::search, -2, false},
               {CycleKind::beam, 4, true},    {CycleKind::beam, 0, true},
               {CycleKind::beam, -2, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(filters_plot(c.kind, c.dt), c.filtered)
        << (c.kind == CycleKind::search ? "search " : "beam ") << c.dt;
  }
}

TEST_F(UpdatedSpeedTest, EstimateBeyondTheBoundIsScaledDownOnItsCourse) {
  TrackRecord held = track;
  // Model 0 (200 m/s) beyond, the others and the combination within.
  hold_to_speed_bound(held, 199, default_model_count);
  for (int j = 0; j < default_model_count + 1; ++j) {
    SCOPED_TRACE(testing::Message() << "model " << j);
    const double* before = j < default_model_count ? track.model_state[j] : track.state;
    const double* after = j < default_model_count ? held.model_state[j] : held.state;
    const double v = std::hypot(before[VX], before[VY]);
    EXPECT_NEAR(std::hypot(after[VX], after[VY]), std::min(v, 199.0), 1e-9);
    EXPECT_DOUBLE_EQ(std::atan2(after[VY], after[VX]), std::atan2(before[VY], before[VX]));
    for (const int i : {X, AX, Y, AY}) EXPECT_EQ(after[i], before[i]);
  }
  EXPECT_EQ(std::memcmp(held.model_state[2], track.model_state[2], sizeof held.model_state[2]), 0);
  TrackRecord untouched = track;
  hold_to_speed_bound(untouched, inf, default_model_count);
  EXPECT_EQ(std::memcmp(untouched.model_state, track.model_state, sizeof track.model_state), 0);
  EXPECT_EQ(std::memcmp(untouched.state, track.state, sizeof track.state), 0);
}

}  // namespace
}  // namespace velmora
