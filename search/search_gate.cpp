#include "search/search_gate.h"

#include <Eigen/Cholesky>
#include <cmath>
#include <limits>

#include "estimation/gate.h"
#include "estimation/imm.h"
#include "estimation/measurement_noise.h"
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

bool model_test(double ground_range, const double g[model_count], double limit_squared) {
  const bool low_models = g[0] * g[0] < limit_squared || g[1] * g[1] < limit_squared;
  if (ground_range < 1000) return low_models;
  return low_models || g[2] * g[2] < limit_squared;
}

// Why the bound holds: gate_reach_m (estimation/gate.cpp) bounds the distance for one model's
// prediction. Over a step T in [0, dt_max] the position row of F is (1, T, c) with
// 0 <= c <= T^2 / 2, so the predicted position moves at most |v| T + |a| T^2 / 2 and, as
// |P_kl| <= sqrt(P_kk P_ll), its variance is at most (sigma_x + T sigma_v + T^2 / 2 sigma_a)^2,
// plus the Singer noise, which never exceeds the white-acceleration limit s T^5 / 20. Each model's
// reach is taken from the combined position, its offset from the model's added.
ModelGateReach::ModelGateReach(const TrackRecord& track,
                               double speed,
                               const RadarPara& params,
                               const MeasurementNoise& noise,
                               double limit) {
  limit_ = limit;
  range_variance_ = noise.range_variance;
  azimuth_variance_ = noise.azimuth_variance;
  usable_ = limit_ > 0 && range_variance_ >= 0 && azimuth_variance_ >= 0;
  double s[model_count];
  noise_intensities(ModelVariant::search, speed, params, s);
  const double x0 = track.state[X], y0 = track.state[Y];
  for (int j = 0; j < model_count && usable_; ++j) {
    const double* x = track.model_state[j];
    const Eigen::Map<const state_covariance> P = covariance_map(track.model_covariance[j]);
    Model& m = models_[j];
    m.intensity = s[j];
    m.speed = std::fabs(x[VX]) + std::fabs(x[VY]);
    m.acceleration = std::fabs(x[AX]) + std::fabs(x[AY]);
    m.sigma_x[0] = std::sqrt(P(X, X));
    m.sigma_x[1] = std::sqrt(P(VX, VX));
    m.sigma_x[2] = std::sqrt(P(AX, AX));
    m.sigma_y[0] = std::sqrt(P(Y, Y));
    m.sigma_y[1] = std::sqrt(P(VY, VY));
    m.sigma_y[2] = std::sqrt(P(AY, AY));
    m.range = std::sqrt(x[X] * x[X] + x[Y] * x[Y]);
    m.offset = std::fabs(x[X] - x0) + std::fabs(x[Y] - y0);
    usable_ = s[j] >= 0 && Eigen::LLT<state_covariance>(P).info() == Eigen::Success;
  }
}

double ModelGateReach::reach_m(double dt_max) const {
  constexpr double none = std::numeric_limits<double>::infinity();
  if (!usable_ || !(dt_max >= 0 && dt_max < 3600)) return none;
  const double T = dt_max, T2 = T * T;
  const double L = limit_;
  double reach = 0;
  for (const Model& m : models_) {
    const double move = m.speed * T + m.acceleration * T2 / 2;
    const double q = m.intensity * T2 * T2 * T / 20;
    const double sx = m.sigma_x[0] + T * m.sigma_x[1] + T2 / 2 * m.sigma_x[2];
    const double sy = m.sigma_y[0] + T * m.sigma_y[1] + T2 / 2 * m.sigma_y[2];
    const double p = sx * sx + sy * sy + 2 * q;
    const double r =
        gate_reach_m(p, move, m.range, range_variance_, azimuth_variance_, L) + m.offset;
    if (!(r < none)) return none;
    if (r > reach) reach = r;
  }
  // Slack for the rounding of the bound's own arithmetic.
  return reach * (1 + 1e-9) + 1;
}

bool ModelGateReach::beyond_every_model(
    double px, double py, const TrackRecord& track, double dt, const ModelMatrices& m) const {
  // The Singer noise of a negative step need not be positive semidefinite.
  if (!usable_ || !(dt >= 0)) return false;
  Eigen::Matrix<double, 2, state_size> F_position;
  F_position.row(0) = m.F.row(X);
  F_position.row(1) = m.F.row(Y);
  for (int j = 0; j < model_count; ++j) {
    const Eigen::Map<const state_vector> x = state_map(track.model_state[j]);
    const Eigen::Map<const state_covariance> P = covariance_map(track.model_covariance[j]);
    const Eigen::Vector2d at = F_position * x;
    Eigen::Matrix2d P_position = F_position * P * F_position.transpose();
    P_position(0, 0) += m.Q[j](X, X);
    P_position(0, 1) += m.Q[j](X, Y);
    P_position(1, 0) += m.Q[j](Y, X);
    P_position(1, 1) += m.Q[j](Y, Y);
    if (!beyond_gate(px, py, at, P_position, range_variance_, azimuth_variance_, limit_)) {
      return false;
    }
  }
  return true;
}

}  // namespace velmora
