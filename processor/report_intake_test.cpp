#include "processor/report_intake.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "processor/data_process.h"

namespace velmora {
namespace {

DataRev make_report(float range, float azimuth, float elevation) {
  DataRev r;
  std::memset(&r, 0, sizeof r);
  r.range = range;
  r.azimuth = azimuth;
  r.elevation = elevation;
  return r;
}

TEST(PlotFromReport, ConvertsAnglesInSinglePrecision) {
  struct Case {
    float range, azimuth_deg, elevation_deg;
    double azimuth, height;
  };
  const Case cases[] = {
      // 180 degrees is the single-precision pi widened, not the double pi.
      {1000, 180, 0, 3.141592502593994, 0},
      {1000, 0, 90, 0, 1000},  // sin rounds to exactly 1 in single precision
      {5000, 90, 30, static_cast<double>(90.0f / 180.0f * 3.1415925f),
       static_cast<double>(
           static_cast<float>(std::sin(static_cast<double>(30.0f / 180.0f * 3.1415925f))) *
           5000.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "az=" << c.azimuth_deg << " el=" << c.elevation_deg);
    const PlotRecord plot = plot_from_report(make_report(c.range, c.azimuth_deg, c.elevation_deg));
    EXPECT_EQ(plot.azimuth, c.azimuth);
    EXPECT_EQ(plot.height, c.height);
    EXPECT_EQ(plot.range, c.range);
  }
}

TEST(PlotFromReport, CopiesHostFieldsAndThePassthroughBlockVerbatim) {
  DataRev r = make_report(1, 2, 3);
  r.radial_velocity = -7.25f;
  r.amplitude = 42.5f;
  r.attribute1 = 0.1f;
  r.attribute2 = -3.5f;
  r.attribute3 = -99;
  r.time_ms = INT_MIN;
  r.prt = 123;
  r.freq_code = -4;
  for (int i = 0; i < 548; ++i) r.passthrough[i] = static_cast<unsigned char>(i * 7 + 1);
  const PlotRecord plot = plot_from_report(r);
  EXPECT_EQ(plot.radial_velocity, -7.25);
  EXPECT_EQ(plot.amplitude, 42.5);
  EXPECT_EQ(plot.host.attribute1, static_cast<double>(0.1f));
  EXPECT_EQ(plot.host.attribute2, -3.5);
  EXPECT_EQ(plot.host.attribute3, -99);
  EXPECT_EQ(plot.time_ms, INT_MIN);
  EXPECT_EQ(plot.prt, 123);
  EXPECT_EQ(plot.freq_code, -4);
  EXPECT_EQ(plot.used, 0);
  EXPECT_EQ(plot.source_tag, 0);
  EXPECT_EQ(std::memcmp(plot.host.passthrough, r.passthrough, 548), 0);
}

TEST(PlotFromReport, NonFiniteValuesPassThroughWithoutTrapping) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const PlotRecord a = plot_from_report(make_report(nan, inf, -inf));
  EXPECT_TRUE(std::isnan(a.range));
  EXPECT_TRUE(std::isinf(a.azimuth));
  EXPECT_TRUE(std::isnan(a.height));
  const PlotRecord b = plot_from_report(make_report(3e38f, 3e38f, 3e38f));
  EXPECT_TRUE(std::isfinite(b.range));
}

TEST(SearchMode, UsesTheSignedRemainder) {
  for (int counter : {0, 16, -16, -32, 32, INT_MIN}) EXPECT_EQ(search_mode(counter), 1) << counter;
  for (int counter : {1, 15, -1, -3, 17, INT_MAX}) EXPECT_EQ(search_mode(counter), 2) << counter;
}

// A batch of n reports at ranges 1, 2, 3, ... with the header on the first one.
std::vector<DataRev> make_batch(int n, int type, int counter, int beam_track_id = 0) {
  std::vector<DataRev> batch;
  for (int i = 0; i < n; ++i) batch.push_back(make_report(static_cast<float>(i + 1), 0, 0));
  if (batch.empty()) batch.push_back(make_report(0, 0, 0));
  batch[0].report_type = type;
  batch[0].report_count = n;
  batch[0].cycle_counter = counter;
  batch[0].beam_track_id = beam_track_id;
  return batch;
}

TEST(DataPreprocess, FilesSearchAndBeamBatches) {
  Data_Process processor;
  auto search = make_batch(200, 0, 16, 3);
  EXPECT_EQ(processor.data_preprocess(search.data()), 1);
  ASSERT_EQ(processor.rawSearchPlots.size(), 150);  // the first 150, the rest dropped
  EXPECT_EQ(processor.rawSearchPlots.last().range, 150);
  EXPECT_EQ(processor.beam_track_id, 3);

  auto beam = make_batch(200, 1, 7, 12);
  EXPECT_EQ(processor.data_preprocess(beam.data()), 3);  // whatever the counter
  ASSERT_EQ(processor.rawBeamPlots.size(), 150);         // the first 150 of a dwell too
  EXPECT_EQ(processor.rawBeamPlots.last().range, 150);
  EXPECT_EQ(processor.beam_track_id, 12);
  EXPECT_EQ(processor.droppedReports, 50 + 50);

  auto more = make_batch(5, 0, 17);
  EXPECT_EQ(processor.data_preprocess(more.data()), 2);
  EXPECT_EQ(processor.rawSearchPlots.size(), 155);  // the limit is per batch

  // Dwell batches without their cycle: what waits for it holds one dwell's worth at most.
  auto again = make_batch(3, 1, 0, 12);
  EXPECT_EQ(processor.data_preprocess(again.data()), 3);
  EXPECT_EQ(processor.rawBeamPlots.size(), 150);
  EXPECT_EQ(processor.droppedReports, 50 + 50 + 3);
}

TEST(DataPreprocess, EmptyAndNegativeCountsStillSetTheHeaderState) {
  Data_Process processor;
  auto empty = make_batch(0, 0, 5, 8);
  EXPECT_EQ(processor.data_preprocess(empty.data()), 2);
  EXPECT_EQ(processor.beam_track_id, 8);
  auto negative = make_batch(1, 1, 0, 9);
  negative[0].report_count = INT_MIN;
  EXPECT_EQ(processor.data_preprocess(negative.data()), 3);
  EXPECT_EQ(processor.beam_track_id, 9);
  EXPECT_TRUE(processor.rawSearchPlots.isEmpty());
  EXPECT_TRUE(processor.rawBeamPlots.isEmpty());
}

TEST(DataPreprocess, RefusesOtherReportTypesWithoutAnyChange) {
  for (int type : {2, -1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(type);
    Data_Process processor;
    auto search = make_batch(3, 0, 1, 4);
    processor.data_preprocess(search.data());
    auto refused = make_batch(10, type, 16, 77);
    EXPECT_EQ(processor.data_preprocess(refused.data()), 0);
    EXPECT_EQ(processor.rawSearchPlots.size(), 3);
    EXPECT_TRUE(processor.rawBeamPlots.isEmpty());
    EXPECT_EQ(processor.beam_track_id, 4);
  }
}

// A host that does not call the mode data_preprocess returns (only cycle batches, or never a
// cycle) must not make the processor hold its reports without bound: each waiting list keeps at
// most one turn's reports, the newest beyond are dropped, and every dropped report is counted,
// those beyond 150 in a batch included.
TEST(DataPreprocess, WaitingReportsHoldOneTurnAtMostAndEveryDroppedReportIsCounted) {
  constexpr int turn = VelmoraLimits::max_waiting_reports;
  Track rows[4][10];
  int deleted[4];
  int row_count = 0, deleted_count = 0;
  {
    SCOPED_TRACE("only cycle batches: nothing is ever merged");
    Data_Process processor;
    auto oversized = make_batch(200, 0, 16);
    processor.data_preprocess(oversized.data());
    EXPECT_EQ(processor.droppedReports, 50);
    for (int k = 1; k < 20; ++k) {
      auto batch = make_batch(150, 0, 16 * k);
      ASSERT_EQ(processor.data_preprocess(batch.data()), 1);
      processor.track_process(rows, &row_count, deleted, &deleted_count, 1);
    }
    EXPECT_EQ(processor.rawSearchPlots.size(), turn);
    EXPECT_EQ(processor.rawSearchPlots.last().range, 150);  // the newest were dropped
    EXPECT_EQ(processor.droppedReports, 50 + 20 * 150 - turn);
  }
  {
    SCOPED_TRACE("never a cycle: every batch is merged");
    Data_Process processor;
    RadarPara params;
    std::memset(&params, 0, sizeof params);
    processor.track_process_parameters_initial(params);
    for (int k = 0; k < 20; ++k) {
      // 150 plots 100 m apart on a bearing 15 degrees from the last batch's: none is a
      // duplicate of another, and all lie inside the range window.
      auto batch = make_batch(150, 0, 16 * k + 1);
      for (int i = 0; i < 150; ++i) {
        batch[i].range = static_cast<float>(200 + 100 * i);
        batch[i].azimuth = static_cast<float>(15 * k);
      }
      ASSERT_EQ(processor.data_preprocess(batch.data()), 2);
      processor.track_process(rows, &row_count, deleted, &deleted_count, 2);
    }
    // The merger holds the newest batch back; the 19 before it were released.
    EXPECT_EQ(processor.searchPlots.size(), turn);
    EXPECT_EQ(processor.droppedReports, 19 * 150 - turn);
  }
}

}  // namespace
}  // namespace velmora
