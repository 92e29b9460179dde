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

}  // namespace
}  // namespace velmora
