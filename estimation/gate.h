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
// The same with the defaults' noise and the three-component measurement.
double model_gate_statistic(const state_covariance& F,
                            const state_covariance& Q,
                            const measurement_vector& z,
                            const state_vector& x,
                            const state_covariance& P,
                            double prt,
                            double freq_code);

// A candidate chain's constant-velocity estimate x, P (x, vx, y, vy) predicted by dt [s] with a
// white acceleration noise of 0.03 m/s^2 on each axis.
template <int M>
double initiation_gate_statistic(const measurement_vector_t<M>& z,
                                 const cv_state_vector& x,
                                 const cv_state_covariance& P,
                                 double dt,
                                 double prt,
                                 double freq_code,
                                 const MeasurementNoise& noise,
                                 double rv_projection = 1.0);
// The same with the defaults' noise and the three-component measurement.
double initiation_gate_statistic(const measurement_vector& z,
                                 const cv_state_vector& x,
                                 const cv_state_covariance& P,
                                 double dt,
                                 double prt,
                                 double freq_code);

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_GATE_H
