#include "estimation/ekf.h"

#include <gtest/gtest.h>

#include <Eigen/LU>
#include <cmath>
#include <limits>

#include "estimation/gate.h"
#include "estimation/imm.h"
#include "processor/conversions.h"
#include "tests/support/default_noise.h"
#include "tests/support/estimation_test_support.h"

namespace velmora {
namespace {

using testing_support::max_abs_diff;
using testing_support::rotation;
using testing_support::sample_covariance;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(FoldRadialVelocity, FoldsToTheNearestBlindSpeedMultiple) {
  const double V = blind_speed(100, 10);  // 1500 / 17 m/s
  ASSERT_NEAR(V, 1500.0 / 17, 1e-12);
  struct Case {
    const char* name;
    double y3, folded;
  };
  const Case cases[] = {
      {"one turn above", 100, 200.0 / 17},
      {"one turn below", -50, 650.0 / 17},
      {"inside", 30, 30},
      {"three turns and 1", 3 * V + 1, 1},
      {"three turns below", -3 * V - 1, -1},
      {"just under a half", 0.5 * V - 1e-9, 0.5 * V - 1e-9},
      {"zero", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double folded = fold_radial_velocity(c.y3, V);
    EXPECT_NEAR(folded, c.folded, 1e-12);
    EXPECT_LE(std::abs(folded), V / 2);
  }
}

TEST(FoldRadialVelocity, ExactHalvesFoldAwayFromZero) {
  const double V = blind_speed(100, 10);
  // +V/2 folds down to -V/2 and -V/2 up to +V/2, exactly.
  EXPECT_EQ(fold_radial_velocity(V / 2, V), -V / 2);
  EXPECT_EQ(fold_radial_velocity(-V / 2, V), V / 2);
  // 1.5 V is a half only up to rounding: it lands on the half of either side.
  EXPECT_NEAR(std::abs(fold_radial_velocity(1.5 * V, V)), V / 2, 1e-12);
  EXPECT_NEAR(std::abs(fold_radial_velocity(-1.5 * V, V)), V / 2, 1e-12);
}

TEST(FoldRadialVelocity, LimitsStayDefined) {
  // Quotients beyond the 32-bit range still find the nearest multiple.
  EXPECT_EQ(fold_radial_velocity(3e9, 1), 0);
  EXPECT_EQ(fold_radial_velocity(-3e9 - 0.25, 1), -0.25);
  // An infinite blind speed (prt 0, or a zero carrier term) is no ambiguity: unchanged.
  ASSERT_TRUE(std::isinf(blind_speed(0, 10)));
  ASSERT_TRUE(std::isinf(blind_speed(100, -840)));
  EXPECT_EQ(fold_radial_velocity(123.5, blind_speed(0, 10)), 123.5);
  EXPECT_EQ(fold_radial_velocity(-7, blind_speed(100, -840)), -7);
  EXPECT_EQ(fold_radial_velocity(-7, -inf), -7);
  // Nothing to fold gives nothing; no trap.
  EXPECT_TRUE(std::isnan(fold_radial_velocity(nan, 10)));
  EXPECT_TRUE(std::isnan(fold_radial_velocity(inf, 10)));
  EXPECT_TRUE(std::isnan(fold_radial_velocity(5, nan)));
}

TEST(AzimuthInnovation, TakesTheShorterWayAcrossZero) {
  struct Case {
    double z, predicted, expected;
  };
  const Case cases[] = {
      {0.01, two_pi - 0.02, 0.03},  // plot just past 0, track just before 2pi
      {two_pi - 0.02, 0.01, -0.03},
      {1.0, 0.9, 0.1},
      {0.0, pi, pi},  // exactly half a turn back is taken as half a turn forward: (-pi, pi]
      {pi, 0.0, pi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "z=" << c.z << " predicted=" << c.predicted);
    const double d = azimuth_innovation(c.z, c.predicted);
    EXPECT_NEAR(d, c.expected, 1e-12);
    EXPECT_GT(d, -pi - 1e-12);
    EXPECT_LE(d, pi);
  }
}

TEST(MeasurementModel, AzimuthAndClosingSpeedConventions) {
  struct Case {
    const char* name;
    state_vector x;
    double range, azimuth, closing;
  };
  state_vector on_y, on_neg_y, inbound, outbound;
  on_y << 0, 0, 0, 5000, 0, 0;
  on_neg_y << 0, 0, 0, -5000, 0, 0;
  inbound << 3000, -6, 0, 4000, -8, 0;  // 10 m/s straight at the radar
  outbound << 3000, 6, 0, 4000, 8, 0;
  const Case cases[] = {
      {"positive y axis", on_y, 5000, std::atan2(1.0, 0.0), 0},
      {"negative y axis", on_neg_y, 5000, -std::atan2(1.0, 0.0) + 6.283185005187988, 0},
      {"inbound", inbound, 5000, std::atan2(4.0, 3.0), 10},
      {"outbound", outbound, 5000, std::atan2(4.0, 3.0), -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    measurement_vector z_hat;
    measurement_matrix H;
    measurement_model(c.x, z_hat, H);
    EXPECT_EQ(z_hat(RANGE), c.range);
    EXPECT_EQ(z_hat(AZIMUTH), c.azimuth);
    EXPECT_NEAR(z_hat(RADIAL_VELOCITY), c.closing, 1e-12);
  }
}

TEST(MeasurementModel, JacobianMatchesCentralDifferences) {
  state_vector x;
  x << 7000, -120, 3, -2500, 45, -1;
  measurement_vector z_hat;
  measurement_matrix H;
  measurement_model(x, z_hat, H);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const double h = 1e-4 * std::max(1.0, std::abs(x(k)));
    state_vector up = x, down = x;
    up(k) += h;
    down(k) -= h;
    measurement_vector z_up, z_down;
    measurement_matrix unused;
    measurement_model(up, z_up, unused);
    measurement_model(down, z_down, unused);
    const measurement_vector numeric = (z_up - z_down) / (2 * h);
    for (int row = 0; row < 3; ++row)
      EXPECT_NEAR(H(row, k), numeric(row), 1e-7 * std::max(1.0, std::abs(numeric(row))));
  }
}

TEST(ModelPredict, IdentityStepAndSingerStep) {
  const state_covariance P = sample_covariance();
  state_vector x;
  x << 0, 10, 0, 0, 0, 0;
  state_vector x_pred;
  state_covariance P_pred;
  model_predict(state_covariance::Identity(), state_covariance::Zero(), x, P, x_pred, P_pred);
  EXPECT_EQ(x_pred, x);
  EXPECT_EQ(P_pred, P);

  RadarPara params{};
  ModelMatrices m;
  build_model_matrices(CycleKind::search, 10, 1.0, params, m, MotionModels{}, 0, 0);
  model_predict(m.F[0], m.Q[0], x, P, x_pred, P_pred);
  state_vector expected;
  expected << 10, 10, 0, 0, 0, 0;
  EXPECT_EQ(x_pred, expected);

  // The outputs may be the inputs.
  state_vector x_same = x;
  state_covariance P_same = P;
  model_predict(m.F[0], m.Q[0], x_same, P_same, x_same, P_same);
  EXPECT_EQ(x_same, x_pred);
  EXPECT_EQ(P_same, P_pred);
}

// A track at 8 km inbound, its predicted measurement and a nearby plot.
class ModelUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x << 8000, -150, 2, 3000, 40, -1;
    P = sample_covariance();
    RadarPara params{};
    params.q_model1 = 0.5f;
    build_model_matrices(CycleKind::search, 155, 0.5, params, m, MotionModels{}, 0, 0);
  }
  measurement_vector plot_near(const state_vector& state, double dr, double da, double dv) {
    measurement_vector z_hat;
    measurement_matrix H;
    state_vector predicted = m.F[0] * state;
    measurement_model(predicted, z_hat, H);
    return z_hat + measurement_vector(dr, da, dv);
  }
  state_vector x;
  state_covariance P;
  ModelMatrices m;
};

TEST_F(ModelUpdateTest, NoPriorUncertaintyLeavesThePrediction) {
  const measurement_vector z = plot_near(x, 25, 0.01, 3);
  state_vector x_upd;
  state_covariance P_upd;
  range_azimuth_block S2;
  model_update(m.F[0], state_covariance::Zero(), x, state_covariance::Zero(), z, 100, 10, x_upd,
               P_upd, S2);
  range_azimuth_block R2;
  R2 << 100, 0, 0, 0.0004;
  EXPECT_EQ(S2, R2);
  EXPECT_EQ(x_upd, m.F[0] * x);
  EXPECT_EQ(P_upd, state_covariance::Zero());
}

TEST_F(ModelUpdateTest, AgreesWithTheInformationForm) {
  const measurement_vector z = plot_near(x, 25, 0.01, 3);
  const double prt = 100, freq_code = 10;
  state_vector x_upd;
  state_covariance P_upd;
  range_azimuth_block S2;
  model_update(m.F[0], m.Q[0], x, P, z, prt, freq_code, x_upd, P_upd, S2);

  // Second route: P+ = (P-^-1 + H^T R^-1 H)^-1, x+ = x- + P+ H^T R^-1 y.
  const state_vector x_minus = m.F[0] * x;
  const state_covariance P_minus = m.F[0] * P * m.F[0].transpose() + m.Q[0];
  measurement_vector z_hat;
  measurement_matrix H;
  measurement_model(x_minus, z_hat, H);
  const measurement_covariance R_inv = measurement_noise().inverse();
  const state_covariance info = P_minus.inverse() + H.transpose() * R_inv * H;
  const state_covariance P_info = info.inverse();
  const measurement_vector y(z(0) - z_hat(0), z(1) - z_hat(1), z(2) - z_hat(2));
  const state_vector x_info = x_minus + P_info * H.transpose() * R_inv * y;

  EXPECT_LT(max_abs_diff(x_upd, x_info), 1e-8 * x_info.cwiseAbs().maxCoeff()) << x_upd << x_info;
  EXPECT_LT(max_abs_diff(P_upd, P_info), 1e-8 * P_info.cwiseAbs().maxCoeff());
  const measurement_covariance S = H * P_minus * H.transpose() + measurement_noise();
  const range_azimuth_block S_range_azimuth = S.topLeftCorner<2, 2>();
  EXPECT_EQ(S2, S_range_azimuth);
  // The update shrinks the uncertainty and keeps it symmetric.
  EXPECT_LT(P_upd.trace(), P_minus.trace());
  EXPECT_LT(max_abs_diff(P_upd, P_upd.transpose()), 1e-9 * P_upd.cwiseAbs().maxCoeff());
}

TEST_F(ModelUpdateTest, AmbiguousRadialVelocityGivesTheSameUpdate) {
  const double V = blind_speed(100, 10);
  const measurement_vector z = plot_near(x, 25, 0.01, 3);
  measurement_vector z_aliased = z;
  z_aliased(RADIAL_VELOCITY) -= 2 * V;
  state_vector x1, x2;
  state_covariance P1, P2;
  range_azimuth_block S1, S2;
  model_update(m.F[0], m.Q[0], x, P, z, 100, 10, x1, P1, S1);
  model_update(m.F[0], m.Q[0], x, P, z_aliased, 100, 10, x2, P2, S2);
  EXPECT_LT(max_abs_diff(x1, x2), 1e-9 * x1.cwiseAbs().maxCoeff());
  EXPECT_EQ(P1, P2);
}

TEST_F(ModelUpdateTest, TrackAndPlotOnEitherSideOfAzimuthZero) {
  // Rotating the whole geometry rotates the update. With the pair straddling azimuth 0 the plain
  // azimuth difference would be near 2pi and throw the track far away.
  const double phi = 0.1;
  const state_covariance T = rotation(phi);
  struct Case {
    const char* name;
    double track_azimuth, plot_offset;
  };
  const Case cases[] = {
      {"track below 2pi, plot above 0", two_pi - 0.004, 0.006},
      {"track above 0, plot below 2pi", 0.003, -0.007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_vector xs;
    xs << 9000 * std::cos(c.track_azimuth), -100, 0, 9000 * std::sin(c.track_azimuth), 30, 0;
    // Plot measurement near the prediction, its azimuth carried in [0, 2pi).
    measurement_vector z = plot_near(xs, 20, c.plot_offset, 1);
    if (z(AZIMUTH) >= two_pi) z(AZIMUTH) -= two_pi;
    if (z(AZIMUTH) < 0) z(AZIMUTH) += two_pi;

    state_vector x_upd, x_rot_upd;
    state_covariance P_upd, P_rot_upd;
    range_azimuth_block S2, S2_rot;
    model_update(m.F[0], m.Q[0], xs, P, z, 100, 10, x_upd, P_upd, S2);
    const measurement_vector z_rot(z(RANGE), std::fmod(z(AZIMUTH) + phi, two_pi),
                                   z(RADIAL_VELOCITY));
    model_update(m.F[0], m.Q[0], T * xs, T * P * T.transpose(), z_rot, 100, 10, x_rot_upd,
                 P_rot_upd, S2_rot);
    EXPECT_LT(max_abs_diff(T * x_upd, x_rot_upd), 1e-6) << (T * x_upd).transpose() << "\n"
                                                        << x_rot_upd.transpose();
    EXPECT_LT(max_abs_diff(T * P_upd * T.transpose(), P_rot_upd), 1e-6);
    // The correction stays of the order of the innovation.
    const state_vector shift = x_upd - m.F[0] * xs;
    EXPECT_LT(std::hypot(shift(X), shift(Y)), 100);
  }
}

TEST(ModelUpdateLimits, NonFiniteWithoutATrap) {
  RadarPara params{};
  ModelMatrices m;
  const measurement_vector z(1000, 0.5, 3);
  state_vector x_upd;
  state_covariance P_upd;
  range_azimuth_block S2;

  // A state at the radar's position: range 0, the Jacobian divides by zero.
  build_model_matrices(CycleKind::search, 0, 0, params, m, MotionModels{}, 0, 0);
  model_update(m.F[0], m.Q[0], state_vector::Zero(), sample_covariance(), z, 100, 10, x_upd, P_upd,
               S2);
  EXPECT_FALSE(x_upd.allFinite());

  // A zero carrier term gives an infinite blind speed: the radial velocity is used unfolded and
  // the update stays finite.
  state_vector x;
  x << 900, -10, 0, 500, 0, 0;
  model_update(m.F[0], m.Q[0], x, sample_covariance(), z, 100, -840, x_upd, P_upd, S2);
  EXPECT_TRUE(x_upd.allFinite()) << x_upd;
  EXPECT_TRUE(P_upd.allFinite());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A young track: position known to 30 m, velocity only to 60 m/s. Its predicted radial velocity
// then has a variance far above a precise radial velocity's 4 (m/s)^2.
void young_track(state_vector& x, state_covariance& P) {
  x << 20000, 0, 0, 0, 150, 0;  // 20 km along x, crossing at 150 m/s
  P = state_covariance::Identity();
  P(X, X) = P(Y, Y) = 900;
  P(VX, VX) = P(VY, VY) = 3600;
}

// Inflation raises exactly the radial velocity's variance, by k times the predicted radial
// velocity's own variance, and with it the radial velocity pulls the velocity less.
TEST(RadialVelocityInflation, RaisesRvVarianceByTheEstimatesOwnAndWeakensItsPull) {
  state_vector x;
  state_covariance P;
  young_track(x, P);
  measurement_vector z;
  z << 20000, 0.0, -40.0;  // the plot says 40 m/s opening (negative closing speed)
  MeasurementNoise noise = default_measurement_noise();
  const Innovation<3, 6> plain = innovation<3, 6>(x, P, z, 0, 0, noise);
  noise.radial_velocity_inflation = 1;
  const Innovation<3, 6> inflated = innovation<3, 6>(x, P, z, 0, 0, noise);
  const double predicted =
      plain.H.row(RADIAL_VELOCITY) * P * plain.H.row(RADIAL_VELOCITY).transpose();
  EXPECT_GT(predicted, 100 * 4);
  EXPECT_DOUBLE_EQ(inflated.S(RADIAL_VELOCITY, RADIAL_VELOCITY),
                   plain.S(RADIAL_VELOCITY, RADIAL_VELOCITY) + predicted);
  EXPECT_EQ(range_azimuth_block(inflated.S.topLeftCorner<2, 2>()),
            range_azimuth_block(plain.S.topLeftCorner<2, 2>()));
  EXPECT_EQ(inflated.y, plain.y);

  const state_covariance I = state_covariance::Identity(), zero = state_covariance::Zero();
  state_vector x_plain, x_inflated;
  state_covariance P_out;
  range_azimuth_block S2;
  noise.radial_velocity_inflation = 0;
  model_update<3>(I, zero, x, P, z, 0, 0, noise, x_plain, P_out, S2);
  noise.radial_velocity_inflation = 1;
  model_update<3>(I, zero, x, P, z, 0, 0, noise, x_inflated, P_out, S2);
  // Along the line of sight (x, outward) the velocity moves nearly all the way to +40 m/s; with
  // k = 1 the measurement weighs as much as the prediction, so about half as far.
  EXPECT_GT(x_plain(VX), 39);
  EXPECT_NEAR(x_inflated(VX), x_plain(VX) / 2, 0.5);
}

// Without Doppler the same steps run on two components: the radial velocity, however wrong,
// changes nothing.
TEST(TwoComponentMeasurement, IgnoresRadialVelocityEntirely) {
  state_vector x;
  state_covariance P;
  young_track(x, P);
  const state_covariance I = state_covariance::Identity(), zero = state_covariance::Zero();
  const MeasurementNoise noise = default_measurement_noise();
  measurement_vector_t<2> z2;
  z2 << 20030, 0.001;
  state_vector x2;
  state_covariance P2;
  range_azimuth_block S2;
  model_update<2>(I, zero, x, P, z2, 100, 0, noise, x2, P2, S2);
  // The 3-component update with an uninformative radial velocity gives the same estimate.
  MeasurementNoise vague = noise;
  vague.radial_velocity_variance = 1e30;
  measurement_vector z3;
  z3 << 20030, 0.001, 12345;
  state_vector x3;
  state_covariance P3;
  model_update<3>(I, zero, x, P, z3, 0, 0, vague, x3, P3, S2);
  EXPECT_LT((x2 - x3).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_LT((P2 - P3).cwiseAbs().maxCoeff(), 1e-6);
  const double g2 = model_gate_statistic<2>(I, zero, z2, x, P, 100, 0, noise);
  EXPECT_NEAR(g2, model_gate_statistic<3>(I, zero, z3, x, P, 0, 0, vague), 1e-9);
}

// The soundness test of an estimate: a covariance positive definite, or semi-definite by design
// (a state held exactly, along an axis or across a rotated heading) passes at any scale; one the
// arithmetic has broken, or any non-finite element, fails.
TEST(EstimateSound, PositiveSemiDefiniteAtAnyScalePassesABrokenOneFails) {
  const state_vector x = state_vector::Constant(1000);
  const state_covariance P = sample_covariance();
  // No acceleration across a heading of 30 degrees: rank 5, in no axis.
  state_covariance along = P;
  along.row(AY).setZero();
  along.col(AY).setZero();
  const state_covariance T = rotation(0.5235987755982988);
  const state_covariance rotated = T * along * T.transpose();
  state_covariance no_acceleration = P;
  for (int i : {AX, AY}) {
    no_acceleration.row(i).setZero();
    no_acceleration.col(i).setZero();
  }
  // Scaled to the size a vast process noise gives, so that only the correlations tell.
  state_vector scale = state_vector::Ones();
  scale(AX) = 1e30;
  const state_covariance scaled = scale.asDiagonal() * P * scale.asDiagonal();
  // A correlation just above 1 between x and vx: a pivot of about -1e-6.
  state_covariance broken = P;
  broken(VX, X) = broken(X, VX) = std::sqrt(P(X, X) * P(VX, VX)) * (1 + 5e-7);
  state_covariance negative = P;
  negative(AX, AX) = -1e-30;
  state_covariance zero_variance_not_zero_row = P;
  zero_variance_not_zero_row(AX, AX) = 0;
  state_covariance with_nan = P;
  with_nan(X, Y) = nan;
  state_covariance with_inf = P;
  with_inf(VY, VY) = inf;
  state_vector x_nan = x;
  x_nan(VY) = nan;

  const struct {
    const char* what;
    const state_vector& x;
    const state_covariance& P;
    bool sound;
  } cases[] = {
      {"positive definite", x, P, true},
      {"no acceleration at all", x, no_acceleration, true},
      {"no acceleration across a rotated heading", x, rotated, true},
      {"variances 1e60 apart", x, scaled, true},
      {"a correlation above 1", x, broken, false},
      {"a negative variance", x, negative, false},
      {"a zero variance whose row is not zero", x, zero_variance_not_zero_row, false},
      {"a NaN covariance", x, with_nan, false},
      {"an infinite variance", x, with_inf, false},
      {"a NaN state", x_nan, P, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(estimate_sound(c.x, c.P), c.sound) << c.what;
  }
}

}  // namespace
}  // namespace velmora
