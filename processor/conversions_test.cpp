#include "processor/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

TEST(PolarFromXy, WrapsNegativeAzimuthWithTheLibraryTwoPi) {
  struct Case {
    double x, y, range, azimuth;
  };
  const Case cases[] = {
      {1000, 0, 1000, 0},                     // exactly 0 stays 0
      {0, 1000, 1000, std::atan2(1.0, 0.0)},  // pi/2 from atan2
      {0, -1000, 1000, 4.712388678393092},    // -pi/2 + 6.283185005187988, not 3pi/2
      {-1000, 0, 1000, 3.141592653589793},    // atan2 gives the true pi: not wrapped
      {0, 0, 0, 0},                           // the radar's own position
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x=" << c.x << " y=" << c.y);
    double range = -1, azimuth = -1;
    polar_from_xy(c.x, c.y, range, azimuth);
    EXPECT_EQ(range, c.range);
    EXPECT_EQ(azimuth, c.azimuth);
    EXPECT_GE(azimuth, 0);
    EXPECT_LT(azimuth, two_pi);
  }
}

TEST(PolarFromXy, TruePiReadsSlightlyAbove180DegreesWithTheLibraryPi) {
  double range, azimuth;
  polar_from_xy(-1000, 0, range, azimuth);
  EXPECT_NEAR(deg_from_rad(azimuth), 180.0000086, 1e-7);
  EXPECT_GT(deg_from_rad(azimuth), 180);
}

TEST(XyFromPolar, InvertsPolarFromXy) {
  // Below the x axis atan2 answers with the true 2*pi subtracted and the library adds its own
  // single-precision 2*pi back: the round trip lands 3e-7 rad short there.
  const double true_two_pi = 2 * std::acos(-1.0);
  for (double azimuth : {0.0, 0.3, 2.0, 3.5, 6.0}) {
    SCOPED_TRACE(azimuth);
    double x, y, range, back;
    xy_from_polar(12345.0, azimuth, x, y);
    polar_from_xy(x, y, range, back);
    const double expected = azimuth > std::acos(-1.0) ? azimuth - true_two_pi + two_pi : azimuth;
    EXPECT_NEAR(range, 12345.0, 1e-9);
    EXPECT_NEAR(back, expected, 1e-12);
  }
}

TEST(BlindSpeed, FollowsTheCarrierAndPrtAndIsInfiniteForZeroPrt) {
  EXPECT_EQ(blind_speed(100, 0), 150000 / ((0 * 0.02 + 16.8) * 100));
  EXPECT_NEAR(blind_speed(100, 0), 89.2857142857, 1e-9);
  EXPECT_EQ(blind_speed(100, 10), 150000 / ((10 * 0.02 + 16.8) * 100));
  EXPECT_NEAR(blind_speed(100, 10), 150000.0 / 1700, 1e-12);
  EXPECT_EQ(blind_speed(0, 0), std::numeric_limits<double>::infinity());
}

TEST(AngleConstants, AreTheWidenedSinglePrecisionValues) {
  EXPECT_EQ(pi, static_cast<double>(3.1415925f));
  EXPECT_EQ(two_pi, static_cast<double>(6.283185f));
  EXPECT_EQ(rad_from_deg(180), pi);
  EXPECT_EQ(deg_from_rad(pi), 180);
}

}  // namespace
}  // namespace velmora
