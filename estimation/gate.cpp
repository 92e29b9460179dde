#include "estimation/gate.h"

#include <Eigen/LU>

#include "estimation/ekf.h"

namespace velmora {

namespace {

// The measurement model at a four-element state: the six-element one with zero accelerations,
// keeping the x, vx, y, vy columns of its Jacobian.
void cv_measurement_model(const cv_state_vector& x,
                          measurement_vector& z_hat,
                          cv_measurement_matrix& H) {
  state_vector full;
  full << x(CV_X), x(CV_VX), 0, x(CV_Y), x(CV_VY), 0;
  measurement_matrix H_full;
  measurement_model(full, z_hat, H_full);
  H.col(CV_X) = H_full.col(X);
  H.col(CV_VX) = H_full.col(VX);
  H.col(CV_Y) = H_full.col(Y);
  H.col(CV_VY) = H_full.col(VY);
}

// nu^T S^-1 nu, S inverted by cofactors without a determinant test.
double normalised_innovation(const measurement_vector& nu, const measurement_covariance& S) {
  return nu.transpose() * S.inverse() * nu;
}

}  // namespace

double model_gate_statistic(const state_covariance& F,
                            const state_covariance& Q,
                            const measurement_vector& z,
                            const state_vector& x,
                            const state_covariance& P,
                            double prt,
                            double freq_code) {
  // (1) Prediction to the plot's time.
  state_vector x_minus;
  state_covariance P_minus;
  model_predict(F, Q, x, P, x_minus, P_minus);

  // (2), (3) Predicted measurement, Jacobian and S: innovation covariance.
  measurement_vector z_hat;
  measurement_matrix H;
  measurement_model(x_minus, z_hat, H);
  const measurement_covariance S = H * P_minus * H.transpose() + measurement_noise();

  // (4), (5)
  return normalised_innovation(measurement_innovation(z, z_hat, prt, freq_code), S);
}

double initiation_gate_statistic(const measurement_vector& z,
                                 const cv_state_vector& x,
                                 const cv_state_covariance& P,
                                 double dt,
                                 double prt,
                                 double freq_code) {
  // (1) Constant-velocity prediction by T = dt.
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
  // Qa: acceleration noise, sigma 0.03 m/s^2 on each axis [m^2/s^4].
  Eigen::Matrix2d Qa = Eigen::Matrix2d::Zero();
  Qa(0, 0) = 0.0009;
  Qa(1, 1) = 0.0009;
  const cv_state_vector x_minus = F * x;
  const cv_state_covariance P_minus = F * P * F.transpose() + G * Qa * G.transpose();

  // (2), (3) Predicted measurement, Jacobian and S: innovation covariance.
  measurement_vector z_hat;
  cv_measurement_matrix H;
  cv_measurement_model(x_minus, z_hat, H);
  const measurement_covariance S = H * P_minus * H.transpose() + measurement_noise();

  // (4), (5)
  return normalised_innovation(measurement_innovation(z, z_hat, prt, freq_code), S);
}

}  // namespace velmora
