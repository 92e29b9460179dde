// One extended-Kalman-filter model of a track: prediction over a time step, and the update with a
// plot's range, azimuth and (where the radar measures it) ambiguous radial velocity.
//
// The measurement has M components, a compile-time parameter of every shared step: M = 3 is
// range, azimuth and radial velocity, M = 2 range and azimuth only (a radar without Doppler).
// The radial velocity of a pulse-Doppler radar is known only modulo the blind speed V of the
// plot's prt and carrier, so its innovation is folded into [-V/2, V/2] before use. The azimuth
// innovation is taken the shorter way round, so that a target crossing the x axis (azimuth 0/2pi)
// keeps a small innovation.
//
// Measurement noise R comes from a MeasurementNoise (estimation/measurement_noise.h); the
// defaults' R = diag(100, 0.0004, 4) is 10 m in range, 0.02 rad in azimuth, 2 m/s in radial
// velocity. Callers get F and Q from build_model_matrices (estimation/imm.h).
//
// Outputs may be the same objects as inputs. Nothing is validated: a state at the radar's position
// (range 0), a singular S or a zero time step give non-finite values, never a crash. The stages
// test what a step gives with estimate_sound before they keep it.
#ifndef VELMORA_ESTIMATION_EKF_H
#define VELMORA_ESTIMATION_EKF_H

#include "estimation/measurement_noise.h"
#include "estimation/types.h"
#include "processor/plot_record.h"

namespace velmora {

// The plot's (range, azimuth[, radial_velocity]). With ground_range the range is the horizontal
// range sqrt(range^2 - height^2) from the plot's height, 0 where the height is not below the
// range; otherwise the slant range as it is.
template <int M>
measurement_vector_t<M> plot_measurement(const PlotRecord& plot, bool ground_range);

// The radial velocity a radar measures lies along the slant line of sight; a level target's
// horizontal closing speed projects onto it by ground range / slant range. With ground_range this
// factor of the plot (0 for a plot straight overhead), otherwise exactly 1: the slant range
// stands in for the horizontal one and nothing is projected.
double radial_velocity_projection(const PlotRecord& plot, bool ground_range);
// The same from a plot's slant range [m] and height [m].
double radial_velocity_projection(double slant_range, double height, bool ground_range);

// Prediction: x_pred = F x, P_pred = F P F^T + Q.
void model_predict(const state_covariance& F,
                   const state_covariance& Q,
                   const state_vector& x,
                   const state_covariance& P,
                   state_vector& x_pred,
                   state_covariance& P_pred);

// Predicted measurement z_hat = (horizontal range, azimuth in [0, 2pi), closing speed) at state x,
// and its Jacobian H (rows range, azimuth, closing speed; columns x, vx, ax, y, vy, ay).
void measurement_model(const state_vector& x, measurement_vector& z_hat, measurement_matrix& H);

// Radial-velocity innovation y3 folded by the nearest whole number of blind speeds V (halves away
// from zero), so the result lies in [-V/2, V/2]. An infinite V (prt 0 or a zero carrier term)
// means no ambiguity: y3 is returned unchanged.
double fold_radial_velocity(double y3, double V);

// Azimuth difference [rad] of two azimuths in [0, 2pi), brought into (-pi, pi].
double azimuth_innovation(double z_azimuth, double predicted_azimuth);

// Innovation z - z_hat: range difference, azimuth the shorter way round, and with M = 3 the
// radial velocity folded with blind_speed(prt, freq_code).
template <int M>
measurement_vector_t<M> measurement_innovation(const measurement_vector_t<M>& z,
                                               const measurement_vector_t<M>& z_hat,
                                               double prt,
                                               double freq_code);
measurement_vector measurement_innovation(const measurement_vector& z,
                                          const measurement_vector& z_hat,
                                          double prt,
                                          double freq_code);

// The innovation step every update and gate shares, at a predicted estimate x_minus, P_minus of
// N = 6 (the tracks' Singer state) or N = 4 (initiation's x, vx, y, vy) elements: the predicted
// measurement and its Jacobian H, the innovation y = z - z_hat and its covariance
// S = H P_minus H^T + R. With radial velocity and an inflation k > 0, R's radial-velocity
// variance is raised by k times the predicted radial velocity's own variance H_rv P_minus H_rv^T.
// rv_projection (radial_velocity_projection) scales the predicted radial velocity and its row of
// H onto the slant line of sight; 1 leaves them as they are.
template <int M, int N>
struct Innovation {
  measurement_vector_t<M> y;
  measurement_covariance_t<M> S;
  measurement_matrix_t<M, N> H;
};

template <int M, int N>
Innovation<M, N> innovation(const Eigen::Matrix<double, N, 1>& x_minus,
                            const Eigen::Matrix<double, N, N, Eigen::RowMajor>& P_minus,
                            const measurement_vector_t<M>& z,
                            double prt,
                            double freq_code,
                            const MeasurementNoise& noise,
                            double rv_projection = 1.0);

// One model's estimate predicted to a plot's time (x_minus = F x, P_minus = F P F^T + Q) and the
// innovation there: the work a gate statistic and an update of the same pair share, formed once
// where a cycle needs both.
template <int M>
struct ModelPrediction {
  state_vector x_minus;
  state_covariance P_minus;
  Innovation<M, 6> in;
};

template <int M>
ModelPrediction<M> predict_to_plot(const state_covariance& F,
                                   const state_covariance& Q,
                                   const state_vector& x,
                                   const state_covariance& P,
                                   const measurement_vector_t<M>& z,
                                   double prt,
                                   double freq_code,
                                   const MeasurementNoise& noise,
                                   double rv_projection = 1.0);

// K = P_minus H^T S^-1, the gain of the update from a prediction. S is positive definite whenever
// P_minus is positive semi-definite (R > 0), so its cofactor inverse is taken without a
// determinant test.
template <int M>
kalman_gain_t<M> kalman_gain_of(const ModelPrediction<M>& p);

// The corrected state x_minus + K y alone, as model_update gives it to the bit: what a test of the
// updated estimate needs, without the covariance.
template <int M>
state_vector corrected_state(const ModelPrediction<M>& p);

// One model's update with plot measurement z (prt [us] and freq_code of the plot as doubles):
// predicts with F, Q, then corrects. Writes the updated state and covariance and S2, the
// range-azimuth block of the innovation covariance S that the model likelihood needs.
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
                  double rv_projection = 1.0,
                  double* S_determinant = nullptr);

// Whether an estimate can stand for a track: every element of x and P finite and P positive
// semi-definite, its correlations' matrix (of the lower triangle) no eigenvalue below
// -semidefinite_tolerance. A state the model holds exactly (model set 1's quiet model keeps no
// acceleration, its second none across the heading) gives an eigenvalue of 0, which rounding
// moves by some 1e-16 either way; a covariance the arithmetic has broken has one far below it.
// A step can lose soundness in floating point where the filter itself is sound: a covariance of
// 1e20 m^2 and more cancels in the update's (I - K H) P to nothing or below, and a prediction
// backwards in time subtracts the noise a forward one adds. An estimate that fails is not kept:
// once P is not positive semi-definite the next innovation covariance can fail to be positive,
// and a square root of a negative variance spreads NaN through every later step.
constexpr double semidefinite_tolerance = 1e-9;
bool estimate_sound(const state_vector& x, const state_covariance& P);

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_EKF_H
