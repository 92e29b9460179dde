// Cartesian estimates of a new candidate or track from its two or three latest positions, before
// any filter has run. Covariances use the converted-measurement form for the range and azimuth
// variances of a MeasurementNoise (the exp(-sigma_theta^2 / 2) and exp(-2 sigma_theta^2) terms),
// by default 10 m and 0.02 rad; positions are used as converted, without a bias correction.
//
// Positions are (x, y) [m], radar at the origin; the first is the oldest. A zero time step gives
// infinite or undefined values, which callers store as they are.
#ifndef VELMORA_ESTIMATION_INITIAL_ESTIMATES_H
#define VELMORA_ESTIMATION_INITIAL_ESTIMATES_H

#include "estimation/measurement_noise.h"
#include "estimation/types.h"

namespace velmora {

// Covariance [m^2] of the position (x, y) converted from a range-azimuth measurement.
void converted_covariance(
    double x, double y, double& Rxx, double& Ryy, double& Rxy, const MeasurementNoise& noise);

// Constant-velocity estimate (x, vx, y, vy) from P1 = (x1, y1) and P2 = (x2, y2), T [s] apart.
void two_point_init(double x1,
                    double y1,
                    double x2,
                    double y2,
                    double T,
                    cv_state_vector& state,
                    cv_state_covariance& covariance,
                    const MeasurementNoise& noise);

// Constant-acceleration estimate (x, vx, ax, y, vy, ay) from P1, P2, P3; T1 [s] from P1 to P2 and
// T2 from P2 to P3.
void three_point_init(double x1,
                      double y1,
                      double x2,
                      double y2,
                      double x3,
                      double y3,
                      double T1,
                      double T2,
                      state_vector& state,
                      state_covariance& covariance,
                      const MeasurementNoise& noise);

}  // namespace velmora

#endif  // VELMORA_ESTIMATION_INITIAL_ESTIMATES_H
