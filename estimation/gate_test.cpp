#include "estimation/gate.h"

#include <gtest/gtest.h>

#include <Eigen/Cholesky>
#include <cmath>
#include <random>

#include "estimation/ekf.h"
#include "estimation/gate_reach.h"
#include "estimation/imm.h"
#include "estimation/initial_estimates.h"
#include "processor/conversions.h"
#include "tests/support/default_noise.h"
#include "tests/support/estimation_test_support.h"

namespace velmora {
namespace {

using testing_support::rotation;
using testing_support::sample_covariance;

// A model estimate with its F and Q for half a second, and the measurement it predicts.
class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x << -6000, 80, 0, 4500, -20, 0.5;
    RadarPara params{};
    params.q_model1 = 0.4f;
    build_model_matrices(CycleKind::search, 82, 0.5, params, m, MotionModels{}, 0, 0);
    measurement_matrix H;
    measurement_model(m.F[0] * x, z_hat, H);
  }
  state_vector x;
  ModelMatrices m;
  measurement_vector z_hat;
};

TEST_F(GateTest, NoUncertaintyLeavesTheNoiseWeightedInnovation) {
  const double V = blind_speed(100, 0);
  struct Case {
    const char* name;
    measurement_vector offset;
    double g;
  };
  const Case cases[] = {
      {"exact", measurement_vector(0, 0, 0), 0},
      {"10 m beyond", measurement_vector(10, 0, 0), 1},
      {"0.04 rad off", measurement_vector(0, 0.04, 0), 4},
      {"one blind speed off", measurement_vector(0, 0, V), 0},
      {"4 m/s and 20 m off", measurement_vector(20, 0, 4), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double g = model_gate_statistic(m.F[0], state_covariance::Zero(), z_hat + c.offset, x,
                                          state_covariance::Zero(), 100, 0);
    EXPECT_NEAR(g, c.g, 1e-9);
  }
}

TEST_F(GateTest, MatchesTheHandBuiltInnovation) {
  const state_covariance P = sample_covariance();
  const double V = blind_speed(120, 3);
  // Range 35 m long, azimuth 0.01 rad, radial velocity one blind speed plus 2.5 m/s off.
  const measurement_vector z = z_hat + measurement_vector(35, 0.01, V + 2.5);
  const double g = model_gate_statistic(m.F[0], m.Q[0], z, x, P, 120, 3);

  const state_covariance P_minus = m.F[0] * P * m.F[0].transpose() + m.Q[0];
  measurement_vector unused;
  measurement_matrix H;
  measurement_model(m.F[0] * x, unused, H);
  const measurement_covariance S = H * P_minus * H.transpose() + measurement_noise();
  const measurement_vector nu(35, 0.01, 2.5);
  const double expected = nu.dot(S.ldlt().solve(nu));
  EXPECT_NEAR(g, expected, 1e-10 * expected);
}

TEST_F(GateTest, InvariantUnderRotationAcrossAzimuthZero) {
  // The same geometry turned so that track and plot straddle azimuth 0 gives the same statistic.
  const state_covariance P = sample_covariance();
  const measurement_vector z = z_hat + measurement_vector(15, 0.012, 1);
  const double g = model_gate_statistic(m.F[0], m.Q[1], z, x, P, 100, 10);
  // Turn the prediction to 0.005 rad below 2pi; the plot lands 0.007 rad above 0.
  const double phi = two_pi - 0.005 - z_hat(AZIMUTH);
  const state_covariance T = rotation(phi);
  // The plot's physical azimuth turned past a full turn (the true 2pi) lands just above 0.
  measurement_vector z_rot = z;
  z_rot(AZIMUTH) = z(AZIMUTH) + phi - 2 * std::acos(-1.0);
  ASSERT_GT(z_rot(AZIMUTH), 0);
  ASSERT_LT(z_rot(AZIMUTH), 0.01);
  const double g_rot =
      model_gate_statistic(m.F[0], m.Q[1], z_rot, T * x, T * P * T.transpose(), 100, 10);
  EXPECT_NEAR(g_rot, g, 1e-6 * g);
}

TEST(InitiationGate, ZeroStepAndNoUncertainty) {
  cv_state_vector x;
  x << 3000, -50, -4000, 20;
  measurement_vector z_hat;
  measurement_matrix H;
  state_vector full;
  full << 3000, -50, 0, -4000, 20, 0;
  measurement_model(full, z_hat, H);
  const double g = initiation_gate_statistic(z_hat + measurement_vector(10, 0.04, 0), x,
                                             cv_state_covariance::Zero(), 0, 100, 10);
  EXPECT_NEAR(g, 1 + 4, 1e-9);
}

TEST(InitiationGate, AgreesWithTheSixStateFormOfTheSameModel) {
  // Constant velocity with white acceleration noise, written as a six-state model with no
  // acceleration state, must give the same statistic.
  const double T = 1.5;
  cv_state_vector x4;
  x4 << 12000, -200, 5000, 60;
  cv_state_covariance P4 = cv_state_covariance::Zero();
  P4.diagonal() << 400, 100, 300, 80;
  P4(CV_X, CV_VX) = P4(CV_VX, CV_X) = 50;
  P4(CV_X, CV_Y) = P4(CV_Y, CV_X) = -30;

  const int to6[4] = {X, VX, Y, VY};
  state_vector x6 = state_vector::Zero();
  state_covariance P6 = state_covariance::Zero();
  for (int i = 0; i < 4; ++i) {
    x6(to6[i]) = x4(i);
    for (int j = 0; j < 4; ++j) P6(to6[i], to6[j]) = P4(i, j);
  }
  state_covariance F = state_covariance::Identity();
  F(X, VX) = T;
  F(Y, VY) = T;
  state_covariance Q = state_covariance::Zero();
  for (int axis : {X, Y}) {
    Q(axis, axis) = 0.0009 * T * T * T * T / 4;
    Q(axis, axis + 1) = Q(axis + 1, axis) = 0.0009 * T * T * T / 2;
    Q(axis + 1, axis + 1) = 0.0009 * T * T;
  }
  measurement_vector z_hat;
  measurement_matrix H;
  measurement_model(F * x6, z_hat, H);
  const measurement_vector z = z_hat + measurement_vector(-40, 0.003, 2);
  const double g4 = initiation_gate_statistic(z, x4, P4, T, 100, 10);
  const double g6 = model_gate_statistic(F, Q, z, x6, P6, 100, 10);
  EXPECT_NEAR(g4, g6, 1e-10 * g6);
  EXPECT_GT(g4, 0);
}

TEST(GateLimits, PositionAtTheRadarIsNonFinite) {
  const double g =
      initiation_gate_statistic(measurement_vector(100, 0.2, 1), cv_state_vector::Zero(),
                                cv_state_covariance::Identity(), 0, 100, 10);
  EXPECT_FALSE(std::isfinite(g));
}

// The bounds that let a fast gathering skip the statistic may only ever skip a plot the
// statistic rejects: seeded estimates (two-point estimates as initiation makes them, and
// arbitrary positive definite covariances), steps either way, plots scattered out to well past
// the gate, across azimuth 0, with and without radial velocity.
// The position rows written out agree with the whole prediction's to rounding, on steps forward
// and back and on an asymmetric covariance (each off-diagonal term is read where it stands).
TEST(InitiationGate, PositionRowsOfThePredictionMatchTheWholeOne) {
  std::mt19937_64 rng(20270105);
  for (int n = 0; n < 200; ++n) {
    const cv_state_vector x = cv_state_vector::Random() * 5e4;
    const cv_state_covariance A = cv_state_covariance::Random() * 300;
    cv_state_covariance P = A * A.transpose();
    if (n % 2 == 1) P += cv_state_covariance::Random() * 50;  // not symmetric
    const double dt = std::uniform_real_distribution<double>(-8, 12)(rng);
    const CvPrediction whole = cv_predict(x, P, dt);
    Eigen::Vector2d at;
    Eigen::Matrix2d Pp;
    cv_predict_position(x, P, dt, at, Pp);
    const Eigen::Vector2d whole_at(whole.x(CV_X), whole.x(CV_Y));
    Eigen::Matrix2d whole_Pp;
    whole_Pp << whole.P(CV_X, CV_X), whole.P(CV_X, CV_Y), whole.P(CV_Y, CV_X), whole.P(CV_Y, CV_Y);
    const double scale = P.cwiseAbs().maxCoeff() * (1 + dt * dt);
    EXPECT_LE((at - whole_at).cwiseAbs().maxCoeff(), 1e-12 * (x.cwiseAbs().maxCoeff() + 1)) << n;
    EXPECT_LE((Pp - whole_Pp).cwiseAbs().maxCoeff(), 1e-12 * scale) << n << "\n"
                                                                    << Pp << "\n"
                                                                    << whole_Pp;
  }
}

TEST(InitiationGate, BoundsNeverRejectAPlotTheStatisticPasses) {
  std::mt19937_64 rng(20261224);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const MeasurementNoise noises[] = {
      default_measurement_noise(), {100, 4e-6, 4, 1}, {1, 1e-8, 0.25, 0}, {1e4, 1e-2, 100, 3}};
  int rejected = 0, passed = 0;
  for (const MeasurementNoise& noise : noises) {
    for (const double limit : {8.0, 3.0}) {
      for (int n = 0; n < 3000; ++n) {
        const double range = std::exp(uniform(std::log(300.0), std::log(150000.0)));
        const double azimuth = uniform(0, 2 * pi);
        const double speed = uniform(0, 600), course = uniform(0, 2 * pi), T0 = uniform(0.5, 8);
        const double x2 = range * std::cos(azimuth), y2 = range * std::sin(azimuth);
        cv_state_vector x;
        cv_state_covariance P;
        two_point_init(x2 - speed * std::cos(course) * T0, y2 - speed * std::sin(course) * T0, x2,
                       y2, T0, x, P, noise);
        if (n % 4 == 0) {  // any positive definite covariance
          cv_state_covariance A = cv_state_covariance::Random() * std::pow(10, uniform(0, 3));
          P = A * A.transpose() + cv_state_covariance::Identity();
        }
        const double dt = uniform(-6, 10);
        const double xp = x(CV_X) + dt * x(CV_VX), yp = x(CV_Y) + dt * x(CV_VY);
        const double rho = std::sqrt(xp * xp + yp * yp);
        const double spread = std::sqrt(P(CV_X, CV_X) + P(CV_Y, CV_Y) +
                                        dt * dt * (P(CV_VX, CV_VX) + P(CV_VY, CV_VY))) +
                              std::sqrt(noise.range_variance);
        // Every other plot near the gate's edge, the rest out to far past it.
        const double k = n % 2 == 0 ? 2 : 8;
        PlotRecord plot;
        plot.range = std::fabs(rho + spread * uniform(-k, k));
        plot.azimuth = std::atan2(yp, xp) + uniform(-k, k) * (spread / std::max(rho, 1.0) +
                                                              std::sqrt(noise.azimuth_variance));
        plot.azimuth = std::fmod(plot.azimuth + 4 * pi, 2 * pi);
        plot.radial_velocity = uniform(-60, 60);
        plot.prt = 100;
        plot.freq_code = 10;
        double px, py;
        xy_from_polar(plot.range, plot.azimuth, px, py);
        for (const bool doppler : {true, false}) {
          const double g = doppler ? initiation_gate_statistic<3>(plot_measurement<3>(plot, false),
                                                                  x, P, dt, 100, 10, noise)
                                   : initiation_gate_statistic<2>(plot_measurement<2>(plot, false),
                                                                  x, P, dt, 100, 10, noise);
          const bool passes = g * g <= limit * limit;
          passed += passes;
          const ChainGateReach reach = chain_gate_reach(x, P, noise, limit);
          const double d =
              std::sqrt((px - x(CV_X)) * (px - x(CV_X)) + (py - x(CV_Y)) * (py - x(CV_Y)));
          if (beyond_initiation_gate(px, py, x, P, dt, noise, limit)) {
            ++rejected;
            EXPECT_FALSE(passes) << "case " << n << " g " << g;
          }
          if (d > reach.reach_m(std::fabs(dt))) {
            EXPECT_FALSE(passes) << "case " << n << " g " << g;
          }
        }
      }
    }
  }
  // The cases must reach both sides of the gate.
  EXPECT_GT(rejected, 1000);
  EXPECT_GT(passed, 1000);
}

}  // namespace
}  // namespace velmora
