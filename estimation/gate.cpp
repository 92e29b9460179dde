#include "estimation/gate.h"

#include <Eigen/LU>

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
  // (1) Prediction to the plot's time.
  state_vector x_minus;
  state_covariance P_minus;
  model_predict(F, Q, x, P, x_minus, P_minus);

  // (2), (3), (5) and (4)
  const Innovation<M, 6> in =
      innovation<M, 6>(x_minus, P_minus, z, prt, freq_code, noise, rv_projection);
  return normalised_innovation<M>(in.y, in.S);
}

double model_gate_statistic(const state_covariance& F,
                            const state_covariance& Q,
                            const measurement_vector& z,
                            const state_vector& x,
                            const state_covariance& P,
                            double prt,
                            double freq_code) {
  return model_gate_statistic<3>(F, Q, z, x, P, prt, freq_code, default_measurement_noise());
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

  // (2), (3), (5) and (4)
  const Innovation<M, 4> in =
      innovation<M, 4>(x_minus, P_minus, z, prt, freq_code, noise, rv_projection);
  return normalised_innovation<M>(in.y, in.S);
}

double initiation_gate_statistic(const measurement_vector& z,
                                 const cv_state_vector& x,
                                 const cv_state_covariance& P,
                                 double dt,
                                 double prt,
                                 double freq_code) {
  return initiation_gate_statistic<3>(z, x, P, dt, prt, freq_code, default_measurement_noise());
}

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
