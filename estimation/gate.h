// Gate statistics: the normalised innovation squared g = nu^T S^-1 nu of a plot's range, azimuth
// and (with M = 3) folded radial velocity against an estimate predicted to the plot's time. g is
// chi-square with M degrees of freedom for a plot of the target; callers compare it (or its square
// root) with their own limits and put it into the model likelihood. rv_projection is the plot's
// radial_velocity_projection (estimation/ekf.h). The innovation step is the one
// model_update uses (estimation/ekf.h).
//
// Pure functions of their arguments. A predicted position at the radar, a non-positive prt or a
// singular S give non-finite values.
#ifndef VELMORA_ESTIMATION_GATE_H
#define VELMORA_ESTIMATION_GATE_H

#include "estimation/ekf.h"
#include "estimation/measurement_noise.h"
#include "estimation/types.h"

namespace velmora {

// One manoeuvre model of a track: x, P are the model's estimate at the track's time; F, Q the
// model's matrices for the step to the plot (build_model_matrices). z is the plot's measurement,
// prt [us] and freq_code the plot's, as doubles.
template <int M>
double model_gate_statistic(const state_covariance& F,
                            const state_covariance& Q,
                            const measurement_vector_t<M>& z,
                            const state_vector& x,
                            const state_covariance& P,
                            double prt,
                            double freq_code,
                            const MeasurementNoise& noise,
                            double rv_projection = 1.0);

// The same statistic of a prediction already formed (predict_to_plot).
template <int M>
double prediction_statistic(const ModelPrediction<M>& p);

// The variance of the white acceleration noise a candidate chain's estimate is predicted with:
// (0.03 m/s^2)^2 on each axis [m^2/s^4].
constexpr double initiation_acceleration_variance = 0.0009;

// A candidate chain's constant-velocity estimate x, P (x, vx, y, vy) predicted by dt [s] with a
// white acceleration noise of initiation_acceleration_variance on each axis: x_minus = F x,
// P_minus = F P F^T + G Qa G^T. The one constant-velocity prediction: the chain statistic and the
// directional bound that spares it both use it.
struct CvPrediction {
  cv_state_vector x;
  cv_state_covariance P;
};
CvPrediction cv_predict(const cv_state_vector& x, const cv_state_covariance& P, double dt);

// The chain statistic of a plot against a chain's estimate predicted to the plot's time.
template <int M>
double initiation_gate_statistic(const measurement_vector_t<M>& z,
                                 const CvPrediction& predicted,
                                 double prt,
                                 double freq_code,
                                 const MeasurementNoise& noise,
                                 double rv_projection = 1.0);
// The same from the estimate x, P, dt [s] before the plot.
template <int M>
double initiation_gate_statistic(const measurement_vector_t<M>& z,
                                 const cv_state_vector& x,
                                 const cv_state_covariance& P,
                                 double dt,
                                 double prt,
                                 double freq_code,
                                 const MeasurementNoise& noise,
                                 double rv_projection = 1.0);

// How far a plot can lie from an estimate and still pass a gate on its statistic: a horizontal
// distance [m] from the estimate's position such that every plot farther away has a statistic
// above limit. The estimate is at ground range `range` [m] and moves by at most `move` [m] to the
// plot's time, where the trace of its predicted position covariance is at most
// position_variance [m^2]; range_variance and azimuth_variance are the measurement's. +infinity
// where no bound can be given (an estimate within `move` of the radar, non-finite values). The
// limit is taken twice as wide against the rounding of the exact statistic. Callers must make
// sure the innovation covariance is positive definite (a positive definite P, positive
// variances), the premise of the proof in the source.
double gate_reach_m(double position_variance,
                    double move,
                    double range,
                    double range_variance,
                    double azimuth_variance,
                    double limit);

// The same argument for one prediction, with its direction: true when a plot at horizontal
// position (px, py) lies so far from the predicted position `at` (of horizontal covariance
// position_covariance) that its statistic exceeds limit, so that the exact statistic need not be
// formed. The variances along and across the line of sight enter on their own rather than as
// their sum, which for a prediction far better known in range than across it (every radar's
// case) rejects far more. False where it cannot decide (a prediction at the radar, non-finite
// values). Callers must make sure the innovation covariance is positive definite, as for
// gate_reach_m.
bool beyond_gate(double px,
                 double py,
                 const Eigen::Vector2d& at,
                 const Eigen::Matrix2d& position_covariance,
                 double range_variance,
                 double azimuth_variance,
                 double limit);

// The position rows of cv_predict: the predicted position and its covariance, dt [s] ahead.
void cv_predict_position(const Eigen::Ref<const cv_state_vector>& x,
                         const Eigen::Ref<const cv_state_covariance>& P,
                         double dt,
                         Eigen::Vector2d& at,
                         Eigen::Matrix2d& position_covariance);

// beyond_gate for initiation_gate_statistic of the estimate x, P and a plot dt [s] after it,
// from the position rows of the prediction alone.
bool beyond_initiation_gate(double px,
                            double py,
                            const Eigen::Ref<const cv_state_vector>& x,
                            const Eigen::Ref<const cv_state_covariance>& P,
                            double dt,
                            const MeasurementNoise& noise,
                            double limit);

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_GATE_H
