// The tracking beam from end to end, through the public interface only: a target seen by three
// search scans becomes a track, the operator asks for the beam, and the host dwells wherever
// Beam_Ctrl points, returning the dwell's reports carrying the track's id.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/test_host.h"

namespace {

using velmora_test::make_report;
using velmora_test::TestHost;

constexpr double kPi = 3.141592653589793;

// A target on a straight course at constant speed and height.
struct Target {
  double x0, y0, vx, vy, height;  // [m], [m/s] at t = 0
  double x(double t) const { return x0 + vx * t; }
  double y(double t) const { return y0 + vy * t; }
  double range(double t) const { return std::hypot(x(t), y(t)); }  // horizontal [m]
  double azimuth_deg(double t) const {
    double a = std::atan2(y(t), x(t)) * 180 / kPi;
    return a < 0 ? a + 360 : a;
  }
  // The radar's report at t [s], time stamp t0_ms + 1000 t. range_offset [m] perturbs the
  // measured range.
  DataRev report(double t, int t0_ms, double range_offset = 0) const {
    const double rh = range(t);
    const double slant = std::hypot(rh, height) + range_offset;
    const double closing = -(x(t) * vx + y(t) * vy) / rh;  // [m/s]
    return make_report(static_cast<float>(slant), static_cast<float>(azimuth_deg(t)),
                       static_cast<float>(std::asin(height / slant) * 180 / kPi),
                       static_cast<float>(closing),
                       t0_ms + static_cast<int>(std::lround(t * 1000)));
  }
};

RadarPara beam_scenario_params() {
  RadarPara p = velmora_test::zero_params();
  p.confirm_plot_count = 3;
  p.init_speed_min = 5;
  p.init_speed_max = 100;
  p.revisit_period[0] = p.revisit_period[1] = p.revisit_period[2] = 2;
  p.q_model1 = 0.1f;
  p.q_model2_slow = 1;
  p.q_model2_fast = 1;
  p.q_model3_slow = 10;
  p.q_model3_fast = 10;
  return p;
}

// One search scan: the batch with the target's report is merged, the next (empty) batch
// releases it, and a batch with a counter that is a multiple of 16 runs the search cycle.
void search_scan(TestHost& host, int scan, const std::vector<DataRev>& reports) {
  host.search(reports, 16 * scan + 1);
  host.search({}, 16 * scan + 2);
  host.search({}, 16 * (scan + 1));
}

TEST(BeamService, FollowsTheTargetThenDropsItAfterFiveEmptyDwells) {
  TestHost host(beam_scenario_params());
  // 5 km out at azimuth 30 degrees, closing at about 30 m/s with a 20 m/s crossing component.
  const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
  const Target target{5000 * c, 5000 * s, -30 * c - 20 * s, -30 * s + 20 * c, 150};
  const int t0_ms = 100000;

  // Three scans 2 s apart start a track. The middle report is 2 m long, so that the three
  // plots are not collinear to rounding.
  const double range_offsets[3] = {0, 2, 0};
  for (int scan = 0; scan < 3; ++scan) {
    search_scan(host, scan, {target.report(2.0 * scan, t0_ms, range_offsets[scan])});
    if (scan < 2) {
      EXPECT_EQ(host.beam_ctrl().valid, 0);
    }
  }
  ASSERT_EQ(host.rowCount, 1) << "one new track";
  ASSERT_EQ(host.row(0).point_count, 3);
  const int id = host.row(0).track_id;
  ASSERT_GE(id, 1);
  ASSERT_LE(id, 500);

  // The grant appends its row after the cycle's rows and points the beam in the same call.
  host.lib->tracking_start(id);
  TrackingBeam beam = host.beam_ctrl();
  ASSERT_EQ(beam.valid, 1);
  EXPECT_EQ(beam.track_id, id);
  ASSERT_EQ(host.rowCount, 2);
  EXPECT_EQ(host.row(1).track_id, id);
  EXPECT_EQ(host.row(1).beam_tracked, 1);

  // 50 dwells, each 0.33 s after the last. The host sees the target only if the beam covers
  // it: 2 degrees either side and 150 m in range.
  double t = 4.0;  // [s] time of the last search report
  for (int dwell = 1; dwell <= 50; ++dwell) {
    SCOPED_TRACE(testing::Message() << "dwell " << dwell);
    t += 0.33;
    ASSERT_EQ(beam.valid, 1);
    ASSERT_EQ(beam.track_id, id);
    ASSERT_LT(std::fabs(beam.azimuth - target.azimuth_deg(t)), 2.0)
        << "the beam misses the target in azimuth";
    ASSERT_LT(std::fabs(beam.range - target.range(t)), 150.0) << "the beam misses it in range";
    EXPECT_NEAR(beam.elevation, std::asin(150 / target.range(t)) * 180 / kPi, 0.5);

    ASSERT_EQ(host.send({target.report(t, t0_ms)}, 1, 0, id), 3);
    ASSERT_EQ(host.rowCount, 1);
    const Track& row = host.row(0);
    EXPECT_EQ(row.track_id, id);
    EXPECT_EQ(row.updated, 1);
    EXPECT_EQ(row.beam_cycle_row, 1);
    EXPECT_EQ(row.beam_tracked, 1);
    EXPECT_NEAR(row.time_s, t0_ms / 1000.0 + t, 1e-3);
    EXPECT_LT(std::hypot(row.x - target.x(t), row.y - target.y(t)), 10.0);
    EXPECT_EQ(host.deletedCount, 0);

    beam = host.beam_ctrl();
    EXPECT_EQ(host.rowCount, 1) << "no second grant";
  }
  const Track last = host.row(0);
  EXPECT_NEAR(last.speed, std::hypot(target.vx, target.vy), 1.0);

  // Five dwells without a usable plot: empty, or only clutter 2 km away, which the gate
  // refuses. Each coasts the track by 0.33 s; the fifth removes it and reports its id.
  for (int miss = 1; miss <= 5; ++miss) {
    SCOPED_TRACE(testing::Message() << "miss " << miss);
    t += 0.33;
    ASSERT_EQ(beam.valid, 1);
    std::vector<DataRev> clutter;
    if (miss % 2 == 0) clutter.push_back(target.report(t, t0_ms, 2000));
    host.send(clutter, 1, 0, id);
    ASSERT_EQ(host.rowCount, 1) << "the track still reports the dwell that removes it";
    EXPECT_EQ(host.row(0).updated, 0);
    EXPECT_NEAR(host.row(0).time_s, last.time_s + 0.33 * miss, 1e-3);
    if (miss < 5) {
      EXPECT_EQ(host.deletedCount, 0);
    } else {
      ASSERT_EQ(host.deletedCount, 1);
      EXPECT_EQ(host.deleted[0], id);
    }
    beam = host.beam_ctrl();
  }
  EXPECT_EQ(beam.valid, 0) << "the beam is released once its track is gone";
  EXPECT_EQ(host.beam_ctrl().valid, 0);
}

}  // namespace
