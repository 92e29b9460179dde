// The fast pair gathering of track initiation against the all-pairs one: two initiators, one in
// each form, run the same seeded scenes cycle after cycle and must keep the same candidate chains
// to the bit, in the same order, and write the same tracks and rows, in the defaults and in the
// radar profiles, with and without a chain bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "initiation/track_initiator.h"
#include "processor/conversions.h"
#include "processor/profile.h"
#include "tests/support/gathering_test_support.h"

namespace velmora {
namespace {

using testing_support::gathering_profiles;
using testing_support::ProfileCase;
using testing_support::same_bits;

struct SceneSettings {
  const char* name;
  int targets, clutter;       // per cycle
  double centre_x, centre_y;  // [m]
  double half_width;          // the scene is a square this far around its centre [m]
  double odd_fraction;        // share of plots with broken fields
  std::int32_t base_time_ms;  // the first cycle's time
  std::int32_t step_ms;       // from cycle to cycle; one cycle in `backward` steps back
  int backward;               // that cycle's number, or 0
};

const SceneSettings scenes[] = {
    {"dense-patch", 5, 60, 30000, 0, 5000, 0, 1000, 2000, 0},
    {"sparse", 10, 50, 0, 0, 90000, 0, 50000, 4000, 0},
    // Chains on both sides of azimuth 0.
    {"across-north", 6, 40, 40000, 0, 3000, 0, 7000, 2000, 0},
    // Inside the near-range speed windows.
    {"at-the-radar", 4, 30, 0, 0, 1500, 0, 0, 2000, 0},
    // Broken fields, on a clock that passes midnight during the run and within a cycle.
    {"broken-fields", 6, 50, 20000, -20000, 15000, 0.15, 86393000, 2000, 0},
    {"clock-steps-back", 6, 50, -30000, 20000, 10000, 0, 600000, 2000, 4},
};

constexpr std::int32_t day_ms = 86400000;

struct Target {
  double x, y, vx, vy, height;
};

class Scene {
 public:
  Scene(const SceneSettings& settings, std::uint64_t seed) : settings_(settings), rng_(seed) {
    for (int i = 0; i < settings_.targets; ++i) {
      const double speed = uniform(60, 380), course = uniform(0, two_pi);
      targets_.push_back({settings_.centre_x + uniform(-1, 1) * settings_.half_width,
                          settings_.centre_y + uniform(-1, 1) * settings_.half_width,
                          speed * std::cos(course), speed * std::sin(course), uniform(500, 9000)});
    }
  }

  QVector<PlotRecord> cycle(int n) {
    std::int32_t t0 = settings_.base_time_ms + n * settings_.step_ms;
    if (n == settings_.backward) t0 -= 3 * settings_.step_ms;
    std::vector<PlotRecord> plots;
    for (Target& t : targets_) {
      const std::int32_t time_ms = t0 + static_cast<std::int32_t>(uniform(0, 500));
      plots.push_back(plot_at(t.x + normal(20), t.y + normal(20), t.height, time_ms, &t));
      t.x += t.vx * settings_.step_ms / 1000.0;
      t.y += t.vy * settings_.step_ms / 1000.0;
    }
    const double w = settings_.half_width;
    for (int k = 0; k < settings_.clutter; ++k) {
      plots.push_back(plot_at(settings_.centre_x + uniform(-w, w),
                              settings_.centre_y + uniform(-w, w), uniform(0, 10000),
                              t0 + static_cast<std::int32_t>(uniform(0, settings_.step_ms)),
                              nullptr));
    }
    // Shuffled, so that targets and clutter interleave in the list.
    for (std::size_t k = plots.size() - 1; k > 0; --k) {
      std::swap(plots[k], plots[static_cast<std::size_t>(uniform(0, static_cast<double>(k + 1)))]);
    }
    return QVector<PlotRecord>(plots.begin(), plots.end());
  }

 private:
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }
  double normal(double sigma) { return std::normal_distribution<double>(0, sigma)(rng_); }
  double broken() {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -5000, 1e12, 0};
    return values[static_cast<int>(uniform(0, 5))];
  }

  PlotRecord plot_at(double x, double y, double height, std::int32_t time_ms, const Target* t) {
    PlotRecord p;
    double ground = 0;
    polar_from_xy(x, y, ground, p.azimuth);
    p.height = height;
    p.range = std::sqrt(ground * ground + height * height);
    p.radial_velocity =
        t != nullptr ? (x * t->vx + y * t->vy) / std::max(ground, 1.0) : uniform(-40, 40);
    p.amplitude = uniform(5, 30);
    p.time_ms = time_ms % day_ms;  // a time-of-day clock: the stamps wrap at midnight
    p.prt = 100;
    p.freq_code = 10;
    p.host.attribute3 = ++serial_;
    if (uniform(0, 1) < settings_.odd_fraction) p.range = broken();
    if (uniform(0, 1) < settings_.odd_fraction) p.azimuth = uniform(0, 1) < 0.5 ? broken() : 7;
    if (uniform(0, 1) < settings_.odd_fraction) p.height = broken();
    if (uniform(0, 1) < settings_.odd_fraction) p.radial_velocity = broken();
    return p;
  }

  const SceneSettings& settings_;
  std::mt19937_64 rng_;
  std::vector<Target> targets_;
  std::int32_t serial_ = 0;
};

// Field by field: the record's padding is not part of it.
bool same_record(const ChainRecord& a, const ChainRecord& b) {
  return same_bits(a.state, b.state) && same_bits(a.covariance, b.covariance) &&
         same_bits(a.range, b.range) && same_bits(a.azimuth, b.azimuth) &&
         same_bits(a.radial_velocity, b.radial_velocity) && same_bits(a.height, b.height) &&
         same_bits(a.host.attribute1, b.host.attribute1) &&
         same_bits(a.host.attribute2, b.host.attribute2) && same_bits(a.amplitude, b.amplitude) &&
         a.time_ms == b.time_ms && a.prt == b.prt && a.freq_code == b.freq_code &&
         same_bits(a.gate_statistic, b.gate_statistic) && a.age == b.age && a.status == b.status &&
         a.host.attribute3 == b.host.attribute3 &&
         same_bits(a.host.passthrough, b.host.passthrough);
}

// The comparison's profiles and the defaults with a chain bound that bites in the denser scenes.
std::vector<ProfileCase> profiles() {
  std::vector<ProfileCase> cases = gathering_profiles();
  VelmoraProfile bounded = default_profile();
  bounded.max_candidate_chains = 120;
  bounded.clock_period_ms = 86400000;
  cases.push_back({"defaults_bounded_day_clock", bounded});
  // Noise-aware, the speed window reaches further than the speed does: by some 7 km at the
  // sparse scene's 90 km in the defaults' 0.02 rad, and more with a coarse azimuth. There the
  // windows take in the whole of the denser scenes, so a chain bound keeps the test short.
  const char* const named[] = {"defaults", "radar", "radar_no_doppler_day_clock",
                               "radar_accelerating_models"};
  for (const ProfileCase& base : gathering_profiles()) {
    if (std::find_if(std::begin(named), std::end(named),
                     [&](const char* n) { return base.name == n; }) == std::end(named)) {
      continue;
    }
    VelmoraProfile noise_aware = base.profile;
    noise_aware.initiation_noise_aware = 1;
    if (base.name == "defaults") noise_aware.max_candidate_chains = 150;
    cases.push_back(
        {base.name + (base.name == "defaults" ? "_noise_aware_bounded" : "_noise_aware"),
         noise_aware});
  }
  VelmoraProfile coarse = default_profile();
  coarse.azimuth_sigma_rad = 0.1;
  coarse.initiation_noise_aware = 1;
  coarse.max_candidate_chains = 150;
  cases.push_back({"coarse_azimuth_noise_aware_bounded", coarse});
  return cases;
}

struct Side {
  TrackInitiator initiator;
  QVector<TrackRecord> tracks;
  QVector<CandidateChain> chains;
  Track rows[VelmoraLimits::max_tracks][VelmoraLimits::row_elements] = {};  // one a track
  int row_count = 0;
};

// One test a profile, so that ctest spreads the profiles over its jobs.
class ChainGathering : public testing::TestWithParam<ProfileCase> {};

TEST_P(ChainGathering, FastFormMakesTheAllPairsChainsInOrder) {
  RadarPara params;
  std::memset(&params, 0, sizeof params);
  params.work_mode = 1;
  params.init_speed_min = 50;
  params.init_speed_max = 400;
  params.confirm_plot_count = 4;
  constexpr int cycles = 6;
  const ProfileCase& pc = GetParam();
  long long profile_tracks = 0;
  for (const SceneSettings& settings : scenes) {
    SCOPED_TRACE(testing::Message() << pc.name << " " << settings.name);
    Scene scene(settings, 7919 + static_cast<std::uint64_t>(settings.clutter));
    static Side fast, direct;
    for (Side* side : {&fast, &direct}) {
      side->tracks.clear();
      side->chains.clear();
      side->initiator = TrackInitiator();
    }
    direct.initiator.gathering = CandidateGathering::direct;
    // Every other scene lists so few pairs that its denser cycles fall back to every pair.
    if ((&settings - scenes) % 2 == 1) fast.initiator.max_gathered_pairs = 300;
    long long chains_seen = 0, tracks_seen = 0;
    for (int n = 0; n < cycles; ++n) {
      SCOPED_TRACE(testing::Message() << "cycle " << n);
      const QVector<PlotRecord> plots = scene.cycle(n);
      for (Side* side : {&fast, &direct}) {
        std::memset(side->rows, 0, sizeof side->rows[0] * side->row_count);
        side->row_count = 0;
        QVector<PlotRecord> own = plots;
        side->initiator.run(own, side->tracks, side->chains, side->rows, &side->row_count, params,
                            stage_settings(pc.profile).initiation);
        // New tracks are the initiator's output; they leave it for the search cycle.
        side->tracks.clear();
      }
      ASSERT_EQ(fast.row_count, direct.row_count);
      EXPECT_EQ(std::memcmp(fast.rows, direct.rows, sizeof fast.rows[0] * fast.row_count), 0);
      ASSERT_EQ(fast.chains.size(), direct.chains.size());
      for (int c = 0; c < fast.chains.size(); ++c) {
        ASSERT_EQ(fast.chains[c].size(), direct.chains[c].size()) << "chain " << c;
        for (int k = 0; k < fast.chains[c].size(); ++k) {
          ASSERT_TRUE(same_record(fast.chains[c][k], direct.chains[c][k]))
              << "chain " << c << " record " << k;
        }
      }
      chains_seen += fast.chains.size();
      tracks_seen += fast.row_count;
    }
    EXPECT_GT(chains_seen, 0);
    profile_tracks += tracks_seen;
  }
  // The scenes must reach confirmation, the end of every path they compare.
  EXPECT_GT(profile_tracks, 0) << pc.name;
}

INSTANTIATE_TEST_SUITE_P(Profiles,
                         ChainGathering,
                         testing::ValuesIn(profiles()),
                         testing_support::profile_case_name);

}  // namespace
}  // namespace velmora
