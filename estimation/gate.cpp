#include "estimation/gate.h"

#include <Eigen/Cholesky>
#include <Eigen/LU>
#include <cmath>
#include <limits>

#include "estimation/ekf.h"

namespace velmora {

namespace {

// nu^T S^-1 nu, S inverted by cofactors without a determinant test.
template <int M>
double normalised_innovation(const measurement_vector_t<M>& nu,
                             const measurement_covariance_t<M>& S) {
  return nu.transpose() * S.inverse() * nu;
}

}  // namespace

template <int M>
double model_gate_statistic(const state_covariance& F,
                            const state_covariance& Q,
                            const measurement_vector_t<M>& z,
                            const state_vector& x,
                            const state_covariance& P,
                            double prt,
                            double freq_code,
                            const MeasurementNoise& noise,
                            double rv_projection) {
  return prediction_statistic(
      predict_to_plot<M>(F, Q, x, P, z, prt, freq_code, noise, rv_projection));
}

template <int M>
double prediction_statistic(const ModelPrediction<M>& p) {
  return normalised_innovation<M>(p.in.y, p.in.S);
}

CvPrediction cv_predict(const cv_state_vector& x, const cv_state_covariance& P, double dt) {
  const double T = dt;
  cv_state_covariance F = cv_state_covariance::Identity();
  F(CV_X, CV_VX) = T;
  F(CV_Y, CV_VY) = T;
  // G: how a constant acceleration over the step enters position and velocity.
  Eigen::Matrix<double, 4, 2> G = Eigen::Matrix<double, 4, 2>::Zero();
  G(CV_X, 0) = T * T / 2;
  G(CV_VX, 0) = T;
  G(CV_Y, 1) = T * T / 2;
  G(CV_VY, 1) = T;
  // Qa: the acceleration noise on each axis [m^2/s^4].
  Eigen::Matrix2d Qa = Eigen::Matrix2d::Zero();
  Qa(0, 0) = initiation_acceleration_variance;
  Qa(1, 1) = initiation_acceleration_variance;
  return {F * x, F * P * F.transpose() + G * Qa * G.transpose()};
}

template <int M>
double initiation_gate_statistic(const measurement_vector_t<M>& z,
                                 const CvPrediction& predicted,
                                 double prt,
                                 double freq_code,
                                 const MeasurementNoise& noise,
                                 double rv_projection) {
  // (2), (3), (5) and (4)
  const Innovation<M, 4> in =
      innovation<M, 4>(predicted.x, predicted.P, z, prt, freq_code, noise, rv_projection);
  return normalised_innovation<M>(in.y, in.S);
}

template <int M>
double initiation_gate_statistic(const measurement_vector_t<M>& z,
                                 const cv_state_vector& x,
                                 const cv_state_covariance& P,
                                 double dt,
                                 double prt,
                                 double freq_code,
                                 const MeasurementNoise& noise,
                                 double rv_projection) {
  // (1) Constant-velocity prediction by dt.
  return initiation_gate_statistic<M>(z, cv_predict(x, P, dt), prt, freq_code, noise,
                                      rv_projection);
}

// Why the reach holds. Let the plot's horizontal position be (z_r, z_a) in polar form (z_r the
// range the measurement uses) and the predicted position (rho, a) at distance D from it. The
// innovation has nu_r = z_r - rho and nu_a congruent to z_a - a, so by the law of cosines and
// 1 - cos t <= t^2 / 2, D^2 <= nu_r^2 + rho z_r nu_a^2. For a positive definite S the normalised
// innovation is at least that of its range-azimuth block, which is at least max(nu_r^2 / S_rr,
// nu_a^2 / S_aa) >= (nu_r^2 + w nu_a^2) / (S_rr + w S_aa) for w = rho z_r > 0, hence at least
// D^2 / (S_rr + rho z_r S_aa). Over the position (neither row reads a velocity or an
// acceleration) the range row of H is the unit vector u_r towards the predicted position and the
// azimuth row u_a / rho, u_a the unit vector across it, so with P the predicted position
// covariance S_rr = u_r' P u_r + R_rr and rho z_r S_aa = (z_r / rho) u_a' P u_a + rho z_r R_aa (a
// radial-velocity inflation or projection touches neither). u_r and u_a are orthonormal, so
// u_r' P u_r + u_a' P u_a is the trace p of P, and with z_r <= rho + D a plot the test accepts
// (statistic below the limit L) has D^2 < L (p (1 + D / rho) + R_rr + rho (rho + D) R_aa):
// D lies below the positive root of that quadratic, where rho within `move` of the given range
// is taken at its least and its greatest value as each term needs. Azimuths wrap at the
// single-precision 2 pi, some 1.5e-7 rad short of the true one, so a folded nu_a may be off the
// true angle by twice that: D grows by at most 3e-7 (rho + D), taken as 1e-6 (rho + D).
double gate_reach_m(double position_variance,
                    double move,
                    double range,
                    double range_variance,
                    double azimuth_variance,
                    double limit) {
  constexpr double none = std::numeric_limits<double>::infinity();
  const double p = position_variance, L = 2 * limit;  // twice as wide against rounding
  const double rho_lo = range - move, rho_hi = range + move;
  if (!(rho_lo > 1)) return none;
  const double b = L * (p / rho_lo + rho_hi * azimuth_variance);
  const double c = L * (p + range_variance + rho_hi * rho_hi * azimuth_variance);
  const double D = (b + std::sqrt(b * b + 4 * c)) / 2;
  const double r = D * (1 + 1e-6) + 1e-6 * rho_hi + move;
  return r < none ? r : none;  // and NaN gives no bound
}

// With the direction: S_rr + rho z_r S_aa = sigma_r^2 + R_rr + (z_r / rho) sigma_a^2 +
// rho z_r R_aa, sigma_r^2 = u_r' P u_r and sigma_a^2 = u_a' P u_a the predicted position's
// variances along and across the line of sight, so a plot the test accepts has D^2 below L times
// that. The same doubled limit covers the rounding of the exact statistic; the relative 1e-9 of
// the position variances and the metre off D cover the rounding of this bound's own arithmetic
// (the exact statistic predicts the position by its own products), and 1e-6 (rho + D) the azimuth
// fold.
bool beyond_gate(double px,
                 double py,
                 const Eigen::Vector2d& at,
                 const Eigen::Matrix2d& position_covariance,
                 double range_variance,
                 double azimuth_variance,
                 double limit) {
  const double x = at(0), y = at(1);
  const double rho = std::sqrt(x * x + y * y);
  if (!(rho > 1)) return false;
  const double ux = x / rho, uy = y / rho;  // along the line of sight; (-uy, ux) across it
  const Eigen::Matrix2d& P = position_covariance;
  const double slack = 1e-9 * (std::fabs(P(0, 0)) + std::fabs(P(1, 1)));
  const double along = std::fabs(ux * ux * P(0, 0) + 2 * ux * uy * P(0, 1) + uy * uy * P(1, 1));
  const double across = std::fabs(uy * uy * P(0, 0) - 2 * ux * uy * P(0, 1) + ux * ux * P(1, 1));
  const double z_r = std::sqrt(px * px + py * py);
  const double L = 2 * std::fabs(limit);
  const double bound = L * (along + slack + range_variance + (z_r / rho) * (across + slack) +
                            rho * z_r * azimuth_variance);
  const double D = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
  const double clear = D - 1e-6 * (rho + D) - 1;
  return clear > 0 && clear * clear > bound;  // false for every NaN
}

// The position rows of cv_predict written out, without the velocity rows and the products with
// F's zeros and ones.
void cv_predict_position(const Eigen::Ref<const cv_state_vector>& x,
                         const Eigen::Ref<const cv_state_covariance>& P,
                         double dt,
                         Eigen::Vector2d& at,
                         Eigen::Matrix2d& position_covariance) {
  const double T = dt;
  const double h = T * T / 2;  // G's position entry: a constant acceleration's displacement
  const double q = h * h * initiation_acceleration_variance;
  at = Eigen::Vector2d(x(CV_X) + T * x(CV_VX), x(CV_Y) + T * x(CV_VY));
  Eigen::Matrix2d& Pp = position_covariance;
  Pp(0, 0) = P(CV_X, CV_X) + T * (P(CV_X, CV_VX) + P(CV_VX, CV_X)) + T * T * P(CV_VX, CV_VX) + q;
  Pp(0, 1) = P(CV_X, CV_Y) + T * (P(CV_X, CV_VY) + P(CV_VX, CV_Y)) + T * T * P(CV_VX, CV_VY);
  Pp(1, 0) = P(CV_Y, CV_X) + T * (P(CV_Y, CV_VX) + P(CV_VY, CV_X)) + T * T * P(CV_VY, CV_VX);
  Pp(1, 1) = P(CV_Y, CV_Y) + T * (P(CV_Y, CV_VY) + P(CV_VY, CV_Y)) + T * T * P(CV_VY, CV_VY) + q;
}

// Most pairs are refused here, before the whole prediction is formed. The bound's slack (the
// relative 1e-9 of the position variances, the metre off D) covers the few roundings by which
// cv_predict_position differs from the product form the statistic uses.
bool beyond_initiation_gate(double px,
                            double py,
                            const Eigen::Ref<const cv_state_vector>& x,
                            const Eigen::Ref<const cv_state_covariance>& P,
                            double dt,
                            const MeasurementNoise& noise,
                            double limit) {
  Eigen::Vector2d at;
  Eigen::Matrix2d Pp;
  cv_predict_position(x, P, dt, at, Pp);
  return beyond_gate(px, py, at, Pp, noise.range_variance, noise.azimuth_variance, limit);
}

template double prediction_statistic<2>(const ModelPrediction<2>&);
template double prediction_statistic<3>(const ModelPrediction<3>&);
template double model_gate_statistic<2>(const state_covariance&,
                                        const state_covariance&,
                                        const measurement_vector_t<2>&,
                                        const state_vector&,
                                        const state_covariance&,
                                        double,
                                        double,
                                        const MeasurementNoise&,
                                        double);
template double model_gate_statistic<3>(const state_covariance&,
                                        const state_covariance&,
                                        const measurement_vector_t<3>&,
                                        const state_vector&,
                                        const state_covariance&,
                                        double,
                                        double,
                                        const MeasurementNoise&,
                                        double);
template double initiation_gate_statistic<2>(const measurement_vector_t<2>&,
                                             const CvPrediction&,
                                             double,
                                             double,
                                             const MeasurementNoise&,
                                             double);
template double initiation_gate_statistic<3>(const measurement_vector_t<3>&,
                                             const CvPrediction&,
                                             double,
                                             double,
                                             const MeasurementNoise&,
                                             double);
template double initiation_gate_statistic<2>(const measurement_vector_t<2>&,
                                             const cv_state_vector&,
                                             const cv_state_covariance&,
                                             double,
                                             double,
                                             double,
                                             const MeasurementNoise&,
                                             double);
template double initiation_gate_statistic<3>(const measurement_vector_t<3>&,
                                             const cv_state_vector&,
                                             const cv_state_covariance&,
                                             double,
                                             double,
                                             double,
                                             const MeasurementNoise&,
                                             double);

}  // namespace velmora
