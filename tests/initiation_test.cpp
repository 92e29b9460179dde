// Track initiation seen from the host: search reports of an approaching aircraft become one new
// track once its candidate chain holds confirm_plot_count plots; stationary clutter never does.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/test_host.h"

namespace {

using velmora_test::make_report;
using velmora_test::TestHost;

constexpr double deg = 3.14159265358979323846 / 180;
constexpr int scan_ms = 4000;
constexpr float host_prt = -7.0f;  // a sentinel the host leaves in every row

RadarPara host_params() {
  RadarPara p = velmora_test::zero_params();
  p.work_mode = 1;
  p.init_speed_min = 50;
  p.init_speed_max = 400;
  p.confirm_plot_count = 4;
  p.revisit_period[0] = 4;
  p.revisit_period[1] = 4;
  p.revisit_period[2] = 4;
  p.q_model1 = 1;
  p.q_model2_fast = p.q_model2_slow = 5;
  p.q_model3_fast = p.q_model3_slow = 20;
  return p;
}

// An aircraft at 3000 m height, 220 m/s, turning gently (0.5 degree per scan) towards the radar.
DataRev aircraft_report(int scan) {
  double x = 28000, y = 21000, heading = 200 * deg;
  for (int k = 0; k < scan; ++k) {
    x += 220 * 4 * std::cos(heading);
    y += 220 * 4 * std::sin(heading);
    heading += 0.5 * deg;
  }
  const double ground = std::hypot(x, y), height = 3000;
  const double range = std::hypot(ground, height);
  const double closing = -(x * 220 * std::cos(heading) + y * 220 * std::sin(heading)) / range;
  double azimuth = std::atan2(y, x) / deg;
  if (azimuth < 0) azimuth += 360;
  DataRev r = make_report(static_cast<float>(range), static_cast<float>(azimuth),
                          static_cast<float>(std::asin(height / range) / deg),
                          static_cast<float>(closing), scan * scan_ms + 150);
  r.attribute3 = 42;
  r.passthrough[0] = static_cast<unsigned char>(scan + 1);
  return r;
}

// A fixed echo (a mast): same place every scan, a little Doppler noise.
DataRev clutter_report(int scan) {
  return make_report(15000, 123.4f, 0.5f, 0.8f, scan * scan_ms + 900);
}

// One scan as the host delivers it: the reports in a search batch, an empty batch that releases
// them from the merger's hold-back, and the batch whose counter asks for the search cycle.
void scan(TestHost& host, int k, std::vector<DataRev> reports) {
  for (int r = 0; r < TestHost::capacity; ++r) {
    for (Track& e : host.rows[r]) e.prt = host_prt;
  }
  EXPECT_EQ(host.search(std::move(reports), 16 * k + 1), 2);
  EXPECT_EQ(host.search({}, 16 * k + 2), 2);
  EXPECT_EQ(host.search({}, 16 * (k + 1)), 1);
}

TEST(Initiation, AircraftBecomesOneTrackWhenItsChainIsLongEnough) {
  TestHost host(host_params());
  std::vector<DataRev> sent;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    sent.push_back(aircraft_report(k));
    scan(host, k, {aircraft_report(k), clutter_report(k)});
    EXPECT_EQ(host.rowCount, 0);
  }
  sent.push_back(aircraft_report(3));
  scan(host, 3, {clutter_report(3), aircraft_report(3)});
  ASSERT_EQ(host.rowCount, 1);
  EXPECT_EQ(host.deletedCount, 0);

  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    const Track& e = host.row(0, m);
    const DataRev& r = sent[m];
    EXPECT_EQ(e.track_id, 1);
    EXPECT_EQ(e.point_count, 4);
    EXPECT_EQ(e.updated, 1);
    EXPECT_EQ(e.beam_tracked, 0);
    EXPECT_EQ(e.beam_cycle_row, 0);
    EXPECT_EQ(e.meas_range, r.range);
    EXPECT_EQ(e.range, r.range);
    EXPECT_NEAR(e.azimuth, r.azimuth, 1e-4);
    EXPECT_NEAR(e.meas_elevation_deg, r.elevation, 1e-3);
    EXPECT_NEAR(e.height, 3000, 1);
    EXPECT_EQ(e.meas_radial_velocity, r.radial_velocity);
    EXPECT_FLOAT_EQ(e.time_s, r.time_ms / 1000.0f);
    EXPECT_NEAR(std::hypot(e.x, e.y), r.range, 1);  // positions are slant range projected
    EXPECT_EQ(e.attribute3, 42);
    EXPECT_EQ(e.passthrough[0], m + 1);
    EXPECT_EQ(e.prt, host_prt);
  }
  // The seed has no velocity yet; later elements carry the two-plot velocity.
  EXPECT_EQ(host.row(0, 0).vx, 0.0f);
  EXPECT_EQ(host.row(0, 0).vy, 0.0f);
  EXPECT_EQ(host.row(0, 0).speed, 0.0f);
  EXPECT_EQ(host.row(0, 0).course, 0.0f);
  for (int m = 1; m < 4; ++m) {
    SCOPED_TRACE(m);
    EXPECT_NEAR(host.row(0, m).speed, 220, 3);
    EXPECT_NEAR(host.row(0, m).course, 200 + 0.5 * (m - 1), 1);
  }
  EXPECT_EQ(host.row(0, 4).prt, host_prt);  // elements past the chain are left alone
  EXPECT_EQ(host.row(0, 4).track_id, 0);

  // From now on the search cycle follows the aircraft; the clutter still starts nothing.
  for (int k = 4; k < 8; ++k) {
    SCOPED_TRACE(k);
    scan(host, k, {aircraft_report(k), clutter_report(k)});
    ASSERT_EQ(host.rowCount, 1);
    EXPECT_EQ(host.row(0).track_id, 1);
    EXPECT_EQ(host.row(0).point_count, 1);
  }
}

}  // namespace
