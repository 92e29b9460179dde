/*
 * Checks the simulated radar's geometry, velocity folding, beam timing, trajectories and report
 * packing against values worked out by hand or in closed form. The trajectory and beam tests fill
 * a target description directly in code, build a path from it and query that path at chosen times,
 * so the scenario parser and its limits play no part. The report test packs an origin and reads it
 * back, which ties the writer and reader to one byte layout. Tolerances are tight where the model
 * is exact and wider where interpolation adds an error.
 */
#include "sim/radar_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora_sim {
namespace {

constexpr double pi = 3.14159265358979323846;

TEST(RadarModel, MeasuresSlantRangeAzimuthElevationAndClosingSpeed) {
  struct Case {
    const char* what;
    TruthState s;
    double range, azimuth, elevation, radial_velocity;
  };
  // In the first case the position and velocity have the dot product 3000 * -60 + 4000 * -80 =
  // -500000; divided by the range 5000 and negated it gives +100, since closing is positive. In
  // the third, atan2 gives -90 degrees, which measure() lifts to 270, and the ground distance
  // equals the height, hence 45 degrees.
  const Case cases[] = {
      {"3-4-5 triangle flying at the radar",
       {3000, 4000, 0, -60, -80, 0},
       5000,
       std::atan2(4, 3) * 180 / pi,
       0,
       100},
      {"flying away along x", {1000, 0, 0, 50, 0, 0}, 1000, 0, 0, -50},
      {"below the x axis wraps to 270 and descends",
       {0, -1000, 1000, 0, 0, -10},
       std::sqrt(2e6),
       270,
       45,
       10 / std::sqrt(2.0)},
      {"crossing: no radial velocity", {-2000, 0, 0, 0, 300, 0}, 2000, 180, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Measurement m = measure(c.s);
    EXPECT_NEAR(m.range, c.range, 1e-9);
    EXPECT_NEAR(m.azimuth, c.azimuth, 1e-9);
    EXPECT_NEAR(m.elevation, c.elevation, 1e-9);
    EXPECT_NEAR(m.radial_velocity, c.radial_velocity, 1e-9);
  }
}

TEST(RadarModel, FoldsRadialVelocityIntoTheBlindSpeedOfTheWaveform) {
  // The carrier in GHz times the PRT in microseconds: 16.8 * 100 = 1680, and code 10 adds 0.2 GHz,
  // giving 17.0 * 100 = 1700.
  EXPECT_DOUBLE_EQ(blind_speed(100, 0), 150000.0 / 1680.0);
  EXPECT_DOUBLE_EQ(blind_speed(100, 10), 150000.0 / 1700.0);
  EXPECT_DOUBLE_EQ(blind_speed(133, 40), 150000.0 / (17.6 * 133));
  const double v = blind_speed(100, 0);
  struct Case {
    double in, out;
  };
  // With v about 89.29, 100 folds once to 10.71 and 450 five times to 3.57. The two half-interval
  // cases fix the closed end: +v/2 moves to -v/2 while -v/2 stays put.
  const Case cases[] = {{0, 0},          {30, 30},         {100, 100 - v},
                        {-100, v - 100}, {3 * v + 1, 1},   {-3 * v - 1, -1},
                        {v / 2, -v / 2}, {-v / 2, -v / 2}, {450, 450 - 5 * v}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const double f = fold_velocity(c.in, v);
    EXPECT_NEAR(f, c.out, 1e-9);
    EXPECT_GE(f, -v / 2);
    EXPECT_LT(f, v / 2);
  }
}

TEST(RadarModel, BeamCrossesATargetInTheBatchOfItsSector) {
  RadarSpec radar;
  radar.revisit_period = 1.6;  // 16 batches of 0.1 s, 22.5 degrees each
  TargetSpec target;
  target.end_time = 10;
  target.x = 10000 * std::cos(50 * pi / 180);
  target.y = 10000 * std::sin(50 * pi / 180);
  // The path integration raises any lower speed to 1 m/s, so this is the slowest target it flies
  // as given.
  target.speed = 1;  // slowly outbound along its own azimuth line
  target.course = 50;
  const Trajectory still(target);
  double tc = -1;
  // The beam turns from 22.5 to 45 degrees here, so the target at 50 is still ahead at both ends.
  // The next batch, 45 to 67.5 degrees, holds the crossing, and in the one after it the beam
  // starts already past the target.
  EXPECT_FALSE(beam_crossing(radar, still, 0.1, 0.2, &tc));
  ASSERT_TRUE(beam_crossing(radar, still, 0.2, 0.3, &tc));
  EXPECT_NEAR(tc, 50.0 / 360.0 * 1.6, 1e-9);
  EXPECT_FALSE(beam_crossing(radar, still, 0.3, 0.4, &tc));
  ASSERT_TRUE(beam_crossing(radar, still, 1.8, 1.9, &tc)) << "the next turn";
  EXPECT_NEAR(tc, 1.6 + 50.0 / 360.0 * 1.6, 1e-9);

  // A fast crossing target close in moves its azimuth during the sweep: the report time is when
  // the beam is on the target, not when it was on the target's earlier position.
  target.x = 2000;
  target.y = 0;
  target.speed = 600;
  target.course = 90;
  const Trajectory fast(target);
  TruthState s;
  ASSERT_TRUE(fast.state_at(1.7, &s));
  // At 1.7 s the target is at y = 1020, azimuth about 27.0, and the beam at 22.5 turns 225 degrees
  // per second, so this estimate is about 1.7201 s. The target moves on at about 13.6 degrees per
  // second meanwhile, which delays the true crossing by some 1.3 ms.
  const double naive = 1.7 + (measure(s).azimuth - 22.5) / 225.0;  // the batch-start position
  ASSERT_TRUE(beam_crossing(radar, fast, 1.7, 1.8, &tc));
  ASSERT_TRUE(fast.state_at(tc, &s));
  EXPECT_NEAR(measure(s).azimuth, antenna_azimuth(radar, tc), 1e-6);
  EXPECT_GT(tc, naive + 1e-3);
}

TEST(RadarModel, TrajectoryFliesCoordinatedTurnsAccelerationsAndClimbs) {
  TargetSpec target;
  target.end_time = 30;
  target.speed = 200;
  target.z = 1000;
  Leg turn;
  turn.duration = 10;
  turn.turn_g = 6;
  Leg dash;
  dash.duration = 5;
  dash.accel = 10;
  dash.climb_rate = 50;
  target.legs = {turn, dash};
  const Trajectory path(target);

  // Inside the 6 g turn: a circle of radius v^2 / a to the left, at constant speed.
  const double a = 6 * gravity, radius = 200.0 * 200.0 / a, omega = a / 200.0;
  TruthState s;
  // 3.33 s falls between two 50 ms samples, so the linear interpolation is tested too, not just
  // stored points.
  for (double t : {1.0, 3.33, 7.5}) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(path.state_at(t, &s));
    EXPECT_NEAR(s.x, radius * std::sin(omega * t), 0.05);
    EXPECT_NEAR(s.y, radius * (1 - std::cos(omega * t)), 0.05);
    EXPECT_NEAR(std::hypot(s.vx, s.vy), 200.0, 0.01);  // chord of the 50 ms samples
  }
  // 15 s is the end of the dash. A boundary time belongs to the leg that follows, here the level
  // one appended after the last, so the height has its full gain while the climb rate is already
  // 0.
  ASSERT_TRUE(path.state_at(15, &s));
  EXPECT_NEAR(std::hypot(s.vx, s.vy), 250.0, 1e-6) << "10 m/s^2 for 5 s";
  EXPECT_NEAR(s.z, 1250.0, 1e-6) << "50 m/s for 5 s";
  EXPECT_DOUBLE_EQ(s.vz, 0.0) << "level after the last leg";
  EXPECT_FALSE(path.state_at(30.5, &s));
}

TEST(RadarModel, SampledTrajectoryIsReadByCubicHermiteInterpolation) {
  // Constant acceleration is a quadratic: the cubic through both ends' positions and
  // velocities is that quadratic exactly, for samples at uneven times. A circle sampled every
  // 4 s (a standard-rate turn) is followed to within its fourth-order term.
  const double ax = 1.5, ay = -0.8, v0x = 120, v0y = 60;
  TargetSpec quad;
  for (double t : {10.0, 13.0, 18.5, 22.0}) {
    const double u = t - 10;
    quad.trajectory.push_back({t, 5000 + v0x * u + ax * u * u / 2, -3000 + v0y * u + ay * u * u / 2,
                               2000 + 5 * u, v0x + ax * u, v0y + ay * u, 5});
  }
  quad.start_time = 10;
  quad.end_time = 22;
  const Trajectory qpath(quad);
  TruthState s;
  // 13.0 lies on an inner sample, where two intervals meet, and 22.0 on the last one, where the
  // interval search runs off the end and has to be clamped back.
  for (double t : {10.0, 11.2, 13.0, 17.9, 21.99, 22.0}) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(qpath.state_at(t, &s));
    const double u = t - 10;
    EXPECT_NEAR(s.x, 5000 + v0x * u + ax * u * u / 2, 1e-9);
    EXPECT_NEAR(s.y, -3000 + v0y * u + ay * u * u / 2, 1e-9);
    EXPECT_NEAR(s.z, 2000 + 5 * u, 1e-9);
    EXPECT_NEAR(s.vx, v0x + ax * u, 1e-9);
    EXPECT_NEAR(s.vy, v0y + ay * u, 1e-9);
    EXPECT_NEAR(s.vz, 5, 1e-9);
  }
  EXPECT_FALSE(qpath.state_at(9.99, &s));
  EXPECT_FALSE(qpath.state_at(22.01, &s));

  const double omega = 3 * pi / 180, v = 200, radius = v / omega;
  TargetSpec turn;
  // 31 samples at 12 degrees of turn apiece cover one full circle in 120 s.
  for (int k = 0; k <= 30; ++k) {
    const double t = 4.0 * k, a = omega * t;
    turn.trajectory.push_back({t, radius * std::sin(a), radius * (1 - std::cos(a)), 3000,
                               v * std::cos(a), v * std::sin(a), 0});
  }
  turn.end_time = 120;
  const Trajectory tpath(turn);
  // 2.0 and 118.0 are interval midpoints, farthest from the samples that pin the curve.
  for (double t : {1.0, 2.0, 57.3, 118.0}) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(tpath.state_at(t, &s));
    // Error bound of the cubic: (omega h)^4 / 384 of the radius, 0.06 m; speed to 0.1 m/s.
    EXPECT_NEAR(s.x, radius * std::sin(omega * t), 0.1);
    EXPECT_NEAR(s.y, radius * (1 - std::cos(omega * t)), 0.1);
    EXPECT_NEAR(std::hypot(s.vx, s.vy), v, 0.1);
  }
}

TEST(RadarModel, ReportCarriesTheMeasurementAndTheTruthIdInThePassthrough) {
  Measurement m;
  m.range = 5000;
  m.azimuth = 53.25;
  m.elevation = 2.5;
  m.radial_velocity = -12.5;
  const DataRev r = make_report(m, 17.5, 123456, 117, 20, {7, 4242});
  EXPECT_FLOAT_EQ(r.range, 5000);
  EXPECT_FLOAT_EQ(r.azimuth, 53.25);
  EXPECT_FLOAT_EQ(r.elevation, 2.5);
  EXPECT_FLOAT_EQ(r.radial_velocity, -12.5);
  EXPECT_FLOAT_EQ(r.amplitude, 17.5);
  EXPECT_EQ(r.time_ms, 123456);
  EXPECT_EQ(r.prt, 117);
  EXPECT_EQ(r.freq_code, 20);
  // No argument sets this field; it is 0 because make_report clears the whole record first.
  EXPECT_EQ(r.report_type, 0);
  const PlotOrigin o = read_origin(r.passthrough);
  EXPECT_EQ(o.truth_id, 7);
  EXPECT_EQ(o.serial, 4242);

  m.azimuth = 359.99999999;  // rounds to 360 in single precision
  EXPECT_EQ(make_report(m, 1, 0, 100, 0, {}).azimuth, 0.0f);
}

TEST(RadarModel, AmplitudeFallsWithTheFourthPowerOfRange) {
  RadarSpec radar;
  EXPECT_DOUBLE_EQ(echo_amplitude(radar, radar.reference_range, 1), radar.reference_snr);
  // Doubling the range costs 40 * log10(2) = 12.04 dB.
  EXPECT_NEAR(echo_amplitude(radar, 2 * radar.reference_range, 1), radar.reference_snr - 12.04,
              0.01);
  EXPECT_NEAR(echo_amplitude(radar, radar.reference_range, 10), radar.reference_snr + 10, 1e-9);
}

}  // namespace
}  // namespace velmora_sim
