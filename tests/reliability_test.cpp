// Inputs the library accepts must never put a non-finite value into an estimated field of a row:
// a profile whose noise would make the filter's arithmetic overflow, a dwell stamped long before
// the served track's time, a track start from plots of a hugely uncertain range. Each is either
// refused where it enters (the profile's validation) or, where it is accepted, leaves every row
// finite: the filter refuses a step that would leave its covariance unsound, and a plot older
// than the track it would update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/scoped_profile.h"
#include "support/test_host.h"
#include "velmora.h"
#include "velmora_profile.h"

namespace {

using velmora_test::make_report;
using velmora_test::TestHost;

constexpr double kPi = 3.141592653589793;

RadarPara scene_params() {
  RadarPara p = velmora_test::zero_params();
  p.confirm_plot_count = 3;
  p.init_speed_min = 5;
  p.init_speed_max = 400;
  p.revisit_period[0] = p.revisit_period[1] = p.revisit_period[2] = 2;
  p.q_model1 = 0.1f;
  p.q_model2_slow = 1;
  p.q_model2_fast = 1;
  p.q_model3_slow = 10;
  p.q_model3_fast = 10;
  return p;
}

// An aircraft x0 out at 3 km, 150 m/s across the line of sight; its report at t [s].
DataRev aircraft(double t, double x0 = 20000) {
  const double x = x0, y = -3000 + 150 * t, h = 3000;
  const double ground = std::hypot(x, y), slant = std::hypot(ground, h);
  double azimuth = std::atan2(y, x) * 180 / kPi;
  if (azimuth < 0) azimuth += 360;
  return make_report(static_cast<float>(slant), static_cast<float>(azimuth),
                     static_cast<float>(std::asin(h / slant) * 180 / kPi),
                     static_cast<float>(-(y * 150) / ground), static_cast<int>(t * 1000));
}

// Whether every estimated field of every element of the rows the last call wrote is finite.
bool rows_finite(const TestHost& host) {
  for (int r = 0; r < host.rowCount; ++r) {
    for (int e = 0; e < host.row(r).point_count; ++e) {
      const Track& t = host.row(r, e);
      for (float v : {t.x, t.y, t.vx, t.vy, t.range, t.azimuth, t.speed, t.course, t.height}) {
        if (!std::isfinite(v)) return false;
      }
    }
  }
  return true;
}

// Scan s (2 s a turn): the aircraft's report merged, released, then the search cycle.
void scan(TestHost& host, int s) {
  host.search({aircraft(2.0 * s)}, 16 * s + 1);
  host.search({}, 16 * s + 2);
  host.search({}, 16 * (s + 1));
}

// Runs the aircraft for the given scans; returns how many search cycles wrote a row that was
// not finite, and sets `tracked` when some cycle reported a track.
int scans_with_non_finite_rows(TestHost& host, int scans, bool& tracked) {
  int bad = 0;
  tracked = false;
  for (int s = 0; s < scans; ++s) {
    scan(host, s);
    if (host.rowCount > 0) tracked = true;
    if (!rows_finite(host)) ++bad;
  }
  return bad;
}

// A profile the library either refuses at validation or, accepting it, runs the aircraft's scene
// with finite rows only (and tracks it, where must_track says its accuracy allows that).
void expect_refused_or_finite(const VelmoraProfile& p, bool must_track) {
  const int invalid = velmora_set_profile(&p);
  if (invalid != 0) {
    SUCCEED() << "refused at field " << invalid;
  } else {
    TestHost host(scene_params());
    bool tracked = false;
    EXPECT_EQ(scans_with_non_finite_rows(host, 12, tracked), 0);
    if (must_track) {
      EXPECT_TRUE(tracked);
    }
  }
  VelmoraProfile d{};
  velmora_profile_defaults(&d);
  velmora_set_profile(&d);
}

TEST(NonFiniteTracks, ModelSetOneNoiseThatOverflowsTheUpdate) {
  // Each intensity of model set 1 at a value whose covariance makes the update's (I - K H) P
  // cancel to nothing or below: before, every track went NaN at its first update.
  const struct {
    int field;
    double value;
  } cases[] = {{31, 1e12}, {32, 1e12}, {33, 1e40}, {31, 1e300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << " = " << c.value);
    VelmoraProfile p{};
    velmora_profile_defaults(&p);
    p.imm_model_set = 1;
    double& noise = c.field == 31   ? p.imm_model_noise_1
                    : c.field == 32 ? p.imm_model_noise_2
                                    : p.imm_model_noise_3;
    noise = c.value;
    expect_refused_or_finite(p, true);
  }
}

TEST(NonFiniteTracks, WholeChainStartFromAHugeRangeSigma) {
  // A chain fit weighed by 1 / sigma^2 of a sigma of 2^32 m and more, or the radar profile's of
  // 7.7e31: before, the new track's x, y, vx, vy, speed and course were NaN in every element
  // (from 1e10 m in this scene). Accepted, the start is refused and no track starts.
  for (const double sigma : {4294967296.0, 1e10, 1e20}) {
    SCOPED_TRACE(testing::Message() << "defaults, whole-chain start, range sigma " << sigma);
    VelmoraProfile p{};
    velmora_profile_defaults(&p);
    p.track_start = 1;
    p.range_sigma_m = sigma;
    expect_refused_or_finite(p, false);
  }
  VelmoraProfile p{};
  velmora_profile_for_radar(&p, 7.7e31, 7.7e31, 7.7e31);
  {
    SCOPED_TRACE("velmora_profile_for_radar(7.7e31, 7.7e31, 7.7e31)");
    expect_refused_or_finite(p, false);
  }
}

TEST(NonFiniteTracks, DwellStampedLongBeforeTheServedTrackIsRefusedAndCounted) {
  // The default profile: the dwell's plot lies 15 s before the track's time. Stepping the filter
  // back over it made the track NaN with updated 1, in its dwell row and every search row after.
  TestHost host(scene_params());
  bool tracked = false;
  ASSERT_EQ(scans_with_non_finite_rows(host, 6, tracked), 0);
  ASSERT_EQ(host.rowCount, 1);
  const int id = host.row(0).track_id;
  host.lib->tracking_start(id);
  scan(host, 6);
  ASSERT_EQ(host.beam_ctrl().valid, 1);
  const std::int64_t stale_before = velmora_stale_plots();

  const double t_track = host.row(0).time_s;
  host.send({aircraft(t_track - 15)}, 1, 0, id);
  ASSERT_EQ(host.rowCount, 1);
  EXPECT_TRUE(rows_finite(host));
  EXPECT_EQ(host.row(0).updated, 0) << "a plot older than the track does not update it";
  EXPECT_EQ(velmora_stale_plots(), stale_before + 1);

  // The next dwell, on time, updates the track as before.
  host.send({aircraft(t_track + 0.5)}, 1, 0, id);
  ASSERT_EQ(host.rowCount, 1);
  EXPECT_TRUE(rows_finite(host));
  EXPECT_EQ(host.row(0).updated, 1);
  EXPECT_EQ(velmora_stale_plots(), stale_before + 1);

  // A search plot older than the track's newest (half a second, 75 m behind) is the cycle's
  // plot of the track, so that it starts no second track, but the filter takes no step with it.
  host.search({aircraft(t_track)}, 16 * 8 + 1);
  host.search({}, 16 * 8 + 2);
  host.search({}, 16 * 9);
  ASSERT_EQ(host.rowCount, 1);
  EXPECT_TRUE(rows_finite(host));
  EXPECT_EQ(host.row(0).track_id, id);
  EXPECT_EQ(host.row(0).updated, 1);
  EXPECT_FLOAT_EQ(host.row(0).time_s, static_cast<float>(t_track + 0.5));
  EXPECT_EQ(velmora_stale_plots(), stale_before + 2);
  EXPECT_EQ(velmora_refused_steps(), 0) << "nothing here needs the covariance guard";
}

// Identical reports whose amplitude is not a number: the weakest echo, so that duplicates merge
// as those of any equal amplitude do. Before, none merged: 25 copies of each of six aircraft in
// every batch started 17 tracks instead of 6, and a batch's call took seconds.
TEST(NanAmplitude, IdenticalReportsMergeAsThoseOfEqualAmplitude) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  int tracks_seen[2] = {0, 0};
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c == 0 ? "amplitude 1" : "amplitude NaN");
    TestHost host(scene_params());
    for (int s = 0; s < 8; ++s) {
      std::vector<DataRev> batch;
      for (int a = 0; a < 6; ++a) {
        DataRev r = aircraft(2.0 * s, 20000 + 3000 * a);  // six aircraft 3 km apart
        r.amplitude = c == 0 ? 1.0f : nan;
        for (int copy = 0; copy < 25; ++copy) batch.push_back(r);
      }
      host.search(batch, 16 * s + 1);
      host.search({}, 16 * s + 2);
      host.search({}, 16 * (s + 1));
    }
    tracks_seen[c] = host.rowCount;
  }
  EXPECT_EQ(tracks_seen[0], 6);
  EXPECT_EQ(tracks_seen[1], tracks_seen[0]);
}

}  // namespace
