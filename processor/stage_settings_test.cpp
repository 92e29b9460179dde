#include "processor/stage_settings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "interface/velmora.h"
#include "processor/conversions.h"
#include "processor/profile.h"

namespace velmora {
namespace {

// The turn limit's shortcut cosines may only decide a turn the exact angle decides the same way,
// for every limit the profile admits, on both sides of each cut-off.
TEST(TurnLimit, ShortcutsAgreeWithTheExactAngle) {
  for (const double limit_deg : {0.5, 6.0, 6.5, 30.0, 60.0, 90.0, 173.5, 174.0, 179.0, 180.0}) {
    SCOPED_TRACE(testing::Message() << "limit " << limit_deg);
    const TurnLimit turn = turn_limit_of(limit_deg);
    int decided = 0;
    for (int k = -100000; k <= 100000; ++k) {
      for (const double ratio : {k / 100000.0, turn.surely_within, turn.surely_beyond}) {
        const bool exact = std::acos(ratio) / pi * 180.0 < limit_deg;
        if (ratio > turn.surely_within) {
          ++decided;
          EXPECT_TRUE(exact) << ratio;
        }
        if (ratio < turn.surely_beyond) {
          ++decided;
          EXPECT_FALSE(exact) << ratio;
        }
      }
    }
    // Away from the ends most turns are decided without an acos.
    if (limit_deg > 10 && limit_deg < 170) {
      EXPECT_GT(decided, 150000);
    }
  }
}

// The default profile bounds the candidate chains (a dense clutter patch would otherwise fork
// them without end); an explicit bound replaces the library's.
TEST(InitiationSettings, ChainsAreBoundedByDefaultAndByTheHostsOwnBound) {
  VelmoraProfile profile = default_profile();
  const int library_budget = stage_settings(profile).initiation.chain_bound;
  // Above the 10,400 chains of 500 tracks among a full turn's 2400 plots.
  EXPECT_GE(library_budget, 5 * VelmoraLimits::max_waiting_reports);
  EXPECT_EQ(stage_settings(radar_profile(10, 0.02, 2)).initiation.chain_bound, library_budget);
  for (std::int64_t own : {1, 5000, 100000}) {
    profile.max_candidate_chains = own;
    EXPECT_EQ(stage_settings(profile).initiation.chain_bound, own);
  }
}

// The accelerating set's three models each take the noise of their own field (three distinct
// values), and a 0 the row's own noise or, for the manoeuvre model, the host's schedule; every
// stage gets the same set.
TEST(ModelSetSettings, EachModelTakesTheNoiseOfItsOwnField) {
  RadarPara params = {};
  params.q_model1 = 1;
  params.q_model2_fast = params.q_model2_slow = 5;
  params.q_model3_fast = params.q_model3_slow = 20;
  double host[host_schedules];
  noise_intensities(CycleKind::search, 150, params, host);
  struct Case {
    double field[3];
    double intensity[3];
  };
  const Case cases[] = {
      {{0.5, 0.1, 7}, {0.5, 0.1, 7}},
      {{0, 0, 0}, {default_quiet_noise, default_gentle_noise, host[2]}},
      {{0, 0.3, 0}, {default_quiet_noise, 0.3, host[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.field[0] << " " << c.field[1] << " " << c.field[2]);
    VelmoraProfile profile = default_profile();
    profile.imm_model_set = 1;
    profile.imm_model_noise_1 = c.field[0];
    profile.imm_model_noise_2 = c.field[1];
    profile.imm_model_noise_3 = c.field[2];
    ASSERT_EQ(profile_invalid_field(profile), 0);
    const StageSettings s = stage_settings(profile);
    for (const MotionModels* models : {&s.search.models, &s.beam.models, &s.initiation.models}) {
      ASSERT_EQ(models->count(), 3);
      double intensity[max_model_count];
      model_intensities(CycleKind::search, 150, params, *models, intensity);
      for (int j = 0; j < 3; ++j) EXPECT_EQ(intensity[j], c.intensity[j]) << "model " << j + 1;
    }
  }
}

}  // namespace
}  // namespace velmora
