#include "processor/conversions.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace velmora {

void polar_from_xy(double x, double y, double& range, double& azimuth) {
  range = std::sqrt(x * x + y * y);
  azimuth = std::atan2(y, x);
  if (azimuth < 0) azimuth += two_pi;
}

void xy_from_polar(double range, double azimuth, double& x, double& y) {
  x = std::cos(azimuth) * range;
  y = std::sin(azimuth) * range;
}

double ground_range_of(double slant_range, double height) {
  const double d = slant_range * slant_range - height * height;
  return d > 0 ? std::sqrt(d) : (d <= 0 ? 0.0 : d);
}

float to_single(double value) {
  // Above FLT_MAX the nearest floats are FLT_MAX and infinity; the midpoint between them is
  // FLT_MAX plus half its ulp (2^103), and a tie goes to infinity (the even neighbour).
  constexpr double largest = FLT_MAX;
  constexpr double to_infinity = largest + 10141204801825835211973625643008.0;  // + 2^103
  constexpr float infinity = std::numeric_limits<float>::infinity();
  if (value > largest) return value >= to_infinity ? infinity : FLT_MAX;
  if (value < -largest) return value <= -to_infinity ? -infinity : -FLT_MAX;
  return static_cast<float>(value);  // in range, or NaN
}

double blind_speed(double prt, double freq_code) {
  return 150000 / ((freq_code * 0.02 + 16.8) * prt);
}

}  // namespace velmora
