#include "initiation/track_initiator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "estimation/initial_estimates.h"
#include "initiation/chain_confirmation.h"
#include "initiation/chain_records.h"
#include "initiation/track_ids.h"
#include "processor/conversions.h"
#include "processor/profile.h"
#include "tests/support/default_noise.h"
#include "tests/support/default_settings.h"
#include "tests/support/initiation_test_support.h"

namespace velmora {
namespace {

using testing_support::default_settings;
using testing_support::settings_of;

// Initiation's settings in the defaults.
InitiationSettings defaults() { return default_settings().initiation; }

// The defaults with a bound on the candidate chains.
InitiationSettings bounded(int max_chains) {
  VelmoraProfile profile = default_profile();
  profile.max_candidate_chains = max_chains;
  return settings_of(profile).initiation;
}

// A plot at (range [m], azimuth [rad]), tagged with `tag` in attribute3.
PlotRecord polar_plot(double range, double azimuth, double rv, int time_ms, int tag = 0) {
  PlotRecord p;
  p.range = range;
  p.azimuth = azimuth;
  p.radial_velocity = rv;
  p.time_ms = time_ms;
  p.prt = 100;
  p.amplitude = 3;
  p.height = 500;
  p.host.attribute3 = tag;
  return p;
}

PlotRecord xy_plot(double x, double y, double rv, int time_ms, int tag = 0) {
  double range, azimuth;
  polar_from_xy(x, y, range, azimuth);
  return polar_plot(range, azimuth, rv, time_ms, tag);
}

// A chain record at (range, azimuth) with the given estimate and age.
ChainRecord record(double range,
                   double azimuth,
                   double rv,
                   int time_ms,
                   int age,
                   const double (&state)[4],
                   int tag = 0) {
  ChainRecord r;
  r.range = range;
  r.azimuth = azimuth;
  r.radial_velocity = rv;
  r.time_ms = time_ms;
  r.age = age;
  r.host.attribute3 = tag;
  std::memcpy(r.state, state, sizeof r.state);
  return r;
}

std::vector<int> last_tags(const QVector<CandidateChain>& chains) {
  std::vector<int> tags;
  for (const CandidateChain& c : chains) tags.push_back(c.last().host.attribute3);
  return tags;
}

RadarPara initiation_params(int confirm_plot_count) {
  RadarPara p;
  std::memset(&p, 0, sizeof p);
  p.work_mode = 1;
  p.init_speed_min = 50;
  p.init_speed_max = 400;
  p.confirm_plot_count = confirm_plot_count;
  return p;
}

// A target inbound at 250 m/s in a gentle turn (1 degree per 4 s scan), radar at the origin.
PlotRecord target_plot(int scan, int tag = 0) {
  double x = 20000, y = 10000, heading = pi + 0.6435;  // inbound
  for (int k = 0; k < scan; ++k) {
    x += 1000 * std::cos(heading);
    y += 1000 * std::sin(heading);
    heading += rad_from_deg(1);
  }
  const double vx = 250 * std::cos(heading), vy = 250 * std::sin(heading);
  const double rv = -(x * vx + y * vy) / std::sqrt(x * x + y * y);
  return xy_plot(x, y, rv, 4000 * scan, tag);
}

class TrackInitiatorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(rows, 0, sizeof rows);
    for (auto& row : rows) {
      for (Track& e : row) e.prt = -7;  // a field no initiation writer touches
    }
  }
  void cycle(QVector<PlotRecord> plots) {
    initiator.run(plots, tracks, chains, rows, &rowCount, params, defaults());
    EXPECT_TRUE(plots.isEmpty());
    EXPECT_TRUE(initiator.workPlots.isEmpty());
  }
  RadarPara params = initiation_params(4);
  TrackInitiator initiator;
  QVector<TrackRecord> tracks;
  QVector<CandidateChain> chains;
  Track rows[4][10];
  int rowCount = 0;
};

// ---- Chain life across cycles ----

TEST_F(TrackInitiatorRun, SeedPairsInEitherOfTheTwoNextCyclesThenExpires) {
  struct Case {
    int pairing_cycle;  // cycles after the seed's cycle in which the second plot comes
    bool paired;
  };
  for (const Case c : {Case{1, true}, Case{2, true}, Case{3, false}}) {
    SCOPED_TRACE(c.pairing_cycle);
    SetUp();
    chains.clear();
    const PlotRecord seed = polar_plot(10000, 0, -100, 0, 1);
    cycle({seed});
    for (int k = 1; k < c.pairing_cycle; ++k) cycle({});
    // 400 m/s * 4 s = 1600 m at most: this plot pairs whatever the cycle, by time alone.
    cycle({polar_plot(11000, 0, -100, 4000, 2)});
    if (c.paired) {
      ASSERT_EQ(chains.size(), 1);
      ASSERT_EQ(chains[0].size(), 2);
      EXPECT_EQ(chains[0][0].host.attribute3, 1);
      EXPECT_EQ(chains[0][0].status, 0);
      EXPECT_EQ(chains[0][1].age, 1);
    } else {
      // The seed went stale; the plot started a seed of its own.
      ASSERT_EQ(chains.size(), 1);
      EXPECT_EQ(chains[0].size(), 1);
      EXPECT_EQ(chains[0][0].host.attribute3, 2);
    }
  }
}

TEST_F(TrackInitiatorRun, ChainBoundLimitsNewSeedsInPlotOrder) {
  QVector<PlotRecord> plots;
  for (int k = 1; k <= 6; ++k) plots.append(polar_plot(10000 * k, 0, -100, 0, k));
  initiator.run(plots, tracks, chains, rows, &rowCount, params, bounded(4));
  EXPECT_EQ(last_tags(chains), (std::vector<int>{1, 2, 3, 4}));
  // At the bound the seeds still pair (each seed's first pairing replaces it), but no plot
  // starts another seed.
  QVector<PlotRecord> next;
  for (int k = 1; k <= 6; ++k) next.append(polar_plot(10000 * k + 1000, 0, -100, 4000, 10 + k));
  initiator.run(next, tracks, chains, rows, &rowCount, params, bounded(4));
  EXPECT_EQ(last_tags(chains), (std::vector<int>{11, 12, 13, 14}));
}

TEST_F(TrackInitiatorRun, ChainBridgesOneCycleWithoutAPlotButNotTwo) {
  cycle({target_plot(0, 0)});
  cycle({target_plot(1, 1)});
  cycle({});
  ASSERT_EQ(chains.size(), 1);
  EXPECT_EQ(chains[0].last().age, 2);
  cycle({});
  EXPECT_TRUE(chains.isEmpty());
}

TEST_F(TrackInitiatorRun, UsedPlotsStartNoSeedButMayPairSeedsToo) {
  // A two-plot chain of the target and an unrelated seed placed so that the target's next plot
  // both lengthens the chain and pairs the seed (1000 m across the target's path, 4 s earlier).
  cycle({target_plot(0, 0)});
  const PlotRecord next = target_plot(2, 2);
  double x, y;
  xy_from_polar(next.range, next.azimuth, x, y);
  cycle({target_plot(1, 1), xy_plot(x - 600, y + 800, next.radial_velocity, 4000, 9)});
  ASSERT_EQ(chains.size(), 2);  // the target chain and seed 9
  cycle({next});
  // Both chains lengthened by plot 2, none seeded by it.
  ASSERT_EQ(chains.size(), 2);
  EXPECT_EQ(chains[0].size(), 3);
  EXPECT_EQ(chains[1].size(), 2);
  EXPECT_EQ(last_tags(chains), (std::vector<int>{2, 2}));
}

TEST_F(TrackInitiatorRun, ConfirmationWaitsForACycleWithPlots) {
  // A target chain reaches four plots inside a zone; the zone is then lifted.
  params.init_zone_count = 1;
  params.init_zone_range_max[0] = 100000;
  params.init_zone_azimuth_max[0] = 360;
  params.init_zone_azimuth_min[0] = -1;
  for (int k = 0; k < 4; ++k) cycle({target_plot(k, k)});
  ASSERT_EQ(chains.size(), 1);
  ASSERT_EQ(chains[0].size(), 4);
  params.init_zone_count = 0;
  cycle({});
  EXPECT_TRUE(tracks.isEmpty());
  cycle({polar_plot(50000, 1, 10, 20000, 99)});  // unrelated: it only starts a seed
  ASSERT_EQ(tracks.size(), 1);
  EXPECT_EQ(rowCount, 1);
  EXPECT_EQ(last_tags(chains), std::vector<int>{99});
}

TEST_F(TrackInitiatorRun, TenPlotChainIsConfirmedBeforeItIsDropped) {
  for (const int N : {10, 5}) {
    SCOPED_TRACE(N);
    SetUp();
    chains.clear();
    tracks.clear();
    rowCount = 0;
    params.confirm_plot_count = N;
    params.init_zone_count = 1;  // keep the five-plot chain growing
    params.init_zone_range_max[0] = 100000;
    params.init_zone_azimuth_max[0] = 360;
    params.init_zone_azimuth_min[0] = -1;
    for (int k = 0; k < 9; ++k) cycle({target_plot(k, k)});
    ASSERT_EQ(chains.size(), 1);
    ASSERT_EQ(chains[0].size(), 9);
    params.init_zone_count = 0;
    cycle({target_plot(9, 9)});
    EXPECT_EQ(tracks.size(), N == 10 ? 1 : 0);
    EXPECT_TRUE(chains.isEmpty());
  }
}

TEST(PruneChains, DropsStaleAndLongChainsKeepingOrder) {
  const double s[4] = {};
  auto chain = [&](int length, int last_age, int tag) {
    CandidateChain c;
    for (int k = 0; k < length; ++k) c.append(record(1000, 0, 1, 0, 5, s, tag));
    c.last().age = last_age;
    return c;
  };
  QVector<CandidateChain> chains = {chain(9, 2, 1), chain(3, 3, 2), chain(10, 1, 3),
                                    chain(1, 1, 4)};
  TrackInitiator::prune_chains(chains);
  EXPECT_EQ(last_tags(chains), (std::vector<int>{1, 4}));
}

// ---- Extension ----

// Chain K -> L along the x axis, moving outward at 100 m/s (closing speed -100).
class ExtendChains : public ::testing::Test {
 protected:
  CandidateChain chain(bool tight) const {
    const double k_state[4] = {9800, 100, 0, 0};
    const double l_state[4] = {10000, 100, 0, 0};
    CandidateChain c = {record(9800, 0, -100, -2000, 3, k_state),
                        record(10000, 0, -100, 0, 2, l_state, 1)};
    // Tight: no estimate uncertainty, and plots at the chain's own time, so S = R and g is the
    // sum of the squared innovations over the noise variances. Loose: the gate admits any
    // nearby plot, leaving the geometric tests to decide.
    if (!tight) {
      for (int i = 0; i < 4; ++i) c.last().covariance[i * 5] = 1e10;
    }
    return c;
  }
};

TEST_F(ExtendChains, GatesOnRangeChangeStatisticTurnAndRadialVelocitySign) {
  struct Case {
    const char* name;
    bool tight;
    double x, y, rv;
    double last_rv;  // the chain's last recorded radial velocity
    bool passes;
  };
  const double c60 = 100, s60 = 100 * std::sqrt(3.0);  // a 60 degree turn (within rounding)
  const double c59 = 100 * std::cos(rad_from_deg(59.9)), s59 = 100 * std::sin(rad_from_deg(59.9));
  const Case cases[] = {
      {"range change exactly 5 m is tested further", true, 10005, 0, -100, -100, true},
      {"range change 4.999 m", true, 10004.999, 0, -100, -100, false},
      {"g = 8 (20 m, 4 m/s off)", true, 10020, 0, -96, -100, true},
      {"g just above 8", true, 10020, 0, -95.99, -100, false},
      {"turn of 59.9 degrees", false, 10000 + c59, s59, -100, -100, true},
      {"turn of 60 degrees", false, 10000 + c60, s60, -100, -100, false},
      {"turning back", false, 9900, 1, -100, -100, false},
      {"opposite radial velocity", true, 10005, 0, -100, 100, false},
      {"zero radial velocity on the chain", true, 10005, 0, -100, 0, false},
      {"zero radial velocity on the plot", false, 10005, 0, 0, -100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVector<CandidateChain> chains = {chain(c.tight)};
    chains[0].last().radial_velocity = c.last_rv;
    QVector<PlotRecord> plots = {xy_plot(c.x, c.y, c.rv, 0, 2)};
    testing_support::extend_chains(plots, chains, RadarPara(), defaults());
    ASSERT_EQ(chains.size(), 1);
    EXPECT_EQ(chains[0].size(), c.passes ? 3 : 2);
    EXPECT_EQ(plots[0].used, c.passes ? 1 : 0);
  }
}

// The profile's initiation limits. The acos shortcut brackets only the 60-degree limit: a
// 50-degree turn (cosine 0.64, above the shortcut's 0.6) must still fail a 45-degree limit, and
// a 68-degree turn (cosine 0.37, below its 0.4) pass a 70-degree one. Without Doppler the sign
// tests go.
TEST_F(ExtendChains, ProfileLimitsOfTheTurnGateAndSignTests) {
  struct Case {
    const char* name;
    double turn_deg, turn_limit_deg, gate_limit;
    int doppler;
    double rv, last_rv;
    bool tight;
    bool passes;
  };
  const Case cases[] = {
      {"50 degrees against 45", 50, 45, 8, 1, -100, -100, false, false},
      {"40 degrees against 45", 40, 45, 8, 1, -100, -100, false, true},
      {"68 degrees against 70", 68, 70, 8, 1, -100, -100, false, true},
      {"64 degrees against 60", 64, 60, 8, 1, -100, -100, false, false},
      {"g just above 8 passes a gate of 8.1", 0, 60, 8.1, 1, -95.99, -100, true, true},
      {"opposite radial velocity, no Doppler", 0, 60, 8, 0, 100, -100, false, true},
      {"zero radial velocity, no Doppler", 0, 60, 8, 0, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelmoraProfile profile = default_profile();
    profile.initiation_turn_limit_deg = c.turn_limit_deg;
    profile.initiation_gate_limit = c.gate_limit;
    profile.radial_velocity_measured = c.doppler;
    QVector<CandidateChain> chains = {chain(c.tight)};
    chains[0].last().radial_velocity = c.last_rv;
    const double step = c.tight ? 20 : 100;  // tight: the g case above, 20 m on along x
    const double x = 10000 + step * std::cos(rad_from_deg(c.turn_deg));
    const double y = step * std::sin(rad_from_deg(c.turn_deg));
    QVector<PlotRecord> plots = {xy_plot(x, y, c.rv, 0, 2)};
    testing_support::extend_chains(plots, chains, RadarPara(), settings_of(profile).initiation);
    ASSERT_EQ(chains.size(), 1);
    EXPECT_EQ(chains[0].size(), c.passes ? 3 : 2);
  }
}

// A turn of exactly the limit is refused, one a hair below it taken, near the acos shortcut's
// cut-offs and away from them. The angle is the one the gate measures at the plot's position.
TEST_F(ExtendChains, TurnOfExactlyTheLimitIsRefused) {
  for (const double turn_deg : {50.0, 60.0, 70.0}) {
    const PlotRecord plot = xy_plot(10000 + 100 * std::cos(rad_from_deg(turn_deg)),
                                    100 * std::sin(rad_from_deg(turn_deg)), -100, 0, 2);
    double px, py;
    xy_from_polar(plot.range, plot.azimuth, px, py);
    const double ux = 200, uy = 0;  // the chain's last step, K to L
    const double vx = px - 10000, vy = py;
    const double ratio =
        (ux * vx + uy * vy) / (std::sqrt(vx * vx + vy * vy) * std::sqrt(ux * ux + uy * uy));
    const double theta = std::acos(ratio) / pi * 180.0;
    for (const bool at_limit : {true, false}) {
      SCOPED_TRACE(testing::Message() << turn_deg << (at_limit ? " at" : " below") << " the limit");
      VelmoraProfile profile = default_profile();
      profile.initiation_turn_limit_deg = at_limit ? theta : std::nextafter(theta, 180.0);
      QVector<CandidateChain> chains = {chain(false)};
      QVector<PlotRecord> plots = {plot};
      testing_support::extend_chains(plots, chains, RadarPara(), settings_of(profile).initiation);
      ASSERT_EQ(chains.size(), 1);
      EXPECT_EQ(chains[0].size(), at_limit ? 2 : 3);
    }
  }
}

TEST_F(ExtendChains, ForksIntoIndependentChainsPlotMajor) {
  // A chain lengthened in this run (tag 1) and a source (tag 3) that two plots pass.
  QVector<CandidateChain> chains = {chain(false), chain(false)};
  chains[0].last().age = 1;
  chains[1].last().host.attribute3 = 3;
  QVector<PlotRecord> plots = {xy_plot(10400, 10, -100, 4000, 10),
                               xy_plot(10410, -10, -100, 4000, 20)};
  testing_support::extend_chains(plots, chains, RadarPara(), defaults());
  ASSERT_EQ(chains.size(), 3);
  EXPECT_EQ(last_tags(chains), (std::vector<int>{1, 10, 20}));  // the young chain stays first
  const CandidateChain& a = chains[1];
  const CandidateChain& b = chains[2];
  ASSERT_EQ(a.size(), 3);
  ASSERT_EQ(b.size(), 3);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(a[k].status, 0);
    EXPECT_EQ(a[k].range, b[k].range);
  }
  EXPECT_EQ(a[1].host.attribute3, 3);

  // The new record: two-point estimate from the source's last plot, its gate statistic kept.
  double x1, y1, x2, y2;
  xy_from_polar(10000, 0, x1, y1);
  xy_from_polar(plots[0].range, plots[0].azimuth, x2, y2);
  cv_state_vector x;
  cv_state_covariance P;
  two_point_init(x1, y1, x2, y2, 4.0, x, P, default_measurement_noise());
  EXPECT_EQ(cv_state_vector(cv_state_map(a[2].state)), x);
  EXPECT_EQ(cv_state_covariance(cv_covariance_map(a[2].covariance)), P);
  EXPECT_GT(a[2].gate_statistic, 0);
  EXPECT_EQ(a[2].age, 1);

  // Chains are values: changing one fork leaves its sibling alone.
  chains[1][0].range = -1;
  EXPECT_EQ(chains[2][0].range, 9800);
}

// Tag of the record before the last: which source chain a fork came from.
std::vector<int> source_tags(const QVector<CandidateChain>& chains) {
  std::vector<int> tags;
  for (const CandidateChain& c : chains) tags.push_back(c.at(c.size() - 2).host.attribute3);
  return tags;
}

TEST_F(ExtendChains, EveryPlotLengthensEveryChainItPassesInPlotOrder) {
  // Two sources (tags 3, 4) that both plots pass: four forks, all by the first plot first.
  QVector<CandidateChain> chains = {chain(false), chain(false)};
  chains[0].last().host.attribute3 = 3;
  chains[1].last().host.attribute3 = 4;
  QVector<PlotRecord> plots = {xy_plot(10400, 10, -100, 4000, 10),
                               xy_plot(10410, -10, -100, 4000, 20)};
  testing_support::extend_chains(plots, chains, RadarPara(), defaults());
  EXPECT_EQ(last_tags(chains), (std::vector<int>{10, 10, 20, 20}));
  EXPECT_EQ(source_tags(chains), (std::vector<int>{3, 4, 3, 4}));
}

TEST_F(ExtendChains, AChainOfNoUsableReachKeepsItsPlaceAmongTheOthers) {
  // The middle source's covariance is not positive definite (a velocity variance a hair below
  // zero), so no distance bound exists for it and every plot is tested against it; the forks
  // still come plot by plot, source by source.
  QVector<CandidateChain> chains = {chain(true), chain(true), chain(true)};
  for (int c = 0; c < 3; ++c) {
    chains[c].last().host.attribute3 = 3 + c;
    for (int i = 0; i < 4; ++i) chains[c].last().covariance[i * 5] = 1e4;  // 100 m, 100 m/s
  }
  chains[1].last().covariance[CV_VX * 4 + CV_VX] = -1e-9;
  QVector<PlotRecord> plots = {xy_plot(10400, 10, -100, 4000, 10),
                               xy_plot(10410, -10, -100, 4000, 20)};
  testing_support::extend_chains(plots, chains, RadarPara(), defaults());
  EXPECT_EQ(last_tags(chains), (std::vector<int>{10, 10, 10, 20, 20, 20}));
  EXPECT_EQ(source_tags(chains), (std::vector<int>{3, 4, 5, 3, 4, 5}));
}

TEST_F(ExtendChains, ChainBoundStopsForksButNeverAChainsFirstLengthening) {
  // The two sources and two plots above: four forks unbounded. A bound counts every chain that
  // exists; a chain's first lengthening replaces it, every further fork adds one.
  struct Case {
    int bound;
    std::vector<int> last, source;
  };
  for (const Case& c : {Case{0, {10, 10, 20, 20}, {3, 4, 3, 4}}, Case{3, {10, 10, 20}, {3, 4, 3}},
                        Case{1, {10, 10}, {3, 4}}}) {
    SCOPED_TRACE(c.bound);
    QVector<CandidateChain> chains = {chain(false), chain(false)};
    chains[0].last().host.attribute3 = 3;
    chains[1].last().host.attribute3 = 4;
    QVector<PlotRecord> plots = {xy_plot(10400, 10, -100, 4000, 10),
                                 xy_plot(10410, -10, -100, 4000, 20)};
    testing_support::extend_chains(plots, chains, RadarPara(), bounded(c.bound));
    EXPECT_EQ(last_tags(chains), c.last);
    EXPECT_EQ(source_tags(chains), c.source);
  }
}

TEST_F(ExtendChains, LeavesSeedsAndYoungChainsAlone) {
  CandidateChain seed = {chain(false)[1]};
  CandidateChain young = chain(false);
  young.last().age = 1;
  QVector<CandidateChain> chains = {seed, young};
  QVector<PlotRecord> plots = {xy_plot(10400, 0, -100, 4000)};
  testing_support::extend_chains(plots, chains, RadarPara(), defaults());
  EXPECT_EQ(chains[0].size(), 1);
  EXPECT_EQ(chains[1].size(), 2);
  EXPECT_EQ(plots[0].used, 0);
}

// ---- Seed pairing ----

TEST(PairSeeds, SpeedWindowByRangeAndWorkMode) {
  // Seed and plot on the x axis, 4 s apart; speeds 50..400 m/s give 200..1600 m far out.
  struct Case {
    const char* name;
    int work_mode;
    double seed_x, plot_x;
    int dt_ms;
    double seed_rv, plot_rv;
    bool passes;
  };
  const Case cases[] = {
      {"far, lower bound", 1, 10000, 10200, 4000, 5, 5, true},
      {"far, below", 1, 10000, 10199, 4000, 5, 5, false},
      {"far, upper bound", 1, 10000, 11600, 4000, 5, 5, true},
      {"far, above", 1, 10000, 11601, 4000, 5, 5, false},
      {"mode 0 at 999 m: halved lower bound", 0, 849, 999, 4000, 5, 5, true},
      {"mode 0 at 999 m: halved upper bound", 0, 199, 999, 4000, 5, 5, true},
      {"mode 0 at 999 m: above the halved upper bound", 0, 198, 999, 4000, 5, 5, false},
      {"mode 0 at 1000 m: full window", 0, 850, 1000, 4000, 5, 5, false},
      {"mode 1 at 1999 m: upper bound a third", 1, 1466, 1999, 4000, 5, 5, true},
      {"mode 1 at 1999 m: above a third", 1, 1465, 1999, 4000, 5, 5, false},
      {"mode 1 at 2000 m: full window", 1, 1466, 2000, 4000, 5, 5, true},
      {"mode 1 at 1999 m: halved lower bound", 1, 1899, 1999, 4000, 5, 5, true},
      {"same time, same place", 1, 10000, 10000, 0, 5, 5, true},
      {"same time, elsewhere", 1, 10000, 10001, 0, 5, 5, false},
      {"earlier plot", 1, 10000, 10500, -4000, 5, 5, false},
      {"opposite radial velocity", 1, 10000, 10500, 4000, 5, -5, false},
      {"zero radial velocity", 1, 10000, 10500, 4000, 0, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RadarPara params = initiation_params(4);
    params.work_mode = c.work_mode;
    const double s[4] = {c.seed_x, 0, 0, 0};
    QVector<CandidateChain> chains = {{record(c.seed_x, 0, c.seed_rv, 0, 2, s, 1)}};
    QVector<PlotRecord> plots = {polar_plot(c.plot_x, 0, c.plot_rv, c.dt_ms, 2)};
    testing_support::pair_seeds(plots, chains, params, defaults());
    ASSERT_EQ(chains.size(), 1);
    EXPECT_EQ(chains[0].size(), c.passes ? 2 : 1);
    EXPECT_EQ(plots[0].used, c.passes ? 1 : 0);
  }
}

TEST(PairSeeds, SeedPairingTwoPlotsBecomesTwoChainsAfterTheOthers) {
  const double s[4] = {10000, 0, 0, 0};
  QVector<CandidateChain> chains = {{record(10000, 0, 5, 0, 2, s, 1)},
                                    {record(30000, 0, 5, 0, 1, s, 7)}};  // made in this run
  chains[1][0].state[CV_X] = 30000;
  QVector<PlotRecord> plots = {polar_plot(10500, 0, 5, 4000, 2), polar_plot(10600, 0, 5, 4000, 3),
                               polar_plot(30500, 0, 5, 4000, 4)};
  testing_support::pair_seeds(plots, chains, initiation_params(4), defaults());
  EXPECT_EQ(last_tags(chains), (std::vector<int>{7, 2, 3}));
  EXPECT_EQ(chains[1][0].host.attribute3, 1);
  EXPECT_EQ(chains[1][0].status, 0);
  EXPECT_EQ(chains[2][0].host.attribute3, 1);
  EXPECT_EQ(chains[1][1].gate_statistic, 0);
  EXPECT_EQ(plots[2].used, 0);
}

TEST(PairSeeds, EveryPlotPairsEverySeedItPassesInPlotOrder) {
  const double s[4] = {10000, 0, 0, 0};
  QVector<CandidateChain> chains = {{record(10000, 0, 5, 0, 2, s, 1)},
                                    {record(10000, 0, 5, 0, 2, s, 2)}};
  QVector<PlotRecord> plots = {polar_plot(10500, 0, 5, 4000, 5), polar_plot(10600, 0, 5, 4000, 6)};
  testing_support::pair_seeds(plots, chains, initiation_params(4), defaults());
  EXPECT_EQ(last_tags(chains), (std::vector<int>{5, 5, 6, 6}));
  std::vector<int> seeds;
  for (const CandidateChain& c : chains) seeds.push_back(c.first().host.attribute3);
  EXPECT_EQ(seeds, (std::vector<int>{1, 2, 1, 2}));
}

TEST(PairSeeds, ChainBoundStopsForksButNeverASeedsFirstPairing) {
  struct Case {
    int bound;
    std::vector<int> last;
  };
  for (const Case& c : {Case{0, {5, 5, 6, 6}}, Case{3, {5, 5, 6}}, Case{1, {5, 5}}}) {
    SCOPED_TRACE(c.bound);
    const double s[4] = {10000, 0, 0, 0};
    QVector<CandidateChain> chains = {{record(10000, 0, 5, 0, 2, s, 1)},
                                      {record(10000, 0, 5, 0, 2, s, 2)}};
    QVector<PlotRecord> plots = {polar_plot(10500, 0, 5, 4000, 5),
                                 polar_plot(10600, 0, 5, 4000, 6)};
    testing_support::pair_seeds(plots, chains, initiation_params(4), bounded(c.bound));
    EXPECT_EQ(last_tags(chains), c.last);
    // A plot whose fork was refused is free to start a seed.
    EXPECT_EQ(plots[1].used, c.bound == 1 ? 0 : 1);
  }
}

TEST(PairSeeds, TimeStepAcrossTheWholeClock) {
  // 2^32 - 1 ms between the plots: the 64-bit difference gives a long positive step, inside a
  // window that starts at zero speed; a wrapped 32-bit difference would be negative.
  RadarPara params = initiation_params(4);
  params.init_speed_min = 0;
  const double s[4] = {10000, 0, 0, 0};
  QVector<CandidateChain> chains = {{record(10000, 0, 5, INT_MIN, 2, s)}};
  QVector<PlotRecord> plots = {polar_plot(20000, 0, 5, INT_MAX)};
  testing_support::pair_seeds(plots, chains, params, defaults());
  ASSERT_EQ(chains.size(), 1);
  ASSERT_EQ(chains[0].size(), 2);
  EXPECT_DOUBLE_EQ(chains[0][1].state[CV_VX], 10000 / 4294967.295);
}

// ---- Noise-aware tests ----

// Initiation's settings in the defaults (10 m, 0.02 rad, 2 m/s), the tests exact (0), all
// noise-aware (1), or the turn and sign tests noise-aware with an exact speed window (2).
InitiationSettings with_noise(int noise_aware) {
  VelmoraProfile profile = default_profile();
  profile.initiation_noise_aware = noise_aware;
  return settings_of(profile).initiation;
}

// The three choices of the noise-aware tests, and whether a test that allows for the noise with
// `widened` (the speed window) or every other test does so under each.
constexpr int noise_aware_choices[] = {0, 1, 2};
bool window_noise_aware(int choice) { return choice == 1; }
bool tests_noise_aware(int choice) { return choice != 0; }

// At 30 km with 0.02 rad a plot's position is uncertain by some 600 m across the line of sight
// and 18 m along it: a step between two plots by 850 m across and 25 m along (3 sigma: 2545 m and
// 75 m). Seeds on the x axis, plots 4 s later, a window of 50..300 m/s: 200..1200 m.
TEST(NoiseAwarePairing, SpeedWindowWidenedByTheStepsNoiseAlongIt) {
  struct Case {
    const char* name;
    double dx, dy;  // from the seed [m]; x along the line of sight
    bool exact, noise_aware;
  };
  const Case cases[] = {
      {"inside the window", -1000, 0, true, true},
      {"across the line of sight, apparent 336 m/s", -1000, 900, false, true},
      {"across, apparent 790 m/s", -1000, 3000, false, true},
      {"across, beyond the noise", -1000, 5000, false, false},
      {"along, 50 m beyond the window", -1250, 0, false, true},
      {"along, 100 m beyond: the range noise is small", -1300, 0, false, false},
      {"along, 50 m below the lower bound", -150, 0, false, true},
      {"along, 100 m below", -100, 0, false, false},
  };
  RadarPara params = initiation_params(4);
  params.init_speed_max = 300;
  for (const Case& c : cases) {
    for (const int choice : noise_aware_choices) {
      SCOPED_TRACE(testing::Message() << c.name << ", noise-aware " << choice);
      const double s[4] = {30000, 0, 0, 0};
      QVector<CandidateChain> chains = {{record(30000, 0, -100, 0, 2, s, 1)}};
      QVector<PlotRecord> plots = {xy_plot(30000 + c.dx, c.dy, -100, 4000, 2)};
      testing_support::pair_seeds(plots, chains, params, with_noise(choice));
      ASSERT_EQ(chains.size(), 1);
      EXPECT_EQ(chains[0].size(), (window_noise_aware(choice) ? c.noise_aware : c.exact) ? 2 : 1);
    }
  }
}

// The sign tests of pairing and extension alike. A blind speed of 89 m/s (prt 100 us) folds
// the radial velocity of every target faster than 45 m/s; 893 m/s (prt 10 us) is unambiguous
// up to init_speed_max 400; 595 m/s (prt 15 us) is above the fastest target but below twice it,
// so a target's radial velocity can still fold; prt 0 carries no ambiguity. Noise-aware, values
// within 3 sigma (6 m/s) of 0 have no sign either, whichever of the two it is.
TEST(NoiseAwareSignTests, OnlyUnambiguousRadialVelocitiesBeyondTheNoiseAreCompared) {
  struct Case {
    const char* name;
    std::int32_t prt;
    double last_rv, plot_rv;
    bool exact, noise_aware;
  };
  const Case cases[] = {
      {"folded: opposite signs", 100, 30, -40, false, true},
      {"folded: zero", 100, 0, -40, false, true},
      {"unambiguous: opposite signs", 10, 30, -40, false, false},
      {"no ambiguity information: opposite signs", 0, 30, -40, false, false},
      {"blind speed between the fastest target and twice it", 15, 30, -40, false, true},
      {"unambiguous: opposite signs within the noise of 0", 10, 1, -5, false, true},
      {"unambiguous: the plot's within the noise of 0", 10, 30, -1, false, true},
      {"unambiguous: the chain's within the noise of 0", 10, -1, 30, false, true},
      {"unambiguous: same sign", 10, 30, 40, true, true},
  };
  const RadarPara params = initiation_params(4);
  for (const Case& c : cases) {
    for (const int choice : noise_aware_choices) {
      SCOPED_TRACE(testing::Message() << c.name << ", noise-aware " << choice);
      const bool passes = tests_noise_aware(choice) ? c.noise_aware : c.exact;
      // Pairing: a seed and a plot 1000 m on.
      const double s[4] = {10000, 0, 0, 0};
      QVector<CandidateChain> seeds = {{record(10000, 0, c.last_rv, 0, 2, s, 1)}};
      seeds[0][0].prt = c.prt;
      QVector<PlotRecord> plots = {polar_plot(11000, 0, c.plot_rv, 4000, 2)};
      plots[0].prt = c.prt;
      testing_support::pair_seeds(plots, seeds, params, with_noise(choice));
      EXPECT_EQ(seeds[0].size(), passes ? 2 : 1) << "pairing";
      // Extension: a chain outward along x at 100 m/s, the plot 400 m on; a loose estimate.
      const double k_state[4] = {9800, 100, 0, 0}, l_state[4] = {10000, 100, 0, 0};
      QVector<CandidateChain> chains = {{record(9800, 0, c.last_rv, -2000, 3, k_state),
                                         record(10000, 0, c.last_rv, 0, 2, l_state, 1)}};
      for (int i = 0; i < 4; ++i) chains[0].last().covariance[i * 5] = 1e10;
      chains[0].last().prt = c.prt;
      plots = {polar_plot(10400, 0, c.plot_rv, 4000, 2)};
      plots[0].prt = c.prt;
      testing_support::extend_chains(plots, chains, params, with_noise(choice));
      EXPECT_EQ(chains[0].size(), passes ? 3 : 2) << "extension";
    }
  }
}

// A chain K -> L at 30 km and a plot P, a loose estimate so that the gate admits them. A step
// along the line of sight shorter than 3 sigma of its cross-range noise (2545 m) has no direction;
// one across it is measured to 75 m. Only a turn between two directed steps is tested.
TEST(NoiseAwareTurnLimit, AppliedOnlyBetweenStepsLongerThanTheirNoise) {
  struct Case {
    const char* name;
    double kx, ky, lx, ly, px, py;
    bool exact, noise_aware;
  };
  const Case cases[] = {
      {"short radial step, then a right angle", 29800, 0, 30000, 0, 30000, 600, false, true},
      {"across, then a short radial step back", 30000, -800, 30000, 0, 29800, 0, false, true},
      {"across, then back across", 30000, -800, 30000, 0, 30000, -700, false, false},
      {"across, then on across", 30000, -800, 30000, 0, 30000, 800, true, true},
  };
  for (const Case& c : cases) {
    for (const int choice : noise_aware_choices) {
      SCOPED_TRACE(testing::Message() << c.name << ", noise-aware " << choice);
      double kr, ka, lr, la;
      polar_from_xy(c.kx, c.ky, kr, ka);
      polar_from_xy(c.lx, c.ly, lr, la);
      const double k_state[4] = {c.kx, 0, c.ky, 0}, l_state[4] = {c.lx, 0, c.ly, 0};
      QVector<CandidateChain> chains = {
          {record(kr, ka, -100, -4000, 3, k_state), record(lr, la, -100, 0, 2, l_state, 1)}};
      for (int i = 0; i < 4; ++i) chains[0].last().covariance[i * 5] = 1e10;
      QVector<PlotRecord> plots = {xy_plot(c.px, c.py, -100, 4000, 2)};
      testing_support::extend_chains(plots, chains, initiation_params(4), with_noise(choice));
      EXPECT_EQ(chains[0].size(), (tests_noise_aware(choice) ? c.noise_aware : c.exact) ? 3 : 2);
    }
  }
}

// A 250 m/s target inbound along the x axis from 30 km, every plot 0.03 rad off in azimuth after
// the first (900 m across the line of sight): its first step seems 336 m/s against a window up to
// 300 m/s. Exact, the first plot stays a lone seed and the track starts a scan late from the
// second; noise-aware, the chain of the first four plots is confirmed at the fourth.
TEST(NoiseAwareInitiation, ChainFasterThanTheWindowByNoiseOnlyIsConfirmed) {
  for (const bool noise_aware : {false, true}) {
    SCOPED_TRACE(noise_aware ? "noise-aware" : "exact");
    RadarPara params = initiation_params(4);
    params.init_speed_max = 300;
    TrackInitiator initiator;
    QVector<TrackRecord> tracks;
    QVector<CandidateChain> chains;
    Track rows[2][10] = {};
    int row_count = 0;
    for (int scan = 0; scan < 4; ++scan) {
      QVector<PlotRecord> plots = {
          polar_plot(30000 - 1000 * scan, scan == 0 ? 0 : 0.03, 250, 4000 * scan, scan)};
      initiator.run(plots, tracks, chains, rows, &row_count, params, with_noise(noise_aware));
    }
    ASSERT_EQ(tracks.size(), noise_aware ? 1 : 0);
    if (!noise_aware) {
      QVector<PlotRecord> plots = {polar_plot(26000, 0.03, 250, 16000, 4)};
      initiator.run(plots, tracks, chains, rows, &row_count, params, with_noise(false));
      ASSERT_EQ(tracks.size(), 1);
    }
    EXPECT_FLOAT_EQ(rows[0][0].range, noise_aware ? 30000 : 29000);  // the chain's first plot
  }
}

// ---- Confirmation ----

class ConfirmChains : public TrackInitiatorRun {
 protected:
  // A chain of `length` records; record k is the plot (time k, range ranges[k]).
  static CandidateChain chain(const std::vector<double>& ranges, double last_gate, int tag) {
    CandidateChain c;
    for (size_t k = 0; k < ranges.size(); ++k) {
      const double s[4] = {ranges[k], 0, 0, 0};
      c.append(record(ranges[k], 0, 5, 4000 * static_cast<int>(k), 1, s, tag));
    }
    c.last().gate_statistic = last_gate;
    return c;
  }
  std::vector<int> track_tags() const {
    std::vector<int> tags;
    for (const TrackRecord& t : tracks) tags.push_back(t.host.attribute3);
    return tags;
  }
};

TEST_F(ConfirmChains, DuplicatesOnTheFirstThreePlotsKeepTheTighterFit) {
  struct Case {
    const char* name;
    std::vector<CandidateChain> chains;
    std::vector<int> survivors;
  };
  const Case cases[] = {
      {"shared seed: larger gate distance dropped",
       {chain({1, 2, 3, 4}, 2.0, 1), chain({1, 12, 13, 14}, 1.0, 2)},
       {2}},
      {"shared seed, later one larger",
       {chain({1, 2, 3, 4}, 1.0, 1), chain({1, 12, 13, 14}, 2.0, 2)},
       {1}},
      {"equal distances: the earlier is dropped",
       {chain({1, 2, 3, 4}, 1.0, 1), chain({11, 12, 3, 14}, 1.0, 2)},
       {2}},
      {"sharing only the fourth plot",
       {chain({1, 2, 3, 4}, 1.0, 1), chain({11, 12, 13, 4}, 2.0, 2)},
       {1, 2}},
      {"same ranges at other places in the chain",
       {chain({1, 2, 3, 4}, 1.0, 1), chain({2, 1, 13, 14}, 2.0, 2)},
       {1, 2}},
      {"a dropped chain still competes with the rest",
       {chain({1, 2, 3, 4}, 5.0, 1), chain({1, 12, 13, 14}, 3.0, 2),
        chain({21, 2, 23, 24}, 9.0, 3)},
       {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    tracks.clear();
    rowCount = 0;
    chains.clear();
    for (const CandidateChain& chain : c.chains) chains.append(chain);
    confirm_chains(tracks, chains, rows, &rowCount, params, defaults(), initiator.lastTrackId);
    EXPECT_EQ(track_tags(), c.survivors);
    EXPECT_EQ(rowCount, static_cast<int>(c.survivors.size()));
    EXPECT_TRUE(chains.isEmpty());  // taken out whether they became tracks or not
  }
}

TEST_F(ConfirmChains, ConfirmCountsBelowThreeBehaveAsThree) {
  for (const int N : {-5, 0, 2, 3}) {
    SCOPED_TRACE(N);
    tracks.clear();
    rowCount = 0;
    params.confirm_plot_count = N;
    chains = {chain({1, 2}, 0, 1), chain({1, 2, 3}, 0, 2), chain({1, 2, 3, 4}, 0, 3)};
    confirm_chains(tracks, chains, rows, &rowCount, params, defaults(), initiator.lastTrackId);
    EXPECT_EQ(track_tags(), std::vector<int>{2});
    EXPECT_EQ(last_tags(chains), (std::vector<int>{1, 3}));
  }
}

TEST_F(ConfirmChains, NewTrackAndItsRow) {
  // Three target plots and a seed that stood still: the state comes from the last three.
  QVector<CandidateChain> c = {chain({5000, 6000, 7100, 8300}, 1.5, 4)};
  CandidateChain& C = c[0];
  C[0].height = 400;
  for (int k = 1; k < 4; ++k) {
    C[k].azimuth = 0.1 * k;
    C[k].height = 400 + 10 * k;
    C[k].state[CV_VX] = 10 * k;
    C[k].state[CV_VY] = -20 * k;
    C[k].amplitude = k;
    C[k].host.passthrough[0] = static_cast<unsigned char>(k);
  }
  chains = c;
  rowCount = 2;  // rows the search cycle wrote
  confirm_chains(tracks, chains, rows, &rowCount, params, defaults(), initiator.lastTrackId);
  ASSERT_EQ(tracks.size(), 1);
  ASSERT_EQ(rowCount, 3);

  double x[3], y[3];
  for (int k = 0; k < 3; ++k) xy_from_polar(C[k + 1].range, C[k + 1].azimuth, x[k], y[k]);
  state_vector X;
  state_covariance P;
  three_point_init(x[0], y[0], x[1], y[1], x[2], y[2], 4.0, 4.0, X, P, default_measurement_noise());
  const TrackRecord& t = tracks[0];
  EXPECT_EQ(t.track_id, 1);
  EXPECT_EQ(t.time_ms, 12000);
  EXPECT_EQ(t.height, 430);
  EXPECT_EQ(t.amplitude, 3);
  EXPECT_EQ(t.host.passthrough[0], 3);
  EXPECT_EQ(t.updated, 1);
  EXPECT_EQ(t.miss_count, 0);
  EXPECT_EQ(state_vector(state_map(t.state)), X);
  EXPECT_EQ(state_covariance(covariance_map(t.covariance)), P);
  for (int m = 0; m < default_model_count; ++m) {
    EXPECT_EQ(state_vector(state_map(t.model_state[m])), X);
    EXPECT_EQ(state_covariance(covariance_map(t.model_covariance[m])), P);
    EXPECT_EQ(t.model_probability[m], 0.3333);
  }

  const Track* row = rows[2];
  const Track& seed = row[0];
  EXPECT_EQ(seed.vx, 0.0f);
  EXPECT_EQ(seed.vy, 0.0f);
  EXPECT_EQ(seed.speed, 0.0f);
  EXPECT_EQ(seed.course, 0.0f);
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    const Track& e = row[m];
    const ChainRecord& R = C[m];
    EXPECT_EQ(e.track_id, 1);
    EXPECT_EQ(e.point_count, 4);
    EXPECT_EQ(e.updated, 1);
    EXPECT_EQ(e.x, static_cast<float>(R.state[CV_X]));
    EXPECT_EQ(e.vy, static_cast<float>(R.state[CV_VY]));
    EXPECT_EQ(e.range, static_cast<float>(R.range));
    EXPECT_EQ(e.azimuth, static_cast<float>(R.azimuth / pi * 180));
    EXPECT_EQ(e.meas_elevation_deg, static_cast<float>(std::asin(R.height / R.range) / pi * 180));
    EXPECT_EQ(e.time_s, static_cast<float>(R.time_ms / 1000.0));
    EXPECT_EQ(e.passthrough[0], R.host.passthrough[0]);
    EXPECT_EQ(e.prt, -7.0f);  // not the initiation's to write
  }
  // Heading (10k, -20k): below the x axis, so the course wraps to 360 - 63.43 degrees.
  EXPECT_NEAR(row[1].course, 360 - 63.4349488, 1e-4);
  EXPECT_NEAR(row[3].speed, std::sqrt(30.0 * 30 + 60 * 60), 1e-4);
  EXPECT_EQ(row[4].range, 0.0f);  // elements beyond the chain are not written
  EXPECT_EQ(rows[1][0].track_id, 0);
}

TEST_F(ConfirmChains, LostWhenTheTrackListIsFullOrNoIdIsFree) {
  struct Case {
    const char* name;
    int track_count;  // tracks with ids 1, 2, ...
    int last_id;
    bool created;
  };
  const Case cases[] = {
      {"499 tracks, id 500 free but only reachable before the wrap", 499, 500, false},
      {"499 tracks, id 500 free after the last id", 499, 499, true},
      {"500 tracks", 500, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tracks.clear();
    for (int k = 1; k <= c.track_count; ++k) {
      TrackRecord t;
      t.track_id = k;
      tracks.append(t);
    }
    initiator.lastTrackId = c.last_id;
    rowCount = 0;
    chains = {chain({1, 2, 3, 4}, 0, 1)};
    confirm_chains(tracks, chains, rows, &rowCount, params, defaults(), initiator.lastTrackId);
    EXPECT_TRUE(chains.isEmpty());
    EXPECT_EQ(rowCount, c.created ? 1 : 0);
    EXPECT_EQ(tracks.size(), c.track_count + (c.created ? 1 : 0));
    if (c.created) {
      EXPECT_EQ(tracks.last().track_id, 500);
    }
  }
}

// The whole-chain start: every model starts from the fit of all four plots (here a straight
// flight without noise, so the fit is the flight), zero acceleration with the variance each
// model's intensity settles at, and the row holds the fit at every plot's time, the seed's
// velocity included.
TEST_F(ConfirmChains, WholeChainStartAndItsRow) {
  VelmoraProfile profile = default_profile();
  profile.track_start = 1;
  const InitiationSettings settings = settings_of(profile).initiation;
  params.q_model1 = 0.4f;
  params.q_model2_fast = 25.6f;
  params.q_model3_fast = 150.0f;
  const double x3 = -12000, y3 = 16000, vx = 150, vy = -200;  // 250 m/s
  CandidateChain C;
  for (int k = 0; k < 4; ++k) {
    const double t = 4.0 * (k - 3);
    PlotRecord p = xy_plot(x3 + vx * t, y3 + vy * t, 0, 4000 * k, k);
    const double closing = -((x3 + vx * t) * vx + (y3 + vy * t) * vy) / p.range;
    p.radial_velocity = closing;
    p.height = 0;
    C.append(record_from_plot(p));
  }
  chains = {C};
  confirm_chains(tracks, chains, rows, &rowCount, params, settings, initiator.lastTrackId);
  ASSERT_EQ(tracks.size(), 1);
  const TrackRecord& t = tracks[0];
  state_vector expected;
  expected << x3, vx, 0, y3, vy, 0;
  // Above 100 m/s the search schedule's intensities are q1, q2 fast and 10 q3 fast; the Singer
  // acceleration settles at s / (2 * 0.2 /s).
  const double acceleration_variance[max_model_count] = {0.4 * 2.5, 25.6 * 2.5, 1500.0 * 2.5};
  for (int m = 0; m < default_model_count; ++m) {
    SCOPED_TRACE(m);
    const state_vector x = state_map(t.model_state[m]);
    EXPECT_LT((x - expected).cwiseAbs().maxCoeff(), 1e-6) << x.transpose();
    const state_covariance P = covariance_map(t.model_covariance[m]);
    EXPECT_NEAR(P(AX, AX), acceleration_variance[m], 1e-4);
    EXPECT_NEAR(P(AY, AY), acceleration_variance[m], 1e-4);
    EXPECT_EQ(P(AX, X), 0.0);
    EXPECT_EQ(P(VY, AY), 0.0);
    EXPECT_GT(P(X, X), 0.0);
    EXPECT_EQ(P(X, VY), P(VY, X));
    EXPECT_EQ(t.model_probability[m], 0.3333);
  }
  EXPECT_LT((state_vector(state_map(t.state)) - expected).cwiseAbs().maxCoeff(), 1e-6);

  const Track* row = rows[0];
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    const double dt = 4.0 * (m - 3);
    EXPECT_NEAR(row[m].x, x3 + vx * dt, 0.01);
    EXPECT_NEAR(row[m].y, y3 + vy * dt, 0.01);
    EXPECT_NEAR(row[m].vx, vx, 1e-4);
    EXPECT_NEAR(row[m].vy, vy, 1e-4);
    EXPECT_NEAR(row[m].speed, 250, 1e-4);
    EXPECT_EQ(row[m].updated, 1);
    EXPECT_EQ(row[m].meas_range, static_cast<float>(C[m].range));
  }
}

// The fit test against plots that every step's gate passes. Along one line of sight, four plots
// whose steps grow by 60 m a scan (1000, 1060, 1120 m): each lies within the extension gate of
// the two before it (60 m off their constant-velocity prediction, some 2.4 sigma), but no
// constant velocity fits all four (their statistic is some 36 for 4 degrees of freedom).
// Beside it a straight target with a few metres of noise. Both carry a few tenths of a
// milliradian of azimuth noise (exactly collinear steps can round the turn's cosine above 1).
// Without Doppler, so that only the positions speak.
TEST_F(TrackInitiatorRun, FitTestDropsAChainNoStraightFlightExplains) {
  const double growing[4] = {20000, 21000, 22060, 23180};
  const double straight[4] = {30003, 30996, 32002, 32999};
  const double wobble[4] = {0.0001, -0.0002, 0.0001, 0.0};  // [rad]
  struct Case {
    double probability;
    std::vector<int> tracks;  // tags of the tracks made
  };
  const Case cases[] = {{0.0, {1, 2}}, {0.99, {2}}, {0.999, {2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probability);
    SetUp();
    tracks.clear();
    chains.clear();
    rowCount = 0;
    VelmoraProfile profile = default_profile();
    profile.radial_velocity_measured = 0;
    profile.confirmation_fit_probability = c.probability;
    const InitiationSettings settings = settings_of(profile).initiation;
    for (int k = 0; k < 4; ++k) {
      QVector<PlotRecord> plots = {polar_plot(growing[k], 0.3 + wobble[k], -250, 4000 * k, 1),
                                   polar_plot(straight[k], 1.2 + wobble[k], -500, 4000 * k, 2)};
      initiator.run(plots, tracks, chains, rows, &rowCount, params, settings);
    }
    std::vector<int> tags;
    for (const TrackRecord& t : tracks) tags.push_back(t.host.attribute3);
    EXPECT_EQ(tags, c.tracks);
  }
}

TEST(InitZoneTest, OpenZonesWithoutWrapOrOverrun) {
  RadarPara params = initiation_params(4);
  params.init_zone_count = 2;
  params.init_zone_range_min[1] = 1000;
  params.init_zone_range_max[1] = 2000;
  params.init_zone_azimuth_min[1] = 10;
  params.init_zone_azimuth_max[1] = 20;
  // Zone 0 wraps through north in the operator's mind, but min > max holds nothing.
  params.init_zone_range_min[0] = 0;
  params.init_zone_range_max[0] = 90000;
  params.init_zone_azimuth_min[0] = 350;
  params.init_zone_azimuth_max[0] = 10;
  struct Case {
    double range, azimuth_deg;
    bool inside;
  };
  for (const Case c :
       {Case{1500, 15, true}, Case{1000, 15, false}, Case{2000, 15, false}, Case{1500, 10, false},
        Case{1500, 20, false}, Case{500, 355, false}, Case{1500, 5, false}}) {
    SCOPED_TRACE(testing::Message() << c.range << " m, " << c.azimuth_deg << " deg");
    EXPECT_EQ(inside_init_zone(c.range, c.azimuth_deg, params), c.inside);
  }
  // The zone count decides; counts above the tables' 30 use the 30 zones.
  params.init_zone_count = 1;
  EXPECT_FALSE(inside_init_zone(1500, 15, params));
  params.init_zone_count = -1;
  EXPECT_FALSE(inside_init_zone(1500, 15, params));
  params.init_zone_count = INT_MAX;
  params.init_zone_range_max[29] = 50000;
  params.init_zone_range_min[29] = 40000;
  params.init_zone_azimuth_max[29] = 90;
  params.init_zone_azimuth_min[29] = 80;
  EXPECT_TRUE(inside_init_zone(45000, 85, params));
  EXPECT_FALSE(inside_init_zone(60000, 200, params));
}

TEST(NextTrackId, CyclicSearchFromTheLastIdIssued) {
  struct Case {
    const char* name;
    std::vector<int> ids;  // ids in the track list
    int last_id;
    int expected;
    int last_after;
  };
  std::vector<int> all_but_7, all_but_500;
  for (int k = 1; k <= 500; ++k) {
    if (k != 7) all_but_7.push_back(k);
    if (k != 500) all_but_500.push_back(k);
  }
  const Case cases[] = {
      {"empty list restarts at 1", {}, 37, 1, 1},
      {"empty list, no id issued yet", {}, 0, 1, 1},
      {"after the last id", {1, 2, 3}, 3, 4, 4},
      {"freed ids below rest until the wrap", {5}, 10, 11, 11},
      {"skips taken ids", {1, 11, 12}, 10, 13, 13},
      {"wraps to the lowest free id", {2, 500}, 499, 1, 1},
      {"after 500, from 1", all_but_7, 500, 7, 7},
      {"500 is not searched after the wrap", all_but_500, 500, 0, 500},
      {"500 is searched before the wrap", all_but_500, 12, 500, 500},
      {"beyond 500", {1}, 501, 0, 501},
      {"ids outside 1..500 in the list take nothing", {0, 600, -3}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVector<TrackRecord> tracks;
    for (int id : c.ids) {
      TrackRecord t;
      t.track_id = id;
      tracks.append(t);
    }
    std::int32_t last = c.last_id;
    EXPECT_EQ(next_track_id(last, tracks), c.expected);
    EXPECT_EQ(last, c.last_after);
  }
}

}  // namespace
}  // namespace velmora
