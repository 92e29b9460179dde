#include "estimation/gate_reach.h"

#include <Eigen/Cholesky>
#include <cmath>
#include <limits>

#include "estimation/gate.h"

namespace velmora {

// Why the bound holds: gate_reach_m (estimation/gate.cpp) bounds the distance for one prediction.
// Over a step T the position row of F is (1, T, c) with 0 <= c <= T^2 / 2 (every model of the
// sets, position_noise_bounds; initiation's constant-velocity estimate has no acceleration and
// c = 0), so the predicted position moves at most |v| T + |a| T^2 / 2 and, as
// |P_kl| <= sqrt(P_kk P_ll), its variance is at most (sigma_x + T sigma_v + T^2 / 2 sigma_a)^2
// plus the process noise: each track model's bound of position_noise_bounds, and initiation's
// white acceleration adds q T^4 / 4. Each model's reach is taken from the combined position, its
// offset from the model's added.
TrackGateReach track_gate_reach(const TrackRecord& track,
                                double speed,
                                const RadarPara& params,
                                const MeasurementNoise& noise,
                                double limit,
                                const MotionModels& models) {
  TrackGateReach r;
  r.limit_ = limit;
  r.range_variance_ = noise.range_variance;
  r.azimuth_variance_ = noise.azimuth_variance;
  r.usable_ = limit > 0 && r.range_variance_ >= 0 && r.azimuth_variance_ >= 0;
  PositionNoiseBound bounds[max_model_count];
  position_noise_bounds(CycleKind::search, speed, params, models, bounds);
  r.count_ = models.count();
  const double x0 = track.state[X], y0 = track.state[Y];
  for (int j = 0; j < r.count_ && r.usable_; ++j) {
    const double* x = track.model_state[j];
    const Eigen::Map<const state_covariance> P = covariance_map(track.model_covariance[j]);
    PositionSpread& m = r.spreads_[j];
    m.noise[0] = bounds[j].t3;
    m.noise[2] = bounds[j].t5;
    m.speed = std::fabs(x[VX]) + std::fabs(x[VY]);
    m.acceleration = std::fabs(x[AX]) + std::fabs(x[AY]);
    m.sigma_x[0] = std::sqrt(P(X, X));
    m.sigma_x[1] = std::sqrt(P(VX, VX));
    m.sigma_x[2] = std::sqrt(P(AX, AX));
    m.sigma_y[0] = std::sqrt(P(Y, Y));
    m.sigma_y[1] = std::sqrt(P(VY, VY));
    m.sigma_y[2] = std::sqrt(P(AY, AY));
    if (bounds[j].crosses_axes) m.sigma_x[2] = m.sigma_y[2] = m.sigma_x[2] + m.sigma_y[2];
    m.range = std::sqrt(x[X] * x[X] + x[Y] * x[Y]);
    m.offset = std::fabs(x[X] - x0) + std::fabs(x[Y] - y0);
    r.usable_ = bounds[j].t3 >= 0 && bounds[j].t5 >= 0 &&
                Eigen::LLT<state_covariance>(P).info() == Eigen::Success;
  }
  return r;
}

ChainGateReach chain_gate_reach(const cv_state_vector& x,
                                const cv_state_covariance& P,
                                const MeasurementNoise& noise,
                                double limit) {
  ChainGateReach r;
  r.range_variance_ = noise.range_variance;
  r.azimuth_variance_ = noise.azimuth_variance;
  // The statistic is compared as g * g <= limit * limit.
  r.limit_ = std::fabs(limit);
  r.count_ = 1;
  PositionSpread& m = r.spreads_[0];
  m.noise[1] = initiation_acceleration_variance / 4;
  m.speed = std::fabs(x(CV_VX)) + std::fabs(x(CV_VY));
  m.sigma_x[0] = std::sqrt(P(CV_X, CV_X));
  m.sigma_x[1] = std::sqrt(P(CV_VX, CV_VX));
  m.sigma_y[0] = std::sqrt(P(CV_Y, CV_Y));
  m.sigma_y[1] = std::sqrt(P(CV_VY, CV_VY));
  m.range = std::sqrt(x(CV_X) * x(CV_X) + x(CV_Y) * x(CV_Y));
  // S = H P H^T + R is positive definite for a positive definite P and positive variances (the
  // rows of H are independent wherever the position is off the radar).
  r.usable_ = r.range_variance_ > 0 && r.azimuth_variance_ > 0 &&
              noise.radial_velocity_variance > 0 && noise.radial_velocity_inflation >= 0 &&
              r.limit_ < std::numeric_limits<double>::infinity() &&
              Eigen::LLT<cv_state_covariance>(P).info() == Eigen::Success;
  return r;
}

template <int Count>
double GateReach<Count>::reach_m(double T) const {
  constexpr double none = std::numeric_limits<double>::infinity();
  if (!usable_ || !(T >= 0 && T < 3600)) return none;
  const double T2 = T * T;
  double reach = 0;
  for (int j = 0; j < count_; ++j) {
    const PositionSpread& m = spreads_[j];
    const double move = m.speed * T + m.acceleration * T2 / 2;
    const double q = (m.noise[0] + (m.noise[1] + m.noise[2] * T) * T) * T2 * T;
    const double sx = m.sigma_x[0] + T * m.sigma_x[1] + T2 / 2 * m.sigma_x[2];
    const double sy = m.sigma_y[0] + T * m.sigma_y[1] + T2 / 2 * m.sigma_y[2];
    const double p = sx * sx + sy * sy + 2 * q;
    const double r =
        gate_reach_m(p, move, m.range, range_variance_, azimuth_variance_, limit_) + m.offset;
    if (!(r < none)) return none;
    if (r > reach) reach = r;
  }
  // Slack for the rounding of the bound's own arithmetic.
  return reach * (1 + 1e-9) + 1;
}

template class GateReach<max_model_count>;
template class GateReach<1>;

bool beyond_every_model(const TrackGateReach& reach,
                        double px,
                        double py,
                        const TrackRecord& track,
                        double dt,
                        const ModelMatrices& m) {
  // The Singer noise of a negative step need not be positive semidefinite.
  if (!reach.bounded() || !(dt >= 0)) return false;
  for (int j = 0; j < m.count; ++j) {
    Eigen::Matrix<double, 2, state_size> F_position;
    F_position.row(0) = m.F[j].row(X);
    F_position.row(1) = m.F[j].row(Y);
    const Eigen::Map<const state_vector> x = state_map(track.model_state[j]);
    const Eigen::Map<const state_covariance> P = covariance_map(track.model_covariance[j]);
    const Eigen::Vector2d at = F_position * x;
    Eigen::Matrix2d P_position = F_position * P * F_position.transpose();
    P_position(0, 0) += m.Q[j](X, X);
    P_position(0, 1) += m.Q[j](X, Y);
    P_position(1, 0) += m.Q[j](Y, X);
    P_position(1, 1) += m.Q[j](Y, Y);
    if (!beyond_gate(px, py, at, P_position, reach.range_variance(), reach.azimuth_variance(),
                     reach.limit())) {
      return false;
    }
  }
  return true;
}

}  // namespace velmora
