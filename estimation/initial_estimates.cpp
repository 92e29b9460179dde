#include "estimation/initial_estimates.h"

#include <algorithm>
#include <cmath>

#include "processor/conversions.h"

namespace velmora {

void converted_covariance(
    double x, double y, double& Rxx, double& Ryy, double& Rxy, const MeasurementNoise& noise) {
  double r, theta;
  polar_from_xy(x, y, r, theta);
  // lambda1 = exp(-sigma_theta^2 / 2), lambda2 = exp(-2 sigma_theta^2); sigma_r^2 [m^2] enters b.
  const double lambda1 = std::exp(-(noise.azimuth_variance / 2));
  const double lambda2 = std::exp(-(2 * noise.azimuth_variance));
  const double a = 1 / (lambda1 * lambda1) - 2;
  const double b = (r * r + noise.range_variance) * 0.5;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double c2 = std::cos(2 * theta);
  const double s2 = std::sin(2 * theta);
  Rxx = a * r * r * c * c + (lambda2 * c2 + 1) * b;
  Ryy = a * r * r * s * s + (1 - lambda2 * c2) * b;
  Rxy = s2 * (b * lambda2) + a * r * r * s * c;
}

PositionNoise position_noise(double x, double y, const MeasurementNoise& noise) {
  PositionNoise n;
  converted_covariance(x, y, n.xx, n.yy, n.xy, noise);
  return n;
}

PositionNoise step_noise(const PositionNoise& from, const PositionNoise& to) {
  return {from.xx + to.xx, from.yy + to.yy, from.xy + to.xy};
}

double variance_along(const PositionNoise& noise, double dx, double dy) {
  const double d2 = dx * dx + dy * dy;
  if (d2 == 0) {
    const double mean = (noise.xx + noise.yy) / 2, half = (noise.xx - noise.yy) / 2;
    return std::max(0.0, mean - std::sqrt(half * half + noise.xy * noise.xy));
  }
  return (dx * dx * noise.xx + 2 * dx * dy * noise.xy + dy * dy * noise.yy) / d2;
}

double variance_across(const PositionNoise& noise, double dx, double dy) {
  return variance_along(noise, -dy, dx);
}

void converted_principal_variances(
    double x, double y, const MeasurementNoise& noise, double& low, double& high) {
  // In the frame of the line of sight (c, s) the covariance is a r^2 u u^T + b I + b lambda2 M,
  // M = [[c2, s2], [s2, -c2]] having the eigenvalue 1 along u = (c, s) and -1 across it.
  const double r2 = x * x + y * y;
  const double lambda1 = std::exp(-(noise.azimuth_variance / 2));
  const double lambda2 = std::exp(-(2 * noise.azimuth_variance));
  const double a = 1 / (lambda1 * lambda1) - 2;
  const double b = (r2 + noise.range_variance) * 0.5;
  const double along = a * r2 + b * (1 + lambda2);
  const double across = b * (1 - lambda2);
  low = std::min(along, across);
  high = std::max(along, across);
}

double converted_trace_per_range_squared(const MeasurementNoise& noise) {
  // Rxx + Ryy = a r^2 + 2 b = (1 / lambda1^2 - 1) r^2 + sigma_r^2.
  const double lambda1 = std::exp(-(noise.azimuth_variance / 2));
  return 1 / (lambda1 * lambda1) - 1;
}

void two_point_init(double x1,
                    double y1,
                    double x2,
                    double y2,
                    double T,
                    cv_state_vector& state,
                    cv_state_covariance& covariance,
                    const MeasurementNoise& noise) {
  state(CV_X) = x2;
  state(CV_VX) = (x2 - x1) / T;
  state(CV_Y) = y2;
  state(CV_VY) = (y2 - y1) / T;

  // The velocity is a difference of two independent positions; only the newer one's covariance
  // is used for both.
  double Rxx, Ryy, Rxy;
  converted_covariance(x2, y2, Rxx, Ryy, Rxy, noise);
  const double T2 = T * T;
  covariance << Rxx, Rxx / T, Rxy, Rxy / T,          //
      Rxx / T, 2 * Rxx / T2, Rxy / T, 2 * Rxy / T2,  //
      Rxy, Rxy / T, Ryy, Ryy / T,                    //
      Rxy / T, 2 * Rxy / T2, Ryy / T, 2 * Ryy / T2;
}

namespace {

// One 3x3 block (position, velocity, acceleration) of the three-point covariance for one
// component pair: R1, R2, R3 are that component of the three positions' covariances.
Eigen::Matrix3d three_point_block(double R1, double R2, double R3, double T1, double T2) {
  const double Ts = T1 + T2;
  const double Th = Ts * 0.5;
  const double T1sq = T1 * T1;
  const double T2sq = T2 * T2;
  const double Tssq = Ts * Ts;
  const double pp = R3;
  const double pv = R3 / T2;
  const double pa = (R3 / T2) / Th;
  const double vv = (R3 + R2) / T2sq;
  const double va = ((R3 + R2) / T2sq + R2 / (T1 * T2)) / Th;
  const double aa = ((R2 + R1) / T1sq + (R3 + R2) / T2sq + 2 * R2 / (T1 * T2)) * 4 / Tssq;
  Eigen::Matrix3d block;
  block << pp, pv, pa,  //
      pv, vv, va,       //
      pa, va, aa;
  return block;
}

}  // namespace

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
                      const MeasurementNoise& noise) {
  const double Ts = T1 + T2;
  const double Th = Ts * 0.5;
  // Velocity from the two newest positions; acceleration from the change between the two
  // successive velocities over the mean step.
  const double vx = (x3 - x2) / T2;
  const double vy = (y3 - y2) / T2;
  state(X) = x3;
  state(VX) = vx;
  state(AX) = (vx - (x2 - x1) / T1) / Th;
  state(Y) = y3;
  state(VY) = vy;
  state(AY) = (vy - (y2 - y1) / T1) / Th;

  double Rxx[3], Ryy[3], Rxy[3];
  converted_covariance(x1, y1, Rxx[0], Ryy[0], Rxy[0], noise);
  converted_covariance(x2, y2, Rxx[1], Ryy[1], Rxy[1], noise);
  converted_covariance(x3, y3, Rxx[2], Ryy[2], Rxy[2], noise);

  // Three independent position errors propagated exactly through the differences above.
  const Eigen::Matrix3d xy = three_point_block(Rxy[0], Rxy[1], Rxy[2], T1, T2);
  covariance.topLeftCorner<3, 3>() = three_point_block(Rxx[0], Rxx[1], Rxx[2], T1, T2);
  covariance.bottomRightCorner<3, 3>() = three_point_block(Ryy[0], Ryy[1], Ryy[2], T1, T2);
  covariance.topRightCorner<3, 3>() = xy;
  covariance.bottomLeftCorner<3, 3>() = xy;
}

}  // namespace velmora
