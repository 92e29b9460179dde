/*
 * The zone test is checked through a table of cases, and the scheduler through a fixture that
 * carries its scheduler, tracks, rows and row count from one call to the next. That shared state
 * lets a test follow a request over several calls as it waits, is granted and frees the beam
 * again. Answer and row memory is filled with a byte pattern beforehand where a test must show
 * which fields were left alone.
 */
#include "beam/beam_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "processor/conversions.h"

namespace velmora {
namespace {

RadarPara zero_params() {
  RadarPara p;
  std::memset(&p, 0, sizeof p);
  return p;
}

// Fills x, vx, y and vy at indices 0, 1, 3 and 4. The beam request is left unset, so a test that
// wants a grant has to set it.
TrackRecord make_track(
    int id, double x, double y, double vx = 0, double vy = 0, double height = 0) {
  TrackRecord t;
  t.track_id = id;
  t.state[0] = x;
  t.state[1] = vx;
  t.state[3] = y;
  t.state[4] = vy;
  t.height = height;
  return t;
}

// Does not raise beam_zone_count: entry i takes part only when the count is greater than i.
void set_zone(RadarPara& p, int i, float range_min, float range_max, float az_min, float az_max) {
  p.beam_zone_range_min[i] = range_min;
  p.beam_zone_range_max[i] = range_max;
  p.beam_zone_azimuth_min[i] = az_min;
  p.beam_zone_azimuth_max[i] = az_max;
}

TEST(BeamZoneTest, OpenBoundsAndZoneCount) {
  struct Case {
    const char* name;
    int count;
    int zone;  // table entry that holds the zone
    float range_min, range_max, az_min, az_max;
    double range, azimuth;
    int expected;
  };
  // "second zone" and "zone beyond the count" hold the same zone in entry 1 and differ only in the
  // count, 2 against 1. In the cases with count 1000, entries 0 to 28 are all zero and, with open
  // bounds, contain nothing, so a hit must come from entry 29. NaN fails every comparison and so
  // counts as outside.
  const Case cases[] = {
      {"inside", 1, 0, 4000, 6000, -10, 10, 5000, 0, 1},
      {"on the lower range bound", 1, 0, 5000, 6000, -10, 10, 5000, 0, 0},
      {"on the upper range bound", 1, 0, 4000, 5000, -10, 10, 5000, 0, 0},
      {"on the azimuth bound", 1, 0, 4000, 6000, 0, 10, 5000, 0, 0},
      {"outside in azimuth", 1, 0, 4000, 6000, -10, 10, 5000, 20, 0},
      {"second zone", 2, 1, 4000, 6000, 10, 30, 5000, 20, 1},
      {"zone beyond the count", 1, 1, 4000, 6000, 10, 30, 5000, 20, 0},
      {"count zero", 0, 0, 4000, 6000, -10, 10, 5000, 0, 0},
      {"negative count", -5, 0, 4000, 6000, -10, 10, 5000, 0, 0},
      {"count above the table uses all 30", 1000, 29, 4000, 6000, -10, 10, 5000, 0, 1},
      {"count above the table, no zone hit", 1000, 29, 4000, 6000, -10, 10, 7000, 0, 0},
      {"NaN range", 1, 0, 4000, 6000, -10, 10, std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RadarPara p = zero_params();
    p.beam_zone_count = c.count;
    set_zone(p, c.zone, c.range_min, c.range_max, c.az_min, c.az_max);
    EXPECT_EQ(beam_zone_test(c.range, c.azimuth, p), c.expected);
  }
}

// A scheduler with its track list and the host's rows, as Beam_Ctrl hands them over.
class BeamSchedulerTest : public testing::Test {
 protected:
  // Leaves rowCount as it is, so a grant appends behind the rows already counted; a test that
  // starts a new cycle sets it to 0 itself.
  TrackingBeam call() {
    TrackingBeam beam;
    std::memset(&beam, 0x7f, sizeof beam);  // anything the call does not write stays visible
    scheduler.run(tracks, &beam, rows, &rowCount, params);
    return beam;
  }

  BeamScheduler scheduler;
  QVector<TrackRecord> tracks;
  Track rows[4][10] = {};
  int rowCount = 0;
  RadarPara params = zero_params();
};

TEST_F(BeamSchedulerTest, NoRequestAnswersInvalidAndWritesNoRow) {
  tracks.append(make_track(1, 1000, 0));
  rowCount = 2;  // rows of the track_process call before
  const TrackingBeam beam = call();
  EXPECT_EQ(beam.valid, 0);
  EXPECT_EQ(beam.beam_mode, 0x7f7f7f7f) << "only valid is written";
  EXPECT_EQ(rowCount, 2);
  EXPECT_EQ(tracks[0].beam_tracked, 0);
}

TEST_F(BeamSchedulerTest, GrantAppendsItsRowAndPointsInTheSameCall) {
  params.height_offset = 12;
  // 300 and -400 give range 500, and 3 and 4 give speed 5, so the row can be compared exactly. The
  // azimuth of about -53.13 degrees must come out wrapped, as 306.87. The row holds the present
  // position; the beam is aimed 0.33 s ahead, at a range of about 499.5.
  TrackRecord t = make_track(7, 300, -400, 3, 4, 100);
  t.beam_request = 1;
  t.amplitude = 55;
  t.updated = 1;
  t.host.attribute1 = 2.5;
  tracks.append(t);
  rowCount = 1;
  std::memset(&rows[1][0], 0x55, sizeof(Track));
  const TrackingBeam beam = call();

  ASSERT_EQ(rowCount, 2);
  const Track& row = rows[1][0];
  EXPECT_EQ(row.point_count, 1);
  EXPECT_EQ(row.range, 500.0f);
  EXPECT_EQ(row.azimuth, static_cast<float>((std::atan2(-400.0, 300.0) + two_pi) / pi * 180));
  // Elevation uses the track's own height of 100, while the reported height adds the offset: 100 +
  // 12 = 112.
  EXPECT_EQ(row.elevation, static_cast<float>(std::asin(100.0 / 500) / pi * 180));
  EXPECT_EQ(row.height, 112.0f);
  EXPECT_EQ(row.speed, 5.0f);
  EXPECT_EQ(row.track_id, 7);
  EXPECT_EQ(row.beam_tracked, 1);
  EXPECT_EQ(row.amplitude, 55.0f);
  EXPECT_EQ(row.updated, 1);
  EXPECT_EQ(row.attribute1, 2.5f);
  EXPECT_EQ(row.spare_flag, 0);
  unsigned char untouched[4];
  std::memset(untouched, 0x55, 4);
  EXPECT_EQ(std::memcmp(&row.x, untouched, 4), 0) << "x is not part of a grant row";
  EXPECT_EQ(std::memcmp(&row.course, untouched, 4), 0) << "course is not part of a grant row";

  EXPECT_EQ(tracks[0].beam_tracked, 1);
  // The grant does not clear the request; beam_tracked and beamCount are what prevent a second
  // grant.
  EXPECT_EQ(tracks[0].beam_request, 1);
  EXPECT_EQ(scheduler.beamTarget, 7);
  EXPECT_EQ(scheduler.beamActive, 1);
  EXPECT_EQ(scheduler.beamCount, 1);
  EXPECT_EQ(beam.valid, 1);
  EXPECT_EQ(beam.beam_mode, 1);
  EXPECT_EQ(beam.track_id, 7);

  // A served track is not granted again: later calls only point.
  call();
  EXPECT_EQ(rowCount, 2);
}

TEST_F(BeamSchedulerTest, RequestInsideAnExclusionZoneWaits) {
  params.beam_zone_count = 1;
  set_zone(params, 0, 4000, 6000, -10, 10);
  TrackRecord t = make_track(1, 5000, 0);
  t.beam_request = 1;
  tracks.append(t);
  // The refused request stays pending in the track, so the next call can grant it without a new
  // one.
  EXPECT_EQ(call().valid, 0);
  EXPECT_EQ(rowCount, 0);
  EXPECT_EQ(tracks[0].beam_tracked, 0);

  // The bounds are open: a zone starting at the track's range no longer covers it.
  params.beam_zone_range_min[0] = 5000;
  EXPECT_EQ(call().valid, 1);
  EXPECT_EQ(rowCount, 1);
}

TEST_F(BeamSchedulerTest, SecondRequestWaitsUntilTheFirstTrackIsGone) {
  for (int id : {1, 2}) {
    TrackRecord t = make_track(id, 1000 * id, 0);
    t.beam_request = 1;
    tracks.append(t);
  }
  TrackingBeam beam = call();
  EXPECT_EQ(beam.track_id, 1);
  EXPECT_EQ(rowCount, 1);
  EXPECT_EQ(tracks[1].beam_tracked, 0);

  tracks.removeFirst();  // pruned after its misses
  rowCount = 0;
  // In this call the grant step still sees beamCount 1 and skips track 2; only then does the
  // release step find track 1 missing.
  beam = call();
  EXPECT_EQ(beam.valid, 0) << "the release comes after the grant step";
  EXPECT_EQ(rowCount, 0);
  EXPECT_EQ(scheduler.beamActive, 0);
  EXPECT_EQ(scheduler.beamCount, 0);
  EXPECT_EQ(scheduler.beamTarget, 0);

  beam = call();
  EXPECT_EQ(beam.valid, 1);
  EXPECT_EQ(beam.track_id, 2);
  EXPECT_EQ(rowCount, 1);
  EXPECT_EQ(rows[0][0].track_id, 2);
}

TEST_F(BeamSchedulerTest, PointsWhereTheTrackWillBe) {
  struct Case {
    const char* name;
    double x, y, vx, vy, height;
    double range, azimuth_deg, elevation_deg;
  };
  const double r = 1009.9;  // 1000 + 0.33 * 30
  const double r2 = std::hypot(1000 - 0.33 * 20, -10 + 0.33 * 40);
  // The lead is applied before the angle is taken: "crossing the x axis" moves y from -10 to 3.2,
  // so the azimuth is about 0.18 degrees instead of 359.43. At 0.7 * r asin gives about 44.4
  // degrees, cut to 40; at 1.5 * r it would give NaN, so the ratio decides first.
  const Case cases[] = {
      {"ahead along x", 1000, 0, 30, 0, 50, r, 0, std::asin(50 / r) / pi * 180},
      {"below the horizon", 1000, 0, 30, 0, -20, r, 0, 0},
      {"steeper than the limit", 1000, 0, 30, 0, 0.7 * r, r, 0, 40},
      {"higher than the range", 1000, 0, 30, 0, 1.5 * r, r, 0, 40},
      {"deeper than the range", 1000, 0, 30, 0, -1.5 * r, r, 0, 0},
      {"height unknown", 1000, 0, 30, 0, std::nan(""), r, 0, 0},
      {"crossing the x axis", 1000, -10, -20, 40, 0, r2,
       (std::atan2(-10 + 0.33 * 40, 1000 - 0.33 * 20)) / pi * 180, 0},
      {"wrapped azimuth", 0, -1000, 0, 0, 0, 1000, (two_pi - pi / 2) / pi * 180, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeamScheduler fresh;
    // Without a new scheduler, the second case would find the beam still held by id 3: the grant
    // would be skipped, the release would drop the beam because the new track is not yet served,
    // and valid would be 0.
    scheduler = fresh;
    tracks.clear();
    TrackRecord t = make_track(3, c.x, c.y, c.vx, c.vy, c.height);
    t.beam_request = 1;
    tracks.append(t);
    rowCount = 0;
    const TrackingBeam beam = call();
    ASSERT_EQ(beam.valid, 1);
    EXPECT_EQ(beam.beam_mode, 1);
    EXPECT_EQ(beam.track_id, 3);
    EXPECT_FLOAT_EQ(beam.range, static_cast<float>(c.range));
    EXPECT_FLOAT_EQ(beam.azimuth, static_cast<float>(c.azimuth_deg));
    EXPECT_FLOAT_EQ(beam.elevation, static_cast<float>(c.elevation_deg));
  }
}

}  // namespace
}  // namespace velmora
