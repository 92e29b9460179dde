// The fastest target and the longest prediction a host states in its profile, and reports whose
// elevation is not a number, through the public interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "common/host_params.h"
#include "support/scoped_profile.h"
#include "support/test_host.h"
#include "velmora.h"
#include "velmora_profile.h"

namespace {

using velmora_test::make_report;
using velmora_test::ScopedProfile;
using velmora_test::TestHost;

constexpr double kPi = 3.141592653589793;

RadarPara scene_params() {
  RadarPara p = velmora_tools::host_params({4, 15, 700, 4, velmora_tools::airliner_noise});
  p.work_mode = 1;
  return p;
}

// The radar profile of a secondary radar without Doppler (30 m, 0.05 degrees), as the replay of
// the recorded hour uses it.
VelmoraProfile radar_profile() {
  VelmoraProfile p{};
  velmora_profile_for_radar(&p, 30, 0.05 * kPi / 180, -1);
  return p;
}

// A report of a target at horizontal (x, y) and height h; attribute1 names the target.
DataRev report_at(double x, double y, double h, double azimuth_offset_deg, int time_ms, int who) {
  const double ground = std::sqrt(x * x + y * y);
  const double slant = std::sqrt(ground * ground + h * h);
  double azimuth = std::atan2(y, x) * 180 / kPi + azimuth_offset_deg;
  if (azimuth < 0) azimuth += 360;
  DataRev r = make_report(static_cast<float>(slant), static_cast<float>(azimuth),
                          static_cast<float>(std::asin(h / slant) * 180 / kPi), 0, time_ms, 0);
  r.attribute1 = static_cast<float>(who);
  return r;
}

// What a scene's search cycles reported: the fastest element of any row, and per track id the
// targets of the plots it took in the order it took them (a change of target counted once).
struct Seen {
  double fastest = 0;
  std::map<int, std::vector<int>> targets_of;
  int most_switches() const {
    int most = 0;
    for (const auto& t : targets_of) {
      most = std::max(most, static_cast<int>(t.second.size()) - 1);
    }
    return most;
  }
};

void note_rows(const TestHost& host, Seen& seen) {
  for (int r = 0; r < host.rowCount; ++r) {
    for (int e = 0; e < host.row(r).point_count; ++e) {
      const Track& row = host.row(r, e);
      seen.fastest = std::max(seen.fastest, static_cast<double>(row.speed));
      if (row.updated != 1) continue;
      std::vector<int>& targets = seen.targets_of[row.track_id];
      const int who = static_cast<int>(row.attribute1);
      if (targets.empty() || targets.back() != who) targets.push_back(who);
    }
  }
}

// A slow target 24 km out (a boat or a hovering helicopter, 30 m/s) whose plots jump by up to 2.5
// degrees in azimuth, a kilometre across the line of sight, as the recorded runaways' did; at the
// twelfth scan a second target (200 m/s) appears just where the first one's track, thrown
// sideways by the jumps, is heading.
Seen runaway_scene() {
  TestHost host(scene_params());
  Seen seen;
  const double jumps_deg[] = {0.0, 0.15, 0.1, -0.3, 0.25, 0.9, 0.4, 0.7, 1.0, 2.5, 1.8, 0.3};
  for (int k = 0; k < 40; ++k) {
    const double t = 4.0 * k;
    std::vector<DataRev> batch;
    batch.push_back(report_at(24000 + 30 * t, -2000, 300, jumps_deg[k % 12], 4000 * k, 1));
    if (k >= 11) batch.push_back(report_at(25600, -4000 - 200 * (t - 44), 600, 0, 4000 * k, 2));
    host.search(batch, 16 * k + 1);
    host.search({}, 16 * k + 2);
    host.search({}, 16 * k + 16);
    note_rows(host, seen);
  }
  return seen;
}

// Without a bound the slow target's track takes the second target's plot, runs off at over
// 1,000 m/s and comes back for the first target's plot: the runaway of the recording. With the
// host's init_speed_max (700 m/s) as the fastest target no row is faster than that and no track
// comes back to a target it left. (The track may still pass to the second target where that
// takes no impossible speed.)
TEST(TargetLimits, FastestTargetStopsTheRunawayOfAJumpingSlowTarget) {
  VelmoraProfile p = radar_profile();
  ASSERT_EQ(p.max_target_speed_mps, -1.0);  // the radar profile's choice: init_speed_max
  // Tracks started from their last three plots, as the recorded runaways' were: a start from the
  // whole chain (and its fit test) keeps this scene's slow track from being thrown sideways at
  // all, and the scene would show nothing of the bound.
  p.track_start = 0;
  p.confirmation_fit_probability = 0;
  {
    VelmoraProfile unbounded = p;
    unbounded.max_target_speed_mps = 0;
    ScopedProfile scoped(unbounded);
    const Seen seen = runaway_scene();
    EXPECT_GT(seen.fastest, 1000);
    EXPECT_GE(seen.most_switches(), 2);
  }
  ScopedProfile scoped(p);
  const Seen seen = runaway_scene();
  EXPECT_LE(seen.fastest, 700);
  EXPECT_LE(seen.most_switches(), 1);
  EXPECT_EQ(seen.targets_of.size(), 2u);  // each target still tracked
}

// A host's clock that jumps a day forward mid-run: without a bound on the prediction the track
// takes the first plot a day newer, whose filter step over a day would leave its covariance
// unsound and is refused, and then the next, which throws it far off; with the longest
// prediction
// it takes no plot across the jump, coasts, and is removed after its four misses, while a new
// track starts on the plots after the jump.
TEST(TargetLimits, LongestPredictionRefusesAPlotADayNewer) {
  const int day_ms = 86400000;
  for (const double longest_s : {0.0, 60.0}) {
    SCOPED_TRACE(testing::Message() << "longest prediction " << longest_s << " s");
    VelmoraProfile p = radar_profile();
    p.max_prediction_step_s = longest_s;
    ScopedProfile scoped(p);
    TestHost host(scene_params());
    int old_id = 0, deleted_after = 0;
    bool jump_update = false, new_track = false;
    double farthest_m = 0;
    for (int k = 0; k < 16; ++k) {
      const int ms = 4000 * k + (k >= 8 ? day_ms : 0);
      host.search({report_at(20000, -2000 + 150 * 4.0 * k, 1000, 0, ms, 1)}, 16 * k + 1);
      host.search({}, 16 * k + 2);
      host.search({}, 16 * k + 16);
      for (int r = 0; r < host.rowCount; ++r) {
        const Track& row = host.row(r);
        if (k == 7) old_id = row.track_id;
        if (k < 8 || deleted_after != 0) continue;
        if (row.point_count > 1) {
          new_track = true;  // its id may be the old track's, freed in the same cycle
        } else if (row.track_id == old_id) {
          if (k == 8 && row.updated == 1) jump_update = true;
          farthest_m = std::max(farthest_m, std::hypot(row.x - 20000.0, row.y));
        }
      }
      for (int i = 0; i < host.deletedCount; ++i) {
        if (k >= 8 && host.deleted[i] == old_id && deleted_after == 0) deleted_after = k - 7;
      }
    }
    ASSERT_NE(old_id, 0);
    if (longest_s == 0) {
      EXPECT_FALSE(jump_update);
      EXPECT_EQ(velmora_refused_steps(), 1);
      EXPECT_GT(farthest_m, 1e6);
    } else {
      EXPECT_EQ(velmora_refused_steps(), 0);
      EXPECT_FALSE(jump_update);
      EXPECT_LT(farthest_m, 10000);
      EXPECT_EQ(deleted_after, 4);
      EXPECT_TRUE(new_track);
    }
  }
}

// A report whose elevation is NaN or infinite is dropped at intake and counted: a chain that
// would have ended on it (and started a track of NaN height) confirms a scan later on finite
// plots, and a dwell plot with it leaves the served track's height alone.
TEST(TargetLimits, ReportWithoutElevationIsDroppedAndNoRowHasANaNHeight) {
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()};
  for (const float elevation : bad) {
    SCOPED_TRACE(testing::Message() << "elevation " << elevation);
    ScopedProfile scoped(radar_profile());
    TestHost host(scene_params());
    const std::int64_t dropped_before = velmora_dropped_reports();
    int rows = 0, track_id = 0;
    for (int k = 0; k < 8; ++k) {
      DataRev r = report_at(20000, -2000 + 150 * 4.0 * k, 1000, 0, 4000 * k, 1);
      if (k == 3) r.elevation = elevation;  // the plot that would confirm the chain
      host.search({r}, 16 * k + 1);
      host.search({}, 16 * k + 2);
      host.search({}, 16 * k + 16);
      for (int i = 0; i < host.rowCount; ++i) {
        for (int e = 0; e < host.row(i).point_count; ++e) {
          EXPECT_TRUE(std::isfinite(host.row(i, e).height)) << "scan " << k;
          ++rows;
        }
        track_id = host.row(i).track_id;
      }
    }
    EXPECT_GT(rows, 0);
    ASSERT_NE(track_id, 0);
    // A dwell whose only plot has no elevation: the served track coasts, its height stays.
    host.lib->tracking_start(track_id);
    ASSERT_EQ(host.beam_ctrl().valid, 1);
    DataRev dwell = report_at(20000, -2000 + 150 * 4.0 * 8.1, 1000, 0, 32400, 1);
    dwell.elevation = elevation;
    host.send({dwell}, 1, 16 * 8 + 16, track_id);
    ASSERT_EQ(host.rowCount, 1);
    EXPECT_EQ(host.row(0).updated, 0);
    EXPECT_TRUE(std::isfinite(host.row(0).height));
    EXPECT_EQ(velmora_dropped_reports() - dropped_before, 2);
  }
}

}  // namespace
