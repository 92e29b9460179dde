#include "search/search_gate.h"

#include <cmath>

#include "estimation/imm.h"
#include "processor/conversions.h"

namespace velmora {

bool elevation_test(double track_height,
                    double ground_range,
                    double plot_height,
                    double plot_range,
                    double limit_deg) {
  const double track_elevation = std::atan2(track_height, ground_range);  // [rad]
  const double plot_elevation = std::asin(plot_height / plot_range);      // [rad]
  // Written so that a NaN difference fails.
  return std::fabs(track_elevation - plot_elevation) * 180 / pi <= limit_deg;
}

double horizontal_distance(double x, double y, double plot_range, double plot_azimuth) {
  const double rho = std::sqrt(x * x + y * y);
  // atan2 in (-pi, pi] against a plot azimuth in [0, 2pi): the difference is folded once.
  double delta = std::fabs(std::atan2(y, x) - plot_azimuth);
  if (delta > pi) delta = two_pi - delta;
  // For a plot on the track's own bearing the three terms nearly cancel, and rounding can leave
  // a tiny negative radicand: that is a distance of zero, not a NaN that fails every test.
  const double d2 = plot_range * plot_range + rho * rho - 2 * rho * plot_range * std::cos(delta);
  return std::sqrt(d2 < 0 ? 0.0 : d2);  // a NaN radicand stays NaN
}

bool motion_test(double s, double d) {
  if (s < 100) return d <= 300;
  if (s <= 300) return d / s <= 3;
  return d <= motion_test_reach_m;
}

double motion_test_reach_m_at(double rho) { return motion_test_reach_m + 50 + 1e-3 * (rho + 1e4); }

bool model_test(double ground_range,
                const double g[max_model_count],
                const MotionModels& models,
                double limit_squared) {
  const bool near = ground_range < 1000;
  for (int j = 0; j < models.count(); ++j) {
    if ((models[j].near_radar || !near) && g[j] * g[j] < limit_squared) return true;
  }
  return false;
}

}  // namespace velmora
