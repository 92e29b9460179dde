#include "processor/conversions.h"

#include <cmath>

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

double blind_speed(double prt, double freq_code) {
  return 150000 / ((freq_code * 0.02 + 16.8) * prt);
}

}  // namespace velmora
