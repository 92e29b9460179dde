#include "search/search_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "processor/conversions.h"

namespace velmora {
namespace {

TEST(SearchGate, MotionTestRows) {
  struct Case {
    double s, d;
    bool pass;
  };
  const Case cases[] = {
      {0, 300, true},        {99.9, 300.1, false},  // slow: 300 m
      {-50, 300, true},      {-50, 301, false},     // a plot older than the track
      {100, 300, true},      {100, 300.1, false},   // ratio rule from s = 100 ...
      {200, 600, true},      {200, 600.5, false},   // 50 m/s for 4 s
      {300, 900, true},      {300, 900.1, false},   // ... up to s = 300
      {300.001, 1200, true}, {300.001, 1200.1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "s=" << c.s << " d=" << c.d);
    EXPECT_EQ(motion_test(c.s, c.d), c.pass);
  }
}

TEST(SearchGate, ElevationWithinFiveDegreesPasses) {
  // The plot elevation e whose difference to a level track converts to exactly 5 degrees.
  double e = 5 * pi / 180;
  while (e * 180 / pi > 5.0) e = std::nextafter(e, 0.0);
  while (e * 180 / pi < 5.0) e = std::nextafter(e, 1.0);
  ASSERT_EQ(e * 180 / pi, 5.0);
  const double r = 10000;
  const double h = std::sin(e) * r;
  ASSERT_EQ(std::asin(h / r), e);
  EXPECT_TRUE(elevation_test(0, 9000, h, r, 5.0));
  EXPECT_FALSE(elevation_test(0, 9000, std::sin(std::nextafter(e, 1.0) * 1.0001) * r, r, 5.0));
  EXPECT_TRUE(elevation_test(std::tan(0.1) * 9000, 9000, std::sin(0.1) * r, r, 5.0));
  EXPECT_FALSE(elevation_test(0, 9000, r * 1.01, r, 5.0));  // higher than its range: no elevation
  EXPECT_FALSE(elevation_test(0, 9000, 0, 0, 5.0));
}

TEST(SearchGate, HorizontalDistanceTakesTheShorterWayRound) {
  // Track just below the x axis (atan2 near -0.01), plot just above 2pi - 0.01 ... and across.
  const double rho = 10000;
  const double x = rho * std::cos(-0.01), y = rho * std::sin(-0.01);
  EXPECT_NEAR(horizontal_distance(x, y, rho, two_pi - 0.02), 2 * rho * std::sin(0.005), 1e-6);
  EXPECT_NEAR(horizontal_distance(x, y, rho, 0.01), 2 * rho * std::sin(0.01), 1e-6);
  const double xu = rho * std::cos(0.01), yu = rho * std::sin(0.01);
  EXPECT_NEAR(horizontal_distance(xu, yu, rho, two_pi - 0.01), 2 * rho * std::sin(0.01), 1e-6);
  EXPECT_NEAR(horizontal_distance(3000, 0, 4000, pi / 2), 5000, 1e-3);  // pi is single precision
  // On the track's own bearing the law of cosines can round below zero; the distance is 0.
  const double r = 16913.981537588887, on_bearing = 16913.98153949862;
  ASSERT_LT(r * r + on_bearing * on_bearing - 2 * on_bearing * r, 0);
  EXPECT_NEAR(horizontal_distance(on_bearing, 0, r, 0), 0, 1e-3);
}

TEST(SearchGate, ModelThreeCountsFromOneKilometre) {
  const double only_model3[max_model_count] = {3, 3, 2.9};
  const double model2[max_model_count] = {3, -2.9, 40};
  const double no_noise[profile_model_noises] = {};
  for (const MotionModels& models : {MotionModels{}, motion_models(1, no_noise)}) {
    EXPECT_TRUE(model_test(1000, only_model3, models, 9.0));
    EXPECT_FALSE(model_test(999.999, only_model3, models, 9.0));
    EXPECT_TRUE(model_test(999.999, model2, models, 9.0));
    const double none[max_model_count] = {3, 3, 3};
    EXPECT_FALSE(model_test(5000, none, models, 9.0));
  }
}

}  // namespace
}  // namespace velmora
