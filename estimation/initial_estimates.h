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

// The same covariance as a record, and the noise of a step between two independent positions (the
// sum of theirs).
struct PositionNoise {
  double xx = 0, yy = 0, xy = 0;  // [m^2]
};
PositionNoise position_noise(double x, double y, const MeasurementNoise& noise);
PositionNoise step_noise(const PositionNoise& from, const PositionNoise& to);

// The variance [m^2] of a step's noise along its direction (dx, dy) and across it. A step of zero
// length has no direction: both give the smaller principal variance, the noise every direction
// has at least.
double variance_along(const PositionNoise& noise, double dx, double dy);
double variance_across(const PositionNoise& noise, double dx, double dy);

// The two principal variances [m^2] of converted_covariance at (x, y), from the range alone:
// along the line of sight a r^2 + b (1 + lambda2), across it b (1 - lambda2), with that
// function's a, b and lambda2; the smaller in low. Every direction's variance lies between them.
void converted_principal_variances(
    double x, double y, const MeasurementNoise& noise, double& low, double& high);

// c in the trace of converted_covariance at range r, c r^2 + sigma_r^2 (c = exp(sigma_theta^2) - 1,
// the cross-range spread): no direction's variance exceeds that trace.
double converted_trace_per_range_squared(const MeasurementNoise& noise);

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
