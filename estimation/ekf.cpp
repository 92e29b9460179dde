#include "estimation/ekf.h"

#include <Eigen/Cholesky>
#include <Eigen/LU>
#include <cmath>

#include "processor/conversions.h"

namespace velmora {

// The factor that turns a radial velocity in the ground plane into one along the line of sight:
// ground range over slant range, so 4 km over 5 km gives 0.8. It is 1 when ranges are used as
// measured, which innovation takes as nothing to scale. A slant range of zero or less gives 0
// instead of a division by zero.
double radial_velocity_projection(double slant_range, double height, bool ground_range) {
  if (!ground_range) return 1.0;
  const double ground = ground_range_of(slant_range, height);
  return slant_range > 0 ? ground / slant_range : 0.0;
}

double radial_velocity_projection(const PlotRecord& plot, bool ground_range) {
  return radial_velocity_projection(plot.range, plot.height, ground_range);
}

template <int M>
measurement_vector_t<M> plot_measurement(const PlotRecord& plot, bool ground_range) {
  measurement_vector_t<M> z;
  // The ground_range flag must be the one given to radial_velocity_projection for the same plot,
  // or range and radial velocity would be compared in different geometries.
  z(RANGE) = measured_range(plot.range, plot.height, ground_range);
  z(AZIMUTH) = plot.azimuth;
  // This is an ordinary if, so its body is compiled for M = 2 as well; the index M - 1 stays
  // inside the vector for both sizes.
  if (M == 3) z(M - 1) = plot.radial_velocity;
  return z;
}

// Time enters only through F and Q, so the caller must build both for the same interval, from the
// state's time to the time wanted.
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

// Range, azimuth and closing speed at state x, with their derivatives. A target at (3000, 4000)
// moving at (-30, -40) has range 5000 and radial velocity -(-90000 - 160000) / 5000 = +50:
// approaching is positive. The position must not be the origin, since the formulas divide by r, r2
// and r3.
void measurement_model(const state_vector& x, measurement_vector& z_hat, measurement_matrix& H) {
  const double px = x(X), py = x(Y), vx = x(VX), vy = x(VY);
  const double r = std::sqrt(px * px + py * py);
  double azimuth = std::atan2(py, px);
  // atan2 answers in (-pi, pi]; negative angles move up by a turn, so -pi/2 becomes 3pi/2, to
  // match the range azimuth_innovation expects.
  if (azimuth < 0) azimuth += two_pi;
  z_hat(RANGE) = r;
  z_hat(AZIMUTH) = azimuth;
  z_hat(RADIAL_VELOCITY) = -(px * vx + py * vy) / r;  // closing speed

  const double r2 = r * r;
  const double r3 = r2 * r;
  // The entries not assigned below must be zero: the accelerations affect no measurement, and the
  // velocities affect neither range nor azimuth.
  H.setZero();
  H(RANGE, X) = px / r;
  H(RANGE, Y) = py / r;
  H(AZIMUTH, X) = -py / r2;
  H(AZIMUTH, Y) = px / r2;
  // The derivative of the closing speed by position keeps only the cross product of position and
  // velocity. It vanishes for purely radial motion: at (3000, 4000) with velocity (-30, -40), py *
  // vx - px * vy = -120000 + 120000 = 0.
  H(RADIAL_VELOCITY, X) = -py * (py * vx - px * vy) / r3;
  H(RADIAL_VELOCITY, VX) = -px / r;
  H(RADIAL_VELOCITY, Y) = -px * (px * vy - py * vx) / r3;
  H(RADIAL_VELOCITY, VY) = -py / r;
}

namespace {

// The measurement model at an N-element state: the six-element one itself, or for initiation's
// x, vx, y, vy the six-element one with zero accelerations, keeping the x, vx, y, vy columns.
void predicted_measurement(const state_vector& x,
                           measurement_vector& z_hat,
                           measurement_matrix& H) {
  measurement_model(x, z_hat, H);
}

void predicted_measurement(const cv_state_vector& x,
                           measurement_vector& z_hat,
                           cv_measurement_matrix& H) {
  state_vector full;
  // The order must follow the six-element state, with an acceleration after each velocity.
  full << x(CV_X), x(CV_VX), 0, x(CV_Y), x(CV_VY), 0;
  measurement_matrix H_full;
  measurement_model(full, z_hat, H_full);
  // Dropping the acceleration columns loses nothing, because measurement_model leaves them zero.
  H.col(CV_X) = H_full.col(X);
  H.col(CV_VX) = H_full.col(VX);
  H.col(CV_Y) = H_full.col(Y);
  H.col(CV_VY) = H_full.col(VY);
}

}  // namespace

// Removes whole blind speeds from a radial velocity difference, leaving the remainder of smallest
// size, at most V / 2 either way for a positive V. With V = 30, a difference of 70 gives n = 2 and
// 10, while 50 gives q = 1.67, n = 2 and -10. Halves are symmetric: 45 becomes -15 and -45 becomes
// 15.
double fold_radial_velocity(double y3, double V) {
  // An infinite blind speed leaves nothing to resolve; folding would compute 0 * inf = NaN.
  if (std::isinf(V)) return y3;
  // n: the whole number of blind speeds nearest to y3 / V, halves away from zero. Worked in double
  // with trunc, so a huge or NaN quotient stays a (non-finite) double instead of overflowing an
  // integer conversion.
  const double q = y3 / V;
  const double t = std::trunc(q);
  double n = t;
  // A NaN quotient fails this test and the one in the else branch, so n stays NaN and so does the
  // result.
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
    // A difference of exactly -pi becomes +pi, so opposite directions have a single
    // representation.
    d += two_pi;
  }
  return d;
}

template <int M>
measurement_vector_t<M> measurement_innovation(const measurement_vector_t<M>& z,
                                               const measurement_vector_t<M>& z_hat,
                                               double prt,
                                               double freq_code) {
  measurement_vector_t<M> y;
  y(RANGE) = z(RANGE) - z_hat(RANGE);
  y(AZIMUTH) = azimuth_innovation(z(AZIMUTH), z_hat(AZIMUTH));
  if (M == 3) {
    // The difference is folded, not the two velocities, because the measured one is known only up
    // to whole blind speeds. With a blind speed of 50, a measured 5 against a predicted 53 gives
    // -48, which folds to +2.
    y(M - 1) = fold_radial_velocity(z(M - 1) - z_hat(M - 1), blind_speed(prt, freq_code));
  }
  return y;
}

measurement_vector measurement_innovation(const measurement_vector& z,
                                          const measurement_vector& z_hat,
                                          double prt,
                                          double freq_code) {
  // The explicit <3> selects the template; without it the call would resolve to this same function
  // and recurse.
  return measurement_innovation<3>(z, z_hat, prt, freq_code);
}

// Compares a plot with an already predicted state and returns H, S and y together. The order
// matters: the projection must be applied to the prediction and its Jacobian before H is copied, S
// is formed from H, and y is taken from the prediction.
template <int M, int N>
Innovation<M, N> innovation(const Eigen::Matrix<double, N, 1>& x_minus,
                            const Eigen::Matrix<double, N, N, Eigen::RowMajor>& P_minus,
                            const measurement_vector_t<M>& z,
                            double prt,
                            double freq_code,
                            const MeasurementNoise& noise,
                            double rv_projection) {
  // (2) Predicted measurement and its Jacobian; without radial velocity its row is dropped.
  measurement_vector z_hat;
  measurement_matrix_t<3, N> H_full;
  predicted_measurement(x_minus, z_hat, H_full);
  // The value and its Jacobian row take the same factor, so that the residual and its covariance
  // describe the same line-of-sight velocity.
  if (M == 3 && rv_projection != 1.0) {
    z_hat(RADIAL_VELOCITY) *= rv_projection;
    H_full.row(RADIAL_VELOCITY) *= rv_projection;
  }
  Innovation<M, N> in;
  in.H = H_full.template topRows<M>();

  // (3) S: innovation covariance.
  in.S = in.H * P_minus * in.H.transpose() + noise_matrix<M>(noise);
  if (M == 3 && noise.radial_velocity_inflation > 0) {
    // While the track's velocity is poorly known, the linearised radial velocity says little about
    // it: the measurement is trusted no more than k times the prediction's own uncertainty.
    const double predicted_variance = in.H.row(M - 1) * P_minus * in.H.row(M - 1).transpose();
    // Only this diagonal entry grows: a predicted variance of 9 and a factor of 0.5 add 4.5. The
    // gain is computed from the enlarged S, so radial velocity corrects the state less, while y
    // itself is unchanged.
    in.S(M - 1, M - 1) += noise.radial_velocity_inflation * predicted_variance;
  }

  // (5) y: innovation, azimuth the shorter way, radial velocity folded.
  in.y = measurement_innovation<M>(z, z_hat.template head<M>(), prt, freq_code);
  return in;
}

// F and Q must span the interval from the state's time to the plot's. The predicted state and
// covariance are kept beside the innovation, so that the gain and correction work from exactly the
// prediction that y was measured against.
template <int M>
ModelPrediction<M> predict_to_plot(const state_covariance& F,
                                   const state_covariance& Q,
                                   const state_vector& x,
                                   const state_covariance& P,
                                   const measurement_vector_t<M>& z,
                                   double prt,
                                   double freq_code,
                                   const MeasurementNoise& noise,
                                   double rv_projection) {
  ModelPrediction<M> p;
  // (1) Prediction to the plot's time.
  model_predict(F, Q, x, P, p.x_minus, p.P_minus);
  // (2), (3), (5)
  p.in = innovation<M, 6>(p.x_minus, p.P_minus, z, prt, freq_code, noise, rv_projection);
  return p;
}

// Weighs the prediction's uncertainty against that of the innovation: a large S gives a small
// gain. S is only M by M, so the direct inverse is cheap, but it must be invertible.
template <int M>
kalman_gain_t<M> kalman_gain_of(const ModelPrediction<M>& p) {
  return p.P_minus * p.in.H.transpose() * p.in.S.inverse();
}

namespace {

// (6) The state correction x_minus + K y, one expression for the update and its trial, so that
// both give the same state to the bit.
template <int M>
state_vector corrected_state_with(const ModelPrediction<M>& p, const kalman_gain_t<M>& K) {
  return p.x_minus + K * p.in.y;
}

}  // namespace

// Gives the state an update with this plot would produce, without computing the covariance or
// changing a track.
template <int M>
state_vector corrected_state(const ModelPrediction<M>& p) {
  return corrected_state_with(p, kalman_gain_of(p));
}

// Performs one complete filter step for one model. The inputs x and P are read only during the
// prediction, which is held in p, so x_upd and P_upd may be the same objects as x and P.
// S_determinant may be null when the caller does not need it.
template <int M>
void model_update(const state_covariance& F,
                  const state_covariance& Q,
                  const state_vector& x,
                  const state_covariance& P,
                  const measurement_vector_t<M>& z,
                  double prt,
                  double freq_code,
                  const MeasurementNoise& noise,
                  state_vector& x_upd,
                  state_covariance& P_upd,
                  range_azimuth_block& S2,
                  double rv_projection,
                  double* S_determinant) {
  // (1), (2), (3), (5)
  const ModelPrediction<M> p =
      predict_to_plot<M>(F, Q, x, P, z, prt, freq_code, noise, rv_projection);
  // (4) K: gain.
  const kalman_gain_t<M> K = kalman_gain_of(p);

  // (6), (7) Correction; the plain (I - K H) P form.
  x_upd = corrected_state_with(p, K);
  // This short form is valid only for the gain that belongs to S. Any radial velocity inflation is
  // already in S, and so acts as additional measurement noise in both K and P_upd.
  P_upd = (state_covariance::Identity() - K * p.in.H) * p.P_minus;

  // (8) Range-azimuth block of S for the model likelihood.
  S2 = p.in.S.template topLeftCorner<2, 2>();
  // The whole innovation covariance's determinant, for a likelihood of all M components.
  if (S_determinant != nullptr) *S_determinant = p.in.S.determinant();
}

bool estimate_sound(const state_vector& x, const state_covariance& P) {
  if (!x.allFinite() || !P.allFinite()) return false;
  // Tested as correlations, P(i, j) / sqrt(P(i, i) P(j, j)): the variances of a track span many
  // orders (positions some 1e4 m^2, accelerations 1e-2 m^2/s^4), and only in this form does a
  // rounding error have the same size, some 1e-16, wherever it lies. A state the model holds
  // exactly (model set 1's quiet model keeps no acceleration) has a variance of 0: its row and
  // column must then be 0 too, and it stands aside with a correlation of 1 with itself.
  state_vector scale;
  for (int i = 0; i < P.rows(); ++i) {
    if (P(i, i) > 0) {
      scale(i) = 1 / std::sqrt(P(i, i));
    } else if (P(i, i) == 0 && P.row(i).isZero(0) && P.col(i).isZero(0)) {
      scale(i) = 0;
    } else {
      return false;
    }
  }
  state_covariance C = scale.asDiagonal() * P * scale.asDiagonal();
  for (int i = 0; i < P.rows(); ++i) {
    if (scale(i) == 0) C(i, i) = 1;
  }
  // Positive semi-definite within the tolerance exactly where C + tolerance I has a Cholesky
  // factor: a covariance semi-definite by design (model set 1 keeps no acceleration across the
  // heading) has an eigenvalue of 0 give or take its rounding; one that the arithmetic has broken
  // has one well below it.
  C.diagonal().array() += semidefinite_tolerance;
  return Eigen::LLT<state_covariance>(C).info() == Eigen::Success;
}

// The two measurement sizes and the two state sizes the stages use.
template measurement_vector_t<2> plot_measurement<2>(const PlotRecord&, bool);
template measurement_vector_t<3> plot_measurement<3>(const PlotRecord&, bool);
// The template bodies live in this source file, so other sources can link only against the sizes
// instantiated here; another combination needs its own line.
template Innovation<2, 6> innovation<2, 6>(const state_vector&,
                                           const state_covariance&,
                                           const measurement_vector_t<2>&,
                                           double,
                                           double,
                                           const MeasurementNoise&,
                                           double);
template Innovation<3, 6> innovation<3, 6>(const state_vector&,
                                           const state_covariance&,
                                           const measurement_vector_t<3>&,
                                           double,
                                           double,
                                           const MeasurementNoise&,
                                           double);
// The four-element state has innovations only; prediction, gain and update are written for six
// elements.
template Innovation<2, 4> innovation<2, 4>(const cv_state_vector&,
                                           const cv_state_covariance&,
                                           const measurement_vector_t<2>&,
                                           double,
                                           double,
                                           const MeasurementNoise&,
                                           double);
template Innovation<3, 4> innovation<3, 4>(const cv_state_vector&,
                                           const cv_state_covariance&,
                                           const measurement_vector_t<3>&,
                                           double,
                                           double,
                                           const MeasurementNoise&,
                                           double);
template ModelPrediction<2> predict_to_plot<2>(const state_covariance&,
                                               const state_covariance&,
                                               const state_vector&,
                                               const state_covariance&,
                                               const measurement_vector_t<2>&,
                                               double,
                                               double,
                                               const MeasurementNoise&,
                                               double);
template ModelPrediction<3> predict_to_plot<3>(const state_covariance&,
                                               const state_covariance&,
                                               const state_vector&,
                                               const state_covariance&,
                                               const measurement_vector_t<3>&,
                                               double,
                                               double,
                                               const MeasurementNoise&,
                                               double);
template kalman_gain_t<2> kalman_gain_of<2>(const ModelPrediction<2>&);
template kalman_gain_t<3> kalman_gain_of<3>(const ModelPrediction<3>&);
template state_vector corrected_state<2>(const ModelPrediction<2>&);
template state_vector corrected_state<3>(const ModelPrediction<3>&);
// S2 is 2 by 2 for both measurement sizes; with M = 3, only the optional determinant takes in the
// radial velocity's part of S.
template void model_update<2>(const state_covariance&,
                              const state_covariance&,
                              const state_vector&,
                              const state_covariance&,
                              const measurement_vector_t<2>&,
                              double,
                              double,
                              const MeasurementNoise&,
                              state_vector&,
                              state_covariance&,
                              range_azimuth_block&,
                              double,
                              double*);
template void model_update<3>(const state_covariance&,
                              const state_covariance&,
                              const state_vector&,
                              const state_covariance&,
                              const measurement_vector_t<3>&,
                              double,
                              double,
                              const MeasurementNoise&,
                              state_vector&,
                              state_covariance&,
                              range_azimuth_block&,
                              double,
                              double*);

}  // namespace velmora
