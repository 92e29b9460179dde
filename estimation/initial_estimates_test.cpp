#include "estimation/initial_estimates.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cmath>

#include "processor/conversions.h"
#include "tests/support/default_noise.h"
#include "tests/support/estimation_test_support.h"

namespace velmora {
namespace {

using testing_support::max_abs_diff;

Eigen::Matrix2d converted(double x, double y) {
  double Rxx, Ryy, Rxy;
  converted_covariance(x, y, Rxx, Ryy, Rxy, default_measurement_noise());
  Eigen::Matrix2d R;
  R << Rxx, Rxy, Rxy, Ryy;
  return R;
}

TEST(ConvertedCovariance, AlongAndAcrossTheLineOfSight) {
  struct Case {
    double x, y, Rxx, Ryy, Rxy, tolerance;
  };
  // Values to the digits they are known, within half a unit of the last one. At 10 km the
  // cross-range variance is over 300 times the range variance.
  const Case cases[] = {
      {10000, 0, 123.957, 39984.04, 0, 0.005},
      {1000, 0, 100.200, 399.880, 0, 0.0005},
      {7071.0678, 7071.0678, 20054.0, 20054.0, -19930.0, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    const Eigen::Matrix2d R = converted(c.x, c.y);
    EXPECT_NEAR(R(0, 0), c.Rxx, c.tolerance);
    EXPECT_NEAR(R(1, 1), c.Ryy, c.tolerance);
    EXPECT_NEAR(R(0, 1), c.Rxy, c.tolerance);
  }
  EXPECT_EQ(converted(10000, 0)(0, 1), 0);
}

TEST(ConvertedCovariance, TurnsWithTheLineOfSight) {
  // At any azimuth the covariance is the one on the x axis, rotated: Rot R(r, 0) Rot^T, by the
  // azimuth as the library reads it (wrapped with its single-precision 2pi).
  const double r = 25000;
  const Eigen::Matrix2d R0 = converted(r, 0);
  for (double angle : {0.3, 1.2, 2.0, 3.5, 4.71238898, 6.0}) {
    SCOPED_TRACE(angle);
    const double x = r * std::cos(angle), y = r * std::sin(angle);
    double range, theta;
    polar_from_xy(x, y, range, theta);
    Eigen::Matrix2d rot;
    rot << std::cos(theta), -std::sin(theta), std::sin(theta), std::cos(theta);
    const Eigen::Matrix2d R = converted(x, y);
    EXPECT_LT(max_abs_diff(R, rot * R0 * rot.transpose()), 1e-7 * R0.norm()) << R;
  }
}

// The principal variances from the range alone are the covariance's eigenvalues, so the
// noise-aware turn test may settle a step from them; near the radar and at long range, at
// several azimuths.
TEST(ConvertedCovariance, PrincipalVariancesAreItsEigenvalues) {
  for (const double r : {300.0, 10000.0, 90000.0}) {
    for (const double angle : {0.0, 0.7, 2.5, 4.0}) {
      SCOPED_TRACE(testing::Message() << "r " << r << ", angle " << angle);
      const double x = r * std::cos(angle), y = r * std::sin(angle);
      const Eigen::Vector2d eigen = Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d>(converted(x, y))
                                        .eigenvalues();  // ascending
      double low, high;
      converted_principal_variances(x, y, default_measurement_noise(), low, high);
      EXPECT_NEAR(low, eigen(0), 1e-9 * r * r + 1e-9);
      EXPECT_NEAR(high, eigen(1), 1e-9 * r * r + 1e-9);
    }
  }
}

// Linear map from stacked positions (x1, y1, x2, y2, ...) to a state, and the covariance it
// carries from independent position errors: J diag(R1, R2, ...) J^T.
template <int N, int K>
Eigen::Matrix<double, N, N> propagate(const Eigen::Matrix<double, N, 2 * K>& J,
                                      const Eigen::Matrix2d (&R)[K]) {
  Eigen::Matrix<double, 2 * K, 2 * K> block = Eigen::Matrix<double, 2 * K, 2 * K>::Zero();
  for (int k = 0; k < K; ++k) block.template block<2, 2>(2 * k, 2 * k) = R[k];
  return J * block * J.transpose();
}

TEST(TwoPointInit, VelocityFromTheDifferenceAndItsPropagatedCovariance) {
  const double x1 = 9000, y1 = 4000, x2 = 8950, y2 = 4030, T = 2.5;
  cv_state_vector state;
  cv_state_covariance P;
  two_point_init(x1, y1, x2, y2, T, state, P, default_measurement_noise());
  EXPECT_EQ(state, cv_state_vector(x2, (x2 - x1) / T, y2, (y2 - y1) / T));

  // Both positions taken with the newer one's covariance.
  Eigen::Matrix<double, 4, 4> J = Eigen::Matrix<double, 4, 4>::Zero();
  J(CV_X, 2) = 1;
  J(CV_VX, 0) = -1 / T;
  J(CV_VX, 2) = 1 / T;
  J(CV_Y, 3) = 1;
  J(CV_VY, 1) = -1 / T;
  J(CV_VY, 3) = 1 / T;
  const Eigen::Matrix2d R[2] = {converted(x2, y2), converted(x2, y2)};
  const cv_state_covariance expected = propagate<4, 2>(J, R);
  EXPECT_LT(max_abs_diff(P, expected), 1e-9 * expected.norm()) << P << "\n\n" << expected;
  EXPECT_EQ(P, P.transpose());
}

TEST(TwoPointInit, SamePositionsGiveZeroVelocity) {
  cv_state_vector state;
  cv_state_covariance P1, P2;
  two_point_init(3000, -4000, 3000, -4000, 1, state, P1, default_measurement_noise());
  EXPECT_EQ(state, cv_state_vector(3000, 0, -4000, 0));
  // T scales only the velocity terms: by 1/T against position, 1/T^2 for velocity.
  two_point_init(3000, -4000, 3000, -4000, 2, state, P2, default_measurement_noise());
  EXPECT_EQ(P2(CV_X, CV_X), P1(CV_X, CV_X));
  EXPECT_EQ(P2(CV_X, CV_Y), P1(CV_X, CV_Y));
  EXPECT_NEAR(P2(CV_X, CV_VY), P1(CV_X, CV_VY) / 2, 1e-12);
  EXPECT_NEAR(P2(CV_VX, CV_VX), P1(CV_VX, CV_VX) / 4, 1e-12);
}

TEST(ThreePointInit, CovarianceIsTheExactPropagationOfThreePositions) {
  const double x[3] = {12000, 11900, 11790}, y[3] = {-3000, -2940, -2890};
  const double T1 = 2, T2 = 3;
  state_vector state;
  state_covariance P;
  three_point_init(x[0], y[0], x[1], y[1], x[2], y[2], T1, T2, state, P,
                   default_measurement_noise());

  // Position: newest; velocity: the newest difference; acceleration: change of the two
  // successive velocities over the mean step.
  const double Th = (T1 + T2) / 2;
  Eigen::Matrix<double, 6, 6> J = Eigen::Matrix<double, 6, 6>::Zero();
  for (int axis = 0; axis < 2; ++axis) {
    const int pos = axis == 0 ? X : Y;
    J(pos, 4 + axis) = 1;
    J(pos + 1, 4 + axis) = 1 / T2;
    J(pos + 1, 2 + axis) = -1 / T2;
    J(pos + 2, 4 + axis) = 1 / (T2 * Th);
    J(pos + 2, 2 + axis) = (-1 / T2 - 1 / T1) / Th;
    J(pos + 2, 0 + axis) = 1 / (T1 * Th);
  }
  Eigen::Matrix<double, 6, 1> stacked;
  stacked << x[0], y[0], x[1], y[1], x[2], y[2];
  EXPECT_LT(max_abs_diff(state, J * stacked), 1e-9) << state.transpose();

  const Eigen::Matrix2d R[3] = {converted(x[0], y[0]), converted(x[1], y[1]),
                                converted(x[2], y[2])};
  const state_covariance expected = propagate<6, 3>(J, R);
  EXPECT_LT(max_abs_diff(P, expected), 1e-9 * expected.norm()) << P << "\n\n" << expected;
  EXPECT_EQ(P, P.transpose());
}

TEST(ThreePointInit, ConstantVelocityHasNoAcceleration) {
  // Collinear, equally spaced in time and distance: 60 m and -40 m every 2 s.
  state_vector state;
  state_covariance P;
  three_point_init(5000, 1000, 5060, 960, 5120, 920, 2, 2, state, P, default_measurement_noise());
  EXPECT_EQ(state(X), 5120);
  EXPECT_EQ(state(VX), 30);
  EXPECT_EQ(state(VY), -20);
  EXPECT_EQ(state(AX), 0);
  EXPECT_EQ(state(AY), 0);
}

TEST(InitialEstimateLimits, ZeroStepIsNonFiniteAndTheRadarPositionIsHarmless) {
  cv_state_vector cv;
  cv_state_covariance cvP;
  two_point_init(100, 100, 200, 200, 0, cv, cvP, default_measurement_noise());
  EXPECT_FALSE(cv.allFinite());
  state_vector state;
  state_covariance P;
  three_point_init(0, 0, 100, 0, 200, 0, 0, 0, state, P, default_measurement_noise());
  EXPECT_FALSE(P.allFinite());
  // At the radar: range 0, azimuth 0; only the range noise remains, along x.
  const Eigen::Matrix2d R = converted(0, 0);
  EXPECT_TRUE(R.allFinite());
  EXPECT_NEAR(R(0, 0), 50 * (std::exp(-0.0008) + 1), 1e-12);
  EXPECT_EQ(R(0, 1), 0);
}

}  // namespace
}  // namespace velmora
