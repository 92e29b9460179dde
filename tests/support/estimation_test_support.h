// Helpers shared by the estimation tests: rotations of the horizontal frame and matrix checks.
#ifndef VELMORA_TESTS_SUPPORT_ESTIMATION_TEST_SUPPORT_H
#define VELMORA_TESTS_SUPPORT_ESTIMATION_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cmath>

#include "estimation/types.h"

namespace velmora {
namespace testing_support {

// Rotation of the horizontal frame by phi [rad], applied to position, velocity and acceleration.
inline state_covariance rotation(double phi) {
  const double c = std::cos(phi), s = std::sin(phi);
  state_covariance T = state_covariance::Zero();
  const int pairs[3][2] = {{X, Y}, {VX, VY}, {AX, AY}};
  for (const auto& p : pairs) {
    T(p[0], p[0]) = c;
    T(p[0], p[1]) = -s;
    T(p[1], p[0]) = s;
    T(p[1], p[1]) = c;
  }
  return T;
}

// Largest absolute element difference.
template <typename A, typename B>
double max_abs_diff(const A& a, const B& b) {
  return (a - b).cwiseAbs().maxCoeff();
}

// A plausible, well-conditioned covariance: 50 m, 5 m/s, 1 m/s^2 with some correlation.
inline state_covariance sample_covariance() {
  state_covariance L = state_covariance::Zero();
  const double sd[6] = {50, 5, 1, 40, 4, 0.8};
  for (int i = 0; i < 6; ++i) L(i, i) = sd[i];
  L(VX, X) = 2;
  L(VY, Y) = -1.5;
  L(Y, X) = 10;
  L(AX, VX) = 0.3;
  return L * L.transpose();
}

}  // namespace testing_support
}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_ESTIMATION_TEST_SUPPORT_H
