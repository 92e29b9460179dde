/*
 * Checks the chi-square tail and quantile functions against stored high-precision values and, for
 * two degrees of freedom, against the closed form exp(-x/2). Both tests walk a table of cases with
 * even and odd degrees of freedom, because the tail is summed by a different formula for each, and
 * then try inputs at or outside the edge of the domain.
 */
#include "estimation/chi_square.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

// Reference values from the regularised incomplete gamma function in 40-digit arithmetic.
TEST(ChiSquare, UpperTailAgainstHighPrecisionValues) {
  struct Case {
    int k;
    double x, tail;
  };
  const Case cases[] = {
      {1, 3.0, 0.083264516663550402},      {4, 13.0, 0.011275793947331793},
      {7, 2.0, 0.95984036873010156},       {8, 20.0, 0.010336050675925718},
      {25, 80.0, 1.1410611727198782e-7},   {26, 1.0, 0.99999999999998767},
      {3, 600.0, 1.0078435921645642e-129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " x " << c.x);
    // The tolerance scales with the expected tail, so the 1e-129 case must be right to about 14
    // digits; a fixed 1e-14 would accept 0 there.
    EXPECT_NEAR(chi_square_upper_tail(c.x, c.k), c.tail, 1e-14 * c.tail);
  }
  // Two degrees of freedom: the exponential distribution of mean 2.
  for (double x : {0.1, 1.0, 9.21, 50.0})
    EXPECT_NEAR(chi_square_upper_tail(x, 2), std::exp(-x / 2), 1e-16);
  EXPECT_EQ(chi_square_upper_tail(0.0, 5), 1.0);
  EXPECT_EQ(chi_square_upper_tail(-1.0, 5), 1.0);
  // Half of 1e300 is far beyond the cut-off of 700, so the result is exactly 0, with no sum
  // evaluated.
  EXPECT_EQ(chi_square_upper_tail(1e300, 26), 0.0);
  EXPECT_TRUE(std::isnan(chi_square_upper_tail(std::numeric_limits<double>::quiet_NaN(), 3)));
}

TEST(ChiSquare, QuantileAgainstHighPrecisionValues) {
  struct Case {
    int k;
    double p, x;
  };
  const Case cases[] = {
      {1, 0.99, 6.6348966010212151},  {3, 0.99, 11.344866730144372},  {4, 0.99, 13.276704135987625},
      {5, 0.95, 11.070497693516354},  {8, 0.999, 26.124481558376141}, {12, 0.5, 11.34032237742414},
      {13, 0.01, 4.1069154715044039}, {26, 0.9999, 61.6572612770856},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " p " << c.p);
    EXPECT_NEAR(chi_square_quantile(c.p, c.k), c.x, 1e-13 * c.x);
  }
  // For two degrees of freedom exp(-x/2) = 0.01 solves to x = -2 ln 0.01, about 9.21.
  EXPECT_NEAR(chi_square_quantile(0.99, 2), -2 * std::log(0.01), 1e-13);
  // The valid range is open: 0 and 1 themselves are refused, and NaN fails the range comparison as
  // well.
  for (double p : {0.0, 1.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(std::isnan(chi_square_quantile(p, 4))) << p;
  }
}

}  // namespace
}  // namespace velmora
