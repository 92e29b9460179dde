#include "initiation/chain_fit.h"

#include <gtest/gtest.h>

#include <Eigen/LU>
#include <cmath>
#include <random>

#include "estimation/chi_square.h"
#include "estimation/ekf.h"
#include "processor/conversions.h"
#include "processor/profile.h"
#include "tests/support/default_settings.h"

namespace velmora {
namespace {

using testing_support::settings_of;

// A target flying straight and level at height 3 km, seen every 4 s: (x, y) [m] at the last
// plot's time and its velocity [m/s].
struct Straight {
  double x, y, vx, vy;
};
constexpr double height_m = 3000;

// The chain record of the target's plot at t [s] (0: the last plot), radial velocity as the
// radar reports it, folded into [-V/2, V/2) for the blind speed V of prt [us] (0: no ambiguity).
// `noise` adds range [m], azimuth [rad] and radial-velocity [m/s] errors.
ChainRecord plot_of(const Straight& f, double t, int prt, const double noise[3]) {
  const double x = f.x + f.vx * t, y = f.y + f.vy * t;
  const double ground = std::sqrt(x * x + y * y);
  const double slant = std::sqrt(ground * ground + height_m * height_m);
  ChainRecord r;
  r.range = slant + noise[0];
  r.azimuth = std::atan2(y, x) + noise[1];
  if (r.azimuth < 0) r.azimuth += two_pi;
  double rv = -(x * f.vx + y * f.vy) / slant + noise[2];
  if (prt > 0) {
    const double V = blind_speed(prt, 0);
    rv -= V * std::floor(rv / V + 0.5);
  }
  r.radial_velocity = rv;
  r.height = height_m;
  r.time_ms = 60000 + static_cast<int>(std::lround(t * 1000));
  r.prt = prt;
  return r;
}

CandidateChain chain_of(const Straight& f,
                        int plots,
                        int prt,
                        std::mt19937* rng = nullptr,
                        const InitiationSettings* settings = nullptr) {
  CandidateChain chain;
  for (int k = plots - 1; k >= 0; --k) {
    double noise[3] = {0, 0, 0};
    if (rng != nullptr) {
      std::normal_distribution<double> n(0, 1);
      const MeasurementNoise& R = settings->measurement.noise;
      noise[0] = std::sqrt(R.range_variance) * n(*rng);
      noise[1] = std::sqrt(R.azimuth_variance) * n(*rng);
      noise[2] = std::sqrt(R.radial_velocity_variance) * n(*rng);
    }
    chain.append(plot_of(f, -4.0 * k, prt, noise));
  }
  return chain;
}

InitiationSettings radar_settings(bool doppler) {
  VelmoraProfile p = radar_profile(10, 0.02, doppler ? 2 : -1);
  return settings_of(p).initiation;
}

// Without noise the fit recovers the flight whatever the radar reports: the ground range from
// the height, a radial velocity projected onto the slant line and folded many times over, or no
// radial velocity at all.
TEST(ChainFit, RecoversAStraightFlightExactly) {
  struct Case {
    const char* name;
    bool doppler;
    int prt;  // [us]; 150: blind speed 59.5 m/s, the 236 m/s closing speed folded 4 times
    int measurements;
  };
  const Case cases[] = {
      {"radial velocity without ambiguity", true, 0, 12},
      {"radial velocity folded", true, 150, 12},
      {"no Doppler", false, 150, 8},
  };
  const Straight f = {-21000, 14000, 180, -150};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InitiationSettings settings = radar_settings(c.doppler);
    const ChainFit fit = fit_chain(chain_of(f, 4, c.prt), settings);
    EXPECT_EQ(fit.measurements, c.measurements);
    EXPECT_NEAR(fit.state(CV_X), f.x, 1e-6);
    EXPECT_NEAR(fit.state(CV_Y), f.y, 1e-6);
    EXPECT_NEAR(fit.state(CV_VX), f.vx, 1e-8);
    EXPECT_NEAR(fit.state(CV_VY), f.vy, 1e-8);
    EXPECT_LT(fit.statistic, 1e-12);
    EXPECT_EQ(fit.covariance, fit.covariance.transpose()) << fit.covariance;
  }
}

// Over many noisy chains the fit is what it claims: its errors have the covariance it reports and
// its statistic the chi-square law of its degrees of freedom, so each exceeds its 99 % point in
// about 1 % of the chains. A wrong weight, a radial velocity folded to the wrong side, or a
// velocity column without its time step would each show here. With a blind speed of 30 m/s the
// positions cannot place any radial velocity within it (the radial speed alone is known to some
// 5 m/s): the fit leaves them all out rather than guess their folds.
TEST(ChainFit, ErrorsAndStatisticFollowTheirDistributions) {
  struct Case {
    int prt;
    int degrees_of_freedom;
  };
  const Case cases[] = {{0, 8}, {150, 8}, {300, 4}};
  const Straight f = {28000, -9000, -60, 230};
  const InitiationSettings settings = radar_settings(true);
  const double nees_limit = chi_square_quantile(0.99, chain_fit_parameters);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prt);
    std::mt19937 rng(17);
    const int runs = 1500;
    int errors_beyond = 0, statistics_beyond = 0;
    for (int i = 0; i < runs; ++i) {
      const ChainFit fit = fit_chain(chain_of(f, 4, c.prt, &rng, &settings), settings);
      ASSERT_EQ(fit.degrees_of_freedom(), c.degrees_of_freedom);
      cv_state_vector e;
      e << fit.state(CV_X) - f.x, fit.state(CV_VX) - f.vx, fit.state(CV_Y) - f.y,
          fit.state(CV_VY) - f.vy;
      if (e.dot(fit.covariance.inverse() * e) > nees_limit) ++errors_beyond;
      if (!chain_fit_accepted(fit, 0.99)) ++statistics_beyond;
    }
    // 15 expected of 1500, standard deviation 3.9.
    EXPECT_GE(errors_beyond, 5);
    EXPECT_LE(errors_beyond, 28);
    EXPECT_GE(statistics_beyond, 5);
    EXPECT_LE(statistics_beyond, 28);
  }
}

// The fit test against the chi-square quantiles of its own degrees of freedom k (tabulated,
// 99 % point): a statistic a millionth below the quantile passes, one a millionth above fails.
TEST(ChainFit, StatisticIsComparedWithTheQuantileOfItsDegreesOfFreedom) {
  const double quantile_99[16] = {6.634897,  9.210340,  11.344867, 13.276704, 15.086272, 16.811894,
                                  18.475307, 20.090235, 21.665994, 23.209251, 24.724970, 26.216967,
                                  27.688250, 29.141238, 30.577914, 31.999927};
  for (int k = 1; k <= 16; ++k) {
    SCOPED_TRACE(testing::Message() << "k = " << k);
    ChainFit fit;
    fit.measurements = k + chain_fit_parameters;
    ASSERT_EQ(fit.degrees_of_freedom(), k);
    fit.statistic = quantile_99[k - 1] * (1 - 1e-6);
    EXPECT_TRUE(chain_fit_accepted(fit, 0.99));
    fit.statistic = quantile_99[k - 1] * (1 + 1e-6);
    EXPECT_FALSE(chain_fit_accepted(fit, 0.99));
  }
  // Without redundancy there is nothing to test.
  ChainFit exact;
  exact.measurements = chain_fit_parameters;
  exact.statistic = 1e9;
  EXPECT_TRUE(chain_fit_accepted(exact, 0.99));
}

// A radial velocity is used when the estimate predicts it within half its blind speed V by three
// sigma: sd / V at most 1 / 6. With positions nearly exact the prediction's sd is the radial
// velocity's own sigma, so V = 6 sigma is the edge: a sigma a thousandth below it uses every
// radial velocity, one a thousandth above none.
TEST(ChainFit, RadialVelocityUsedOnlyWithinHalfItsBlindSpeedByThreeSigma) {
  const Straight f = {28000, -9000, -60, 230};
  const int prt = 300;
  const double V = blind_speed(prt, 0);
  InitiationSettings settings = radar_settings(true);
  settings.measurement.noise.range_variance = 1e-6;
  settings.measurement.noise.azimuth_variance = 1e-14;
  const CandidateChain chain = chain_of(f, 4, prt);
  for (const double scale : {0.999, 1.001}) {
    SCOPED_TRACE(scale);
    const double sigma = V / 6 * scale;
    settings.measurement.noise.radial_velocity_variance = sigma * sigma;
    const ChainFit fit = fit_chain(chain, settings);
    EXPECT_EQ(fit.measurements, scale < 1 ? 3 * chain.size() : 2 * chain.size());
  }
}

}  // namespace
}  // namespace velmora
