#include "estimation/ekf.h"

#include <Eigen/LU>
#include <cmath>

#include "processor/conversions.h"

namespace velmora {

measurement_covariance measurement_noise() {
  // R: sigma 10 m, 0.02 rad, 2 m/s, uncorrelated.
  measurement_covariance R = measurement_covariance::Zero();
  R(RANGE, RANGE) = 100;
  R(AZIMUTH, AZIMUTH) = 0.0004;
  R(RADIAL_VELOCITY, RADIAL_VELOCITY) = 4;
  return R;
}

measurement_vector plot_measurement(const PlotRecord& plot) {
  return measurement_vector(plot.range, plot.azimuth, plot.radial_velocity);
}

void model_predict(const state_covariance& F,
                   const state_covariance& Q,
                   const state_vector& x,
                   const state_covariance& P,
                   state_vector& x_pred,
                   state_covariance& P_pred) {
  // Evaluated into locals first: the outputs may be the inputs.
  const state_vector x_minus = F * x;
  const state_covariance P_minus = F * P * F.transpose() + Q;
  x_pred = x_minus;
  P_pred = P_minus;
}

void measurement_model(const state_vector& x, measurement_vector& z_hat, measurement_matrix& H) {
  const double px = x(X), py = x(Y), vx = x(VX), vy = x(VY);
  const double r = std::sqrt(px * px + py * py);
  double azimuth = std::atan2(py, px);
  if (azimuth < 0) azimuth += two_pi;
  z_hat(RANGE) = r;
  z_hat(AZIMUTH) = azimuth;
  z_hat(RADIAL_VELOCITY) = -(px * vx + py * vy) / r;  // closing speed

  const double r2 = r * r;
  const double r3 = r2 * r;
  H.setZero();
  H(RANGE, X) = px / r;
  H(RANGE, Y) = py / r;
  H(AZIMUTH, X) = -py / r2;
  H(AZIMUTH, Y) = px / r2;
  H(RADIAL_VELOCITY, X) = -py * (py * vx - px * vy) / r3;
  H(RADIAL_VELOCITY, VX) = -px / r;
  H(RADIAL_VELOCITY, Y) = -px * (px * vy - py * vx) / r3;
  H(RADIAL_VELOCITY, VY) = -py / r;
}

double fold_radial_velocity(double y3, double V) {
  // An infinite blind speed leaves nothing to resolve; folding would compute 0 * inf = NaN.
  if (std::isinf(V)) return y3;
  // n: the whole number of blind speeds nearest to y3 / V, halves away from zero. Worked in double
  // with trunc, so a huge or NaN quotient stays a (non-finite) double instead of overflowing an
  // integer conversion.
  const double q = y3 / V;
  const double t = std::trunc(q);
  double n = t;
  if (q > 0) {
    if (std::trunc(q + 0.5) > t) n = t + 1;
  } else {
    if (std::trunc(q - 0.5) < t) n = t - 1;
  }
  return y3 - n * V;
}

double azimuth_innovation(double z_azimuth, double predicted_azimuth) {
  // Both azimuths lie in [0, 2pi), so one turn brings the difference into (-pi, pi].
  double d = z_azimuth - predicted_azimuth;
  if (d > pi) {
    d -= two_pi;
  } else if (d <= -pi) {
    d += two_pi;
  }
  return d;
}

measurement_vector measurement_innovation(const measurement_vector& z,
                                          const measurement_vector& z_hat,
                                          double prt,
                                          double freq_code) {
  measurement_vector y;
  y(RANGE) = z(RANGE) - z_hat(RANGE);
  y(AZIMUTH) = azimuth_innovation(z(AZIMUTH), z_hat(AZIMUTH));
  y(RADIAL_VELOCITY) = fold_radial_velocity(z(RADIAL_VELOCITY) - z_hat(RADIAL_VELOCITY),
                                            blind_speed(prt, freq_code));
  return y;
}

void model_update(const state_covariance& F,
                  const state_covariance& Q,
                  const state_vector& x,
                  const state_covariance& P,
                  const measurement_vector& z,
                  double prt,
                  double freq_code,
                  state_vector& x_upd,
                  state_covariance& P_upd,
                  range_azimuth_block& S2) {
  // (1) Prediction to the plot's time.
  state_vector x_minus;
  state_covariance P_minus;
  model_predict(F, Q, x, P, x_minus, P_minus);

  // (2) Predicted measurement and its Jacobian.
  measurement_vector z_hat;
  measurement_matrix H;
  measurement_model(x_minus, z_hat, H);

  // (3) S: innovation covariance.
  const measurement_covariance S = H * P_minus * H.transpose() + measurement_noise();

  // (4) K: gain. S is positive definite whenever P_minus is positive semi-definite (R > 0), so
  // its 3x3 cofactor inverse is taken without a determinant test.
  const kalman_gain K = P_minus * H.transpose() * S.inverse();

  // (5) y: innovation, azimuth the shorter way, radial velocity folded.
  const measurement_vector y = measurement_innovation(z, z_hat, prt, freq_code);

  // (6), (7) Correction; the plain (I - K H) P form.
  x_upd = x_minus + K * y;
  P_upd = (state_covariance::Identity() - K * H) * P_minus;

  // (8) Range-azimuth block of S for the model likelihood.
  S2 = S.topLeftCorner<2, 2>();
}

}  // namespace velmora
