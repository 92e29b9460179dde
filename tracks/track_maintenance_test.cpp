#include "tracks/track_maintenance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "processor/conversions.h"
#include "tracks/association_pair.h"
#include "tracks/track_output.h"

namespace velmora {
namespace {

TEST(SmoothHeight, AveragesTheNewestHeightsOfTheRangeWindow) {
  struct Case {
    double meas_range;
    int window;
  };
  const Case cases[] = {{800, 5},    {1000, 5}, {1000.5, 6}, {2000, 6},
                        {2000.5, 7}, {4000, 7}, {4000.5, 9}, {90000, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "meas_range=" << c.meas_range);
    TrackRecord track;
    track.meas_range = c.meas_range;
    PlotRecord plot;
    // Heights 100, 110, ...: while fewer than the window are held, the mean of all of them.
    for (int k = 0; k < 14; ++k) {
      plot.height = 100 + 10 * k;
      smooth_height(track, plot);
      const int n = k + 1 < c.window ? k + 1 : c.window;
      const double newest = 100 + 10 * k, oldest = newest - 10 * (n - 1);
      EXPECT_DOUBLE_EQ(track.height, (newest + oldest) / 2) << "after " << k + 1 << " heights";
    }
    // Only the newest nine are kept, oldest first.
    ASSERT_EQ(track.height_history.size(), height_history_size);
    EXPECT_EQ(track.height_history.first(), 100 + 10 * 5);
    EXPECT_EQ(track.height_history.last(), 100 + 10 * 13);
  }
}

TEST(SmoothHeight, CopiedTrackKeepsItsOwnHistory) {
  TrackRecord a;
  a.meas_range = 800;
  PlotRecord plot;
  plot.height = 100;
  smooth_height(a, plot);
  TrackRecord b = a;
  plot.height = 300;
  smooth_height(b, plot);
  EXPECT_EQ(a.height_history.size(), 1);
  EXPECT_EQ(a.height, 100);
  EXPECT_EQ(b.height, 200);
}

// A clock that wraps: every step is the shortest signed difference modulo the period, and a
// coasted time that leaves the 32-bit range comes back by whole periods.
TEST(TrackTime, StepsOnAWrappingClock) {
  const std::int64_t day = 86400000, counter = std::int64_t{1} << 32;
  struct Case {
    std::int32_t later, earlier;
    std::int64_t period;
    std::int64_t expected_ms;
  };
  const Case cases[] = {
      {100, 86399900, day, 200},           // across midnight
      {86399900, 100, day, -200},          // and back
      {43200000, 0, day, -43200000},       // half a day: the negative half
      {43199999, 0, day, 43199999},        // just under half a day
      {5000, 1000, day, 4000},             // away from the wrap: the plain difference
      {INT32_MIN, INT32_MAX, counter, 1},  // a free-running 32-bit counter passing 2^31
      {INT32_MAX, INT32_MIN, counter, -1},
      {100, 86399900, 0, 100 - 86399900},  // no period: today's arithmetic
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.later << " - " << c.earlier << " mod " << c.period);
    EXPECT_EQ(elapsed_ms(c.later, c.earlier, c.period), c.expected_ms);
    EXPECT_EQ(elapsed_seconds(c.later, c.earlier, c.period), c.expected_ms / 1000.0);
  }
  EXPECT_EQ(advance_time_ms(INT32_MAX - 100, 330, counter), INT32_MIN + 229);
  EXPECT_EQ(advance_time_ms(INT32_MAX - 100, 330, 0), INT32_MAX);  // saturates without a period
  EXPECT_EQ(advance_time_ms(86399900, 4000, day), 86403900);       // inside the 32-bit range
}

TEST(TrackTime, DifferencesAndStepsStayInRange) {
  EXPECT_EQ(elapsed_seconds(1500, 1000), 0.5);
  EXPECT_EQ(elapsed_seconds(1000, 1500), -0.5);
  // Stamps more than 2^31 ms apart: a 32-bit subtraction would overflow.
  EXPECT_EQ(elapsed_seconds(INT32_MAX, INT32_MIN), 4294967.295);
  EXPECT_EQ(elapsed_seconds(INT32_MIN, INT32_MAX), -4294967.295);

  struct Case {
    std::int32_t time_ms;
    double step_ms;
    std::int32_t expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1000, static_cast<double>(0.3333f) * 1000.0, 1333},  // a single-precision revisit period
      {-1000, 0.5, -999},                                   // truncation toward zero
      {1000, 330.0, 1330},
      {INT32_MAX - 100, 330.0, INT32_MAX},
      {INT32_MIN + 100, -330.0, INT32_MIN},
      {5, 1e300, INT32_MAX},
      {5, -inf, INT32_MIN},
      {777, nan, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "time_ms=" << c.time_ms << " step_ms=" << c.step_ms);
    EXPECT_EQ(advance_time_ms(c.time_ms, c.step_ms), c.expected);
  }
}

TEST(TrackOutput, CourseRunsFromTheXAxisTowardsY) {
  struct Case {
    double vx, vy, course;
  };
  const Case cases[] = {{1, 0, 0},     {1, 1, 45},   {0, 2, 90},   {-1, 0, 180},
                        {-1, -1, 225}, {0, -2, 270}, {1, -1, 315}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vx=" << c.vx << " vy=" << c.vy);
    EXPECT_NEAR(course_deg(c.vx, c.vy), c.course, 1e-4);
  }
}

class TrackRowTest : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(&params, 0, sizeof params);
    track.track_id = 17;
    track.state[0] = 3000;  // x
    track.state[1] = 40;    // vx
    track.state[3] = 4000;  // y
    track.state[4] = -30;   // vy
    track.height = 800;
    track.meas_range = 5100;
    track.meas_elevation_deg = 10;
    track.updated = 1;
    track.time_ms = 123456;
    track.host.attribute3 = -5;
    track.host.passthrough[0] = 0xAB;
    track.host.passthrough[passthrough_size - 1] = 0xCD;
    std::memset(&row, 0x5A, sizeof row);
  }
  RadarPara params;
  TrackRecord track;
  Track row;
};

TEST_F(TrackRowTest, SearchRowReportsTheExtrapolatedRangeAndTheMeasuredElevation) {
  for (const float lead : {0.0f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << "output_lead_time=" << lead);
    params.output_lead_time = lead;
    write_track_row(row, track, params, CycleKind::search);
    const double xL = 3000 + lead * 40.0, yL = 4000 - lead * 30.0;
    EXPECT_EQ(row.x, 3000);
    EXPECT_EQ(row.vy, -30);
    EXPECT_EQ(row.range, static_cast<float>(std::hypot(xL, yL)));
    EXPECT_NEAR(row.azimuth, std::atan2(yL, xL) * 180 / pi, 1e-4);
    EXPECT_NEAR(row.height, 5100 * std::sin(10 * pi / 180), 1e-3);
    EXPECT_EQ(row.elevation, 10);
    EXPECT_EQ(row.speed, 50);
    EXPECT_NEAR(row.course, 360 - std::atan(30.0 / 40) * 180 / pi, 1e-4);
    EXPECT_EQ(row.track_id, 17);
    EXPECT_EQ(row.point_count, 1);
    EXPECT_EQ(row.updated, 1);
    EXPECT_EQ(row.beam_cycle_row, 0);
    EXPECT_EQ(row.time_s, 123.456f);
    EXPECT_EQ(row.attribute3, -5);
    EXPECT_EQ(row.passthrough[0], 0xAB);
    EXPECT_EQ(row.passthrough[passthrough_size - 1], 0xCD);
    EXPECT_EQ(row.spare_flag, 0x5A5A5A5A);  // not written
  }
}

TEST_F(TrackRowTest, BeamRowReportsTheSmoothedHeight) {
  params.height_offset = 50;
  write_track_row(row, track, params, CycleKind::beam);
  EXPECT_EQ(row.height, 850);
  EXPECT_NEAR(row.elevation, std::asin(800.0 / 5000) * 180 / pi, 1e-4);
  EXPECT_EQ(row.range, 5000);
  EXPECT_EQ(row.beam_cycle_row, 1);
}

TEST(AssociationPairRecord, MinimumGoesToTheLowerModelOnTies) {
  struct Case {
    double g1, g2, g3, min;
  };
  const Case cases[] = {{1, 2, 3, 1}, {2, 1, 1, 1}, {2, 2, 2, 2}, {3, 2, 1, 1}, {1, 1, 0.5, 0.5}};
  for (const Case& c : cases) {
    const double g[max_model_count] = {c.g1, c.g2, c.g3};
    const AssociationPair pair = make_association_pair(g, default_model_count, 4, 7);
    EXPECT_EQ(pair.min_statistic, c.min);
    EXPECT_EQ(pair.plot_number, 4);
    EXPECT_EQ(pair.track_number, 7);
  }
  // g2 = g3 < g1: the minimum is recorded from model 2 (same value, the rule picks g2 first).
  const double g[] = {5, 1, 1};
  EXPECT_EQ(smallest_statistic(g, 3), 1);
}

// The search and the beam minimum differ only where a statistic is NaN: the search rule needs a
// model to be no larger than both others, so a NaN anywhere sends it on to g3; the beam rule
// compares g2 with g3 alone once g1 is out. A NaN result means the pair is ranked last.
TEST(SmallestStatistic, NanCasesTellTheSearchAndBeamRulesApart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double g1, g2, g3;
    double search, beam;  // NaN: the rule returns NaN
  };
  const Case cases[] = {
      {nan, 1, 2, 2, 1},        // g1 out: search falls to g3, beam takes the smaller g2
      {nan, 2, 1, 1, 1},        // both reach g3
      {nan, 1, 1, 1, 1},        // a g2 = g3 tie: beam keeps g2 (same value)
      {1, nan, 2, 2, 2},        // g1 fails against a NaN g2: both fall to g3
      {2, 1, nan, nan, nan},    // g3 NaN: nothing beats it in either rule
      {nan, nan, 3, 3, 3},      // only g3 is a number
      {nan, 4, nan, nan, nan},  // g2 never passes a NaN g3 test
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.g1 << " " << c.g2 << " " << c.g3);
    const double g[] = {c.g1, c.g2, c.g3};
    const double s = smallest_statistic(g, 3);
    const double b = beam_smallest_statistic(g, 3);
    if (std::isnan(c.search)) {
      EXPECT_TRUE(std::isnan(s));
    } else {
      EXPECT_EQ(s, c.search);
    }
    if (std::isnan(c.beam)) {
      EXPECT_TRUE(std::isnan(b));
    } else {
      EXPECT_EQ(b, c.beam);
    }
  }
}

}  // namespace
}  // namespace velmora
