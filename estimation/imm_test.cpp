#include "estimation/imm.h"

#include <gtest/gtest.h>

#include <Eigen/LU>
#include <cmath>
#include <cstring>

#include "estimation/ekf.h"
#include "estimation/gate.h"
#include "tests/support/default_noise.h"
#include "tests/support/estimation_test_support.h"

namespace velmora {
namespace {

using testing_support::max_abs_diff;
using testing_support::sample_covariance;

// Intensities chosen so that the single-precision steps of the schedule differ from double ones.
RadarPara schedule_params() {
  RadarPara params{};
  params.q_model1 = 0.37f;
  params.q_model2_fast = 0.3f;
  params.q_model2_slow = 0.1f;
  params.q_model3_fast = 0.9f;
  params.q_model3_slow = 0.7f;
  return params;
}

TEST(BuildModelMatrices, ZeroStepIsIdentityWithoutNoise) {
  for (CycleKind cycle : {CycleKind::search, CycleKind::beam}) {
    for (double speed : {0.0, 75.0, 300.0}) {
      SCOPED_TRACE(testing::Message() << "speed " << speed);
      ModelMatrices m;
      build_model_matrices(cycle, speed, 0, schedule_params(), m, MotionModels{}, 0, 0);
      for (const state_covariance& F : m.F) EXPECT_EQ(F, state_covariance::Identity());
      for (const state_covariance& Q : m.Q) EXPECT_EQ(Q, state_covariance::Zero());
    }
  }
}

// Unit-intensity matrices: every intensity 1 (speed 10 takes the plain slow ones).
ModelMatrices unit_matrices(double dt) {
  RadarPara params{};
  params.q_model1 = params.q_model2_slow = params.q_model3_slow = 1;
  ModelMatrices m;
  build_model_matrices(CycleKind::search, 10, dt, params, m, MotionModels{}, 0, 0);
  return m;
}

TEST(BuildModelMatrices, SingerStepComposesOverTime) {
  // Two steps of 0.5 s are one step of 1 s: F(1) = F(.5) F(.5), Q(1) = F(.5) Q(.5) F(.5)^T + Q(.5).
  const ModelMatrices half = unit_matrices(0.5), one = unit_matrices(1.0);
  EXPECT_LT(max_abs_diff(half.F[0] * half.F[0], one.F[0]), 1e-14) << one.F[0];
  const state_covariance composed = half.F[0] * half.Q[0] * half.F[0].transpose() + half.Q[0];
  EXPECT_LT(max_abs_diff(composed, one.Q[0]), 1e-12) << one.Q[0];
  // The velocity integrates the decaying acceleration: F(1)(vx, ax) = (1 - e^-0.2) / 0.2.
  EXPECT_NEAR(one.F[0](VX, AX), -std::expm1(-0.2) / 0.2, 1e-15);
  EXPECT_EQ(one.F[0](X, VX), 1);
  EXPECT_EQ(one.F[0](AX, AX), std::exp(-0.2));
  // No coupling between the axes.
  const Eigen::Matrix3d F_xy = one.F[0].topRightCorner<3, 3>(),
                        Q_yx = one.Q[0].bottomLeftCorner<3, 3>();
  EXPECT_EQ(F_xy, Eigen::Matrix3d::Zero());
  EXPECT_EQ(Q_yx, Eigen::Matrix3d::Zero());
  const Eigen::Matrix3d Q_x = one.Q[0].topLeftCorner<3, 3>(),
                        Q_y = one.Q[0].bottomRightCorner<3, 3>();
  EXPECT_EQ(Q_x, Q_y);
}

TEST(BuildModelMatrices, NoiseShapeIsTheIntegratedWhiteJerk) {
  // q(T) = integral over [0, T] of phi phi^T, phi(t) the acceleration column of F(t): Simpson.
  const double T = 1.0;
  const int n = 2000;
  Eigen::Matrix3d integral = Eigen::Matrix3d::Zero();
  for (int k = 0; k <= n; ++k) {
    const double t = T * k / n;
    const Eigen::Vector3d phi = unit_matrices(t).F[0].block<3, 1>(0, AX);
    const double weight = (k == 0 || k == n) ? 1 : (k % 2 ? 4 : 2);
    integral += weight * phi * phi.transpose();
  }
  integral *= T / n / 3;
  const Eigen::Matrix3d q = unit_matrices(T).Q[0].topLeftCorner<3, 3>();
  EXPECT_LT(max_abs_diff(q, integral), 1e-9) << q << "\n\n" << integral;
}

TEST(NoiseIntensities, ScheduleClassesInBothVariants) {
  const RadarPara p = schedule_params();
  // The single-precision steps: a twentieth, and the search factors 2 and 10, in float.
  const double q1 = p.q_model1, q2f = p.q_model2_fast, q2s = p.q_model2_slow;
  const double q3f = p.q_model3_fast, q3s = p.q_model3_slow;
  const double q2s_20 = p.q_model2_slow / 20.0f, q3s_20 = p.q_model3_slow / 20.0f;
  const double q3f_2 = 2.0f * p.q_model3_fast, q3f_10 = 10.0f * p.q_model3_fast;
  ASSERT_NE(q2s_20, q2s / 20);
  ASSERT_NE(q3f_10, 10 * q3f);
  struct Case {
    double speed;
    double search2, search3, beam2, beam3;
  };
  const Case cases[] = {
      {0, q2s_20, q3s_20, q2s_20, q3s_20},
      {5, q2s_20, q3s_20, q2s_20, q3s_20},
      {5.001, q2s, q3s, q2f, q3f},
      {20, q2s, q3s, q2f, q3f},
      {20.001, q2s, q3f, q2f, q3f},
      {30, q2s, q3f, q2f, q3f},
      {30.001, q2f, q3f, q2f, q3f},
      {50, q2f, q3f, q2f, q3f},
      {50.001, q2f, q3f_2, 10 * q2f, 10 * q3f},
      {100, q2f, q3f_2, 10 * q2f, 10 * q3f},
      {100.001, q2f, q3f_10, q2f, q3f},
      {150, q2f, q3f_10, q2f, q3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed);
    double s[host_schedules];
    noise_intensities(CycleKind::search, c.speed, p, s);
    EXPECT_EQ(s[0], q1);
    EXPECT_EQ(s[1], c.search2);
    EXPECT_EQ(s[2], c.search3);
    noise_intensities(CycleKind::beam, c.speed, p, s);
    EXPECT_EQ(s[0], q1);
    EXPECT_EQ(s[1], c.beam2);
    EXPECT_EQ(s[2], c.beam3);
  }
}

// The accelerating set for T = 2 s, worked by hand from the white-acceleration and white-jerk
// integrals: quiet constant velocity (intensity 0.5); for a track heading along x, the gentle
// model's white jerk (0.1) on x and the quiet model on y; and the Singer manoeuvre model at its
// own intensity 7 or, with none, the host's schedule.
TEST(BuildModelMatrices, AcceleratingSetAgainstHandValues) {
  const double noise[profile_model_noises] = {0.5, 0.1, 7};
  const MotionModels models = motion_models(1, noise);
  const auto axes = [](const Eigen::Matrix3d& x_axis, const Eigen::Matrix3d& y_axis) {
    state_covariance m = state_covariance::Zero();
    m.topLeftCorner<3, 3>() = x_axis;
    m.bottomRightCorner<3, 3>() = y_axis;
    return m;
  };
  Eigen::Matrix3d F_cv, Q_cv, F_ca, Q_ca;
  F_cv << 1, 2, 0, 0, 1, 0, 0, 0, 0;
  Q_cv << 4.0 / 3, 1, 0, 1, 1, 0, 0, 0, 0;  // 0.5 (T^3/3, T^2/2; T^2/2, T)
  F_ca << 1, 2, 2, 0, 1, 2, 0, 0, 1;
  // 0.1 (T^5/20, T^4/8, T^3/6; T^4/8, T^3/3, T^2/2; T^3/6, T^2/2, T)
  Q_ca << 0.16, 0.2, 0.4 / 3, 0.2, 0.8 / 3, 0.2, 0.4 / 3, 0.2, 0.2;

  const RadarPara params = schedule_params();
  for (CycleKind cycle : {CycleKind::search, CycleKind::beam}) {
    ModelMatrices m;
    build_model_matrices(cycle, 150, 2.0, params, m, models, 150, 0);
    EXPECT_LT(max_abs_diff(m.F[0], axes(F_cv, F_cv)), 1e-15);
    EXPECT_LT(max_abs_diff(m.Q[0], axes(Q_cv, Q_cv)), 1e-15) << m.Q[0];
    EXPECT_LT(max_abs_diff(m.F[1], axes(F_ca, F_cv)), 1e-15) << m.F[1];
    EXPECT_LT(max_abs_diff(m.Q[1], axes(Q_ca, Q_cv)), 1e-15) << m.Q[1];
    // At rest there is no heading: the white jerk on both axes.
    build_model_matrices(cycle, 0, 2.0, params, m, models, 0, 0);
    EXPECT_LT(max_abs_diff(m.F[1], axes(F_ca, F_ca)), 1e-15);
    EXPECT_LT(max_abs_diff(m.Q[1], axes(Q_ca, Q_ca)), 1e-15);
    const ModelMatrices unit = unit_matrices(2.0);
    EXPECT_EQ(m.F[2], unit.F[0]);
    EXPECT_LT(max_abs_diff(m.Q[2], 7 * unit.Q[0]), 1e-12);

    // Without its own intensity the manoeuvre model is the Singer set's model 3.
    const double host_noise[profile_model_noises] = {0.5, 0.1, 0};
    const MotionModels host_manoeuvre = motion_models(1, host_noise);
    ModelMatrices singer;
    build_model_matrices(cycle, 150, 2.0, params, singer, MotionModels{}, 0, 0);
    build_model_matrices(cycle, 150, 2.0, params, m, host_manoeuvre, 150, 0);
    EXPECT_EQ(m.Q[2], singer.Q[2]);
  }

  // Heading (0.6, 0.8): an acceleration along it persists and one across it is dropped; the
  // velocity noise is the white jerk's along the heading and the quiet model's across it.
  {
    ModelMatrices m;
    build_model_matrices(CycleKind::search, 150, 2.0, params, m, models, 90, 120);
    state_vector along = state_vector::Zero(), across = state_vector::Zero();
    along(AX) = 0.6, along(AY) = 0.8;
    across(AX) = -0.8, across(AY) = 0.6;
    const state_vector a1 = m.F[1] * along, a2 = m.F[1] * across;
    EXPECT_NEAR(a1(AX), 0.6, 1e-15);
    EXPECT_NEAR(a1(AY), 0.8, 1e-15);
    EXPECT_NEAR(a1(VX), 0.6 * 2, 1e-15);  // v grows by a T
    EXPECT_NEAR(a1(X), 0.6 * 2, 1e-15);   // x by a T^2 / 2
    EXPECT_LT(a2.cwiseAbs().maxCoeff(), 1e-15) << a2.transpose();
    Eigen::Matrix<double, 2, 6> velocity = Eigen::Matrix<double, 2, 6>::Zero();
    velocity(0, VX) = 0.6, velocity(0, VY) = 0.8;   // along
    velocity(1, VX) = -0.8, velocity(1, VY) = 0.6;  // across
    const Eigen::Matrix2d q = velocity * m.Q[1] * velocity.transpose();
    EXPECT_NEAR(q(0, 0), 0.1 * 8 / 3, 1e-15);  // gentle T^3 / 3
    EXPECT_NEAR(q(1, 1), 0.5 * 2, 1e-15);      // quiet T
    EXPECT_NEAR(q(0, 1), 0, 1e-15);
  }

  // The bounds the gate reach relies on hold for each model at every step up to T.
  PositionNoiseBound bounds[max_model_count];
  position_noise_bounds(CycleKind::search, 150, params, models, bounds);
  for (double T : {0.1, 1.0, 4.5, 30.0}) {
    ModelMatrices m;
    build_model_matrices(CycleKind::search, 150, T, params, m, models, 90, 120);
    for (int j = 0; j < default_model_count; ++j) {
      // White acceleration and white jerk meet their bounds exactly, up to rounding.
      EXPECT_LE(m.Q[j](X, X),
                (bounds[j].t3 * T * T * T + bounds[j].t5 * std::pow(T, 5)) * (1 + 1e-12))
          << T << " " << j;
      EXPECT_EQ(m.F[j](X, X), 1);
      EXPECT_EQ(m.F[j](X, VX), T);
      EXPECT_GE(m.F[j](X, AX), 0);
      EXPECT_LE(m.F[j](X, AX), T * T / 2 * (1 + 1e-15));
      // Across the axes only through the acceleration, and only where the bound says so.
      EXPECT_EQ(m.F[j](X, Y), 0);
      EXPECT_EQ(m.F[j](X, VY), 0);
      EXPECT_LE(std::fabs(m.F[j](X, AY)), bounds[j].crosses_axes ? T * T / 2 : 0.0);
    }
  }
}

TEST(BuildModelMatrices, EachModelScalesTheCommonShape) {
  const ModelMatrices unit = unit_matrices(0.7);
  for (CycleKind cycle : {CycleKind::search, CycleKind::beam}) {
    ModelMatrices m;
    build_model_matrices(cycle, 75, 0.7, schedule_params(), m, MotionModels{}, 0, 0);
    double s[host_schedules];
    noise_intensities(cycle, 75, schedule_params(), s);
    for (int j = 0; j < default_model_count; ++j) {
      EXPECT_EQ(m.F[j], unit.F[0]) << j;
      EXPECT_EQ(m.Q[j], s[j] * unit.Q[0]) << j;
    }
  }
}

// A track with three distinct model estimates.
class ImmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int j = 0; j < default_model_count; ++j) {
      state_vector x;
      x << 5000 + 30 * j, -100 + 4 * j, 0.5 * j, 2000 - 20 * j, 50 - 3 * j, -0.2 * j;
      state_map(track.model_state[j]) = x;
      covariance_map(track.model_covariance[j]) = (1 + 0.5 * j) * sample_covariance();
      track.model_probability[j] = 0.3333;
    }
  }
  TrackRecord track;
  const model_transition_matrix p = modelTransition();
};

TEST_F(ImmTest, TransitionRowsAreDistributions) {
  // Row i lists the switches out of model i.
  EXPECT_EQ(p(1, 0), 0.3);
  EXPECT_EQ(p(0, 1), 0.15);
  for (int i = 0; i < default_model_count; ++i) EXPECT_NEAR(p.row(i).sum(), 1, 1e-15);
}

TEST_F(ImmTest, MixingWeightsFromEqualProbabilities) {
  // Unit model states make the mixed state the column of weights w(. | j).
  for (int i = 0; i < default_model_count; ++i) {
    state_map(track.model_state[i]) = state_vector::Unit(i);
    covariance_map(track.model_covariance[i]).setZero();
  }
  const TrackRecord before = track;
  imm_mix(track, p);
  const double c[3] = {0.383295, 0.23331, 0.383295};
  for (int j = 0; j < default_model_count; ++j) {
    SCOPED_TRACE(j);
    const state_vector x0 = state_map(track.model_state[j]);
    state_vector w = state_vector::Zero();
    for (int i = 0; i < default_model_count; ++i) w(i) = p(i, j) * 0.3333 / c[j];
    EXPECT_LT(max_abs_diff(x0, w), 1e-15) << x0.transpose();
    // Spread of the unit states about their mean: sum_i w_i (e_i - x0)(e_i - x0)^T.
    state_covariance spread = state_covariance::Zero();
    for (int i = 0; i < default_model_count; ++i) {
      const state_vector d = state_vector::Unit(i) - w;
      spread += w(i) * d * d.transpose();
    }
    EXPECT_LT(max_abs_diff(covariance_map(track.model_covariance[j]), spread), 1e-15);
  }
  EXPECT_NEAR(track.model_state[0][0], 0.8 / 1.15, 1e-15);
  EXPECT_NEAR(track.model_state[0][1], 0.3 / 1.15, 1e-15);
  EXPECT_NEAR(track.model_state[0][2], 0.05 / 1.15, 1e-15);
  // Probabilities and the combined estimate are left alone.
  for (int j = 0; j < default_model_count; ++j) EXPECT_EQ(track.model_probability[j], 0.3333);
  EXPECT_EQ(0, std::memcmp(track.state, before.state, sizeof track.state));
}

TEST_F(ImmTest, EqualLikelihoodsLeaveTheProbabilitiesProportionalToThePrediction) {
  track.model_probability[0] = 0.6;
  track.model_probability[1] = 0.3;
  track.model_probability[2] = 0.1;
  const Eigen::Vector3d mu(0.6, 0.3, 0.1);
  const Eigen::Vector3d c = p.transpose() * mu;
  range_azimuth_block S[max_model_count];
  for (range_azimuth_block& s : S) s << 180, 0.1, 0.1, 0.002;
  const double g[max_model_count] = {2.5, 2.5, 2.5};
  imm_update_probabilities(track, p, g, S);
  for (int j = 0; j < default_model_count; ++j)
    EXPECT_NEAR(track.model_probability[j], c(j), 1e-15);
}

TEST_F(ImmTest, ProbabilitiesWeighTheGaussianLikelihoods) {
  range_azimuth_block S[max_model_count];
  S[0] << 150, 0.05, 0.05, 0.0006;
  S[1] << 400, 0.2, 0.2, 0.002;
  S[2] << 900, -0.5, -0.5, 0.01;
  const double g[max_model_count] = {7.0, 2.0, 0.5};
  const Eigen::Vector3d c = p.transpose() * Eigen::Vector3d::Constant(0.3333);
  Eigen::Vector3d expected;
  for (int j = 0; j < default_model_count; ++j)
    expected(j) = c(j) * std::exp(-0.5 * g[j]) / std::sqrt(S[j].determinant());
  expected /= expected.sum();
  imm_update_probabilities(track, p, g, S);
  double sum = 0;
  for (int j = 0; j < default_model_count; ++j) {
    // The determinant is a single-precision step: 1e-6 relative.
    EXPECT_NEAR(track.model_probability[j], expected(j), 1e-6 * expected(j));
    sum += track.model_probability[j];
  }
  EXPECT_NEAR(sum, 1, 1e-15);
}

// The consistent likelihood: each model weighed by the Gaussian of its whole innovation,
// mu_j proportional to c_j exp(-g_j / 2) / sqrt(det S_j). Statistics and determinants far apart,
// so that the exponent's sign and the determinant's power each move every probability.
TEST_F(ImmTest, ConsistentLikelihoodIsTheWholeGaussianOfEachModel) {
  struct Case {
    double mu[3], g[3], det_S[3];
  };
  const Case cases[] = {
      {{0.3333, 0.3333, 0.3333}, {1.0, 4.0, 0.5}, {2.0e4, 3.0e5, 9.0e6}},
      {{0.7, 0.2, 0.1}, {6.0, 0.2, 2.0}, {5.0e5, 4.0e3, 1.0e7}},
      {{0.1, 0.1, 0.8}, {0.0, 0.0, 0.0}, {1.0, 100.0, 1.0e4}},  // the normalisers alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mu[0] << " " << c.g[0]);
    for (int j = 0; j < default_model_count; ++j) track.model_probability[j] = c.mu[j];
    double expected[3], total = 0;
    for (int j = 0; j < default_model_count; ++j) {
      double cj = 0;
      for (int i = 0; i < default_model_count; ++i) cj += p(i, j) * c.mu[i];
      expected[j] = cj * std::exp(-0.5 * c.g[j]) / std::sqrt(c.det_S[j]);
      total += expected[j];
    }
    imm_update_probabilities(track, p, c.g, c.det_S);
    for (int j = 0; j < default_model_count; ++j) {
      EXPECT_NEAR(track.model_probability[j], expected[j] / total, 1e-14) << j;
    }
  }
}

// The stay probability p of every model sits on its own diagonal: p(i, i) = p, the rest of row i
// (1 - p) / (count - 1); p = 0 leaves the set's own matrix.
TEST(ModelTransition, StayProbabilityIsEachModelsOwnDiagonal) {
  const double no_noise[profile_model_noises] = {};
  for (int set = 0; set < model_set_count; ++set) {
    const MotionModels models = motion_models(set, no_noise);
    const int n = models.count();
    for (const double stay : {0.5, 0.9, 0.97}) {
      SCOPED_TRACE(testing::Message() << "set " << set << ", stay " << stay);
      const model_transition_matrix m = model_transition_of(stay, models);
      ASSERT_EQ(m.rows(), n);
      ASSERT_EQ(m.cols(), n);
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) EXPECT_EQ(m(i, j), i == j ? stay : (1 - stay) / (n - 1));
        EXPECT_NEAR(m.row(i).sum(), 1, 1e-15);
      }
    }
    const model_transition_matrix own = model_transition_of(0, models);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) EXPECT_EQ(own(i, j), models.set.transition[i][j]);
    }
  }
}

TEST_F(ImmTest, DeterminantIsTakenInSinglePrecision) {
  // A change of S below single-precision resolution does not move the probabilities.
  range_azimuth_block S[max_model_count], S_nudged[max_model_count];
  S[0] << 150, 0.05, 0.05, 0.0006;
  S[1] << 400, 0.2, 0.2, 0.002;
  S[2] << 900, -0.5, -0.5, 0.01;
  for (int j = 0; j < default_model_count; ++j) S_nudged[j] = S[j];
  S_nudged[1](0, 0) += 1e-9;
  ASSERT_NE(S_nudged[1].determinant(), S[1].determinant());
  const double g[max_model_count] = {1, 1, 1};
  TrackRecord nudged = track;
  imm_update_probabilities(track, p, g, S);
  imm_update_probabilities(nudged, p, g, S_nudged);
  for (int j = 0; j < default_model_count; ++j)
    EXPECT_EQ(track.model_probability[j], nudged.model_probability[j]);

  // To the last bit: the four elements narrowed, both products and the difference in float. The
  // first block differs both from the double determinant narrowed once and from the narrowed
  // elements multiplied in double.
  double weighted[max_model_count];
  for (int j = 0; j < default_model_count; ++j) {
    const double c = p(0, j) * 0.3333 + p(1, j) * 0.3333 + p(2, j) * 0.3333;
    const float s00 = static_cast<float>(S[j](0, 0)), s01 = static_cast<float>(S[j](0, 1));
    const float s10 = static_cast<float>(S[j](1, 0)), s11 = static_cast<float>(S[j](1, 1));
    const float diagonal = s11 * s00, off_diagonal = s01 * s10;
    const float D = diagonal - off_diagonal;
    if (j == 0) {
      ASSERT_NE(D, static_cast<float>(S[j].determinant()));
      ASSERT_NE(static_cast<double>(D),
                static_cast<double>(s11) * s00 - static_cast<double>(s01) * s10);
    }
    weighted[j] = 1 / std::sqrt(6.283185005187988 * D) * std::exp(-0.5 * g[j]) * c;
  }
  const double total = weighted[0] + weighted[1] + weighted[2];
  for (int j = 0; j < default_model_count; ++j)
    EXPECT_EQ(track.model_probability[j], weighted[j] / total) << j;
}

TEST_F(ImmTest, CombinationAddsTheSpreadOfTheModelStates) {
  track.model_probability[0] = 0.5;
  track.model_probability[1] = 0.2;
  track.model_probability[2] = 0.3;
  imm_combine(track, default_model_count);
  state_vector x = state_vector::Zero();
  state_covariance weighted = state_covariance::Zero();
  for (int j = 0; j < default_model_count; ++j) {
    x += track.model_probability[j] * state_map(track.model_state[j]);
    weighted += track.model_probability[j] * covariance_map(track.model_covariance[j]);
  }
  EXPECT_LT(max_abs_diff(state_map(track.state), x), 1e-11);
  state_covariance spread = state_covariance::Zero();
  for (int j = 0; j < default_model_count; ++j) {
    const state_vector d = state_map(track.model_state[j]) - x;
    spread += track.model_probability[j] * d * d.transpose();
  }
  const state_covariance extra = covariance_map(track.covariance) - weighted;
  EXPECT_LT(max_abs_diff(extra, spread), 1e-9) << extra << "\n\n" << spread;
  EXPECT_GT(extra.trace(), 0);
}

TEST_F(ImmTest, NewTrackCombinesToPointNineNineNineNine) {
  // Identical model states (a new track before its first probability update), weights 0.3333
  // that sum to 0.9999: the state is 0.9999 times the common one, and each model state sits
  // 0.0001 times the common state away from it.
  for (int j = 1; j < default_model_count; ++j) {
    std::memcpy(track.model_state[j], track.model_state[0], sizeof track.model_state[0]);
    std::memcpy(track.model_covariance[j], track.model_covariance[0],
                sizeof track.model_covariance[0]);
  }
  imm_combine(track, default_model_count);
  const state_vector common = state_map(track.model_state[0]);
  EXPECT_LT(max_abs_diff(state_map(track.state), 0.9999 * common), 1e-11);
  const state_vector d = 0.0001 * common;
  const state_covariance expected =
      0.9999 * (covariance_map(track.model_covariance[0]) + d * d.transpose());
  EXPECT_LT(max_abs_diff(covariance_map(track.covariance), expected), 1e-9);

  // With probabilities that sum to 1 there is no spread at all.
  track.model_probability[0] = 0.5;
  track.model_probability[1] = 0.25;
  track.model_probability[2] = 0.25;
  imm_combine(track, default_model_count);
  EXPECT_LT(max_abs_diff(state_map(track.state), common), 1e-11);
  EXPECT_LT(
      max_abs_diff(covariance_map(track.covariance), covariance_map(track.model_covariance[0])),
      1e-9);
}

TEST_F(ImmTest, GateStatisticsUseEachModelsNoiseInOrder) {
  const RadarPara params = schedule_params();
  const measurement_vector z(5400, 0.38, 95);
  double g[max_model_count];
  model_gate_statistics(CycleKind::beam, 75, track, z, 100, 10, 0.4, params, g);
  ModelMatrices m;
  build_model_matrices(CycleKind::beam, 75, 0.4, params, m, MotionModels{}, 0, 0);
  for (int j = 0; j < default_model_count; ++j) {
    EXPECT_EQ(g[j], model_gate_statistic(m.F[j], m.Q[j], z, state_map(track.model_state[j]),
                                         covariance_map(track.model_covariance[j]), 100, 10))
        << j;
  }
}

TEST(ImmCrossCheck, ThreeIdenticalModelsActAsOneFilter) {
  // Equal intensities (speed 10 takes q_model1 and the plain slow ones) and equal model
  // estimates: the IMM cycle must reproduce a single EKF.
  RadarPara params{};
  params.q_model1 = params.q_model2_slow = params.q_model3_slow = 0.6f;
  params.q_model2_fast = params.q_model3_fast = 5;
  state_vector x;
  x << 4000, -8, 0.1, -3000, 5, 0;
  const state_covariance P = sample_covariance();
  TrackRecord track;
  const double mu[3] = {0.2, 0.5, 0.3};
  for (int j = 0; j < default_model_count; ++j) {
    state_map(track.model_state[j]) = x;
    covariance_map(track.model_covariance[j]) = P;
    track.model_probability[j] = mu[j];
  }
  const model_transition_matrix p = modelTransition();
  const double speed = std::hypot(x(VX), x(VY));
  const double dt = 1.2;
  const measurement_vector z(5010, 5.64, 2);

  imm_mix(track, p);
  double g[max_model_count];
  model_gate_statistics(CycleKind::search, speed, track, z, 100, 10, dt, params, g);
  ModelMatrices m;
  build_model_matrices(CycleKind::search, speed, dt, params, m, MotionModels{}, 0, 0);
  state_vector xs[max_model_count];
  state_covariance Ps[max_model_count];
  range_azimuth_block S[max_model_count];
  for (int j = 0; j < default_model_count; ++j) {
    model_update(m.F[j], m.Q[j], state_map(track.model_state[j]),
                 covariance_map(track.model_covariance[j]), z, 100, 10, xs[j], Ps[j], S[j]);
  }
  imm_update_probabilities(track, p, g, S);
  for (int j = 0; j < default_model_count; ++j) {
    state_map(track.model_state[j]) = xs[j];
    covariance_map(track.model_covariance[j]) = Ps[j];
  }
  imm_combine(track, default_model_count);

  state_vector x_ekf;
  state_covariance P_ekf;
  range_azimuth_block S_ekf;
  model_update(m.F[0], m.Q[0], x, P, z, 100, 10, x_ekf, P_ekf, S_ekf);
  const double g_ekf = model_gate_statistic(m.F[0], m.Q[0], z, x, P, 100, 10);

  for (int j = 0; j < default_model_count; ++j) {
    EXPECT_NEAR(g[j], g_ekf, 1e-9 * g_ekf);
    // Equal likelihoods: the probabilities become the predicted ones, c = p^T mu.
    EXPECT_NEAR(track.model_probability[j], p.col(j).dot(Eigen::Map<const Eigen::Vector3d>(mu)),
                1e-12);
  }
  EXPECT_LT(max_abs_diff(state_map(track.state), x_ekf), 1e-8) << x_ekf.transpose();
  EXPECT_LT(max_abs_diff(covariance_map(track.covariance), P_ekf), 1e-8 * P_ekf.norm());
}

}  // namespace
}  // namespace velmora
