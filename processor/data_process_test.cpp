/*
 * Drives Data_Process through its public calls and checks which lists, flags and counts each one
 * changes. The fixture owns the processor and the host-side buffers, and its run() passes them to
 * track_process with a chosen mode. Tests fill the processor's public containers directly instead
 * of going through data_preprocess, then read the results back from the same containers.
 */
#include "processor/data_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velmora {
namespace {

TrackRecord make_track(int id) {
  TrackRecord t;
  t.track_id = id;
  return t;
}

class DispatchTest : public testing::Test {
 protected:
  // The row table is eight rows of ten Track each; the array form of new has to be matched by
  // delete[] below.
  DispatchTest() : rows(new Track[8][10]) { std::memset(rows, 0, sizeof(Track[10]) * 8); }
  ~DispatchTest() override { delete[] rows; }

  int run(int mode) {
    return processor.track_process(rows, &rowCount, deleted, &deletedCount, mode);
  }

  Data_Process processor;
  Track (*rows)[10];
  // 55 and 66 are nonzero so that a count left alone can be told from one reset to 0.
  int rowCount = 55;
  int deleted[8] = {};
  int deletedCount = 66;
};

TEST_F(DispatchTest, UnknownModesAndTheMergeLeaveTheCountsAlone) {
  for (int mode : {0, 4, -1, 2}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(run(mode), 1);
    EXPECT_EQ(rowCount, 55);
    EXPECT_EQ(deletedCount, 66);
  }
}

TEST_F(DispatchTest, SearchAndBeamCyclesStartTheCountsAtZero) {
  for (int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    rowCount = 55;
    deletedCount = 66;
    EXPECT_EQ(run(mode), 1);
    EXPECT_EQ(deletedCount, 0);
  }
}

TEST_F(DispatchTest, DeletionTakesEffectAtTheNextSearchOrBeamCycleOnly) {
  processor.tracks = {make_track(3), make_track(8), make_track(3), make_track(5)};
  // 42 matches no track and is simply passed over.
  int ids[] = {3, 42, 5};
  EXPECT_EQ(processor.track_delete(3, ids), 0);
  EXPECT_EQ(processor.tracks[0].delete_request, 1);  // both records with id 3
  EXPECT_EQ(processor.tracks[1].delete_request, 0);
  EXPECT_EQ(processor.tracks[2].delete_request, 1);
  EXPECT_EQ(processor.tracks[3].delete_request, 1);

  run(2);  // a merge prunes nothing
  EXPECT_EQ(processor.tracks.size(), 4);

  // No track has the default beam_track_id of 0, so this dwell serves none, yet its pruning still
  // covers the whole list.
  run(3);
  ASSERT_EQ(deletedCount, 3);
  EXPECT_EQ(deleted[0], 3);
  EXPECT_EQ(deleted[1], 3);
  EXPECT_EQ(deleted[2], 5);
  ASSERT_EQ(processor.tracks.size(), 1);
  EXPECT_EQ(processor.tracks[0].track_id, 8);
}

TEST_F(DispatchTest, NonPositiveDeleteCountsDoNothing) {
  processor.tracks = {make_track(1)};
  int ids[] = {1};
  processor.track_delete(0, ids);
  // The loop runs while i < count, so with 0 or -5 ids is never read.
  processor.track_delete(-5, ids);
  EXPECT_EQ(processor.tracks[0].delete_request, 0);
}

TEST_F(DispatchTest, TrackingStartMarksEveryTrackWithTheId) {
  processor.tracks = {make_track(4), make_track(6), make_track(4)};
  EXPECT_EQ(processor.tracking_start(4), 0);
  EXPECT_EQ(processor.tracks[0].beam_request, 1);
  EXPECT_EQ(processor.tracks[1].beam_request, 0);
  EXPECT_EQ(processor.tracks[2].beam_request, 1);
}

TEST_F(DispatchTest, ParameterOperationsCopyTheWholeRecord) {
  RadarPara para;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&para);
  // Neighbouring bytes differ (5, 18, 31, ...), so a field left uncopied shows up in memcmp.
  for (size_t i = 0; i < sizeof para; ++i) bytes[i] = static_cast<unsigned char>(i * 13 + 5);
  EXPECT_EQ(processor.track_process_parameters_initial(para), 0);
  EXPECT_EQ(std::memcmp(&processor.params, &para, sizeof para), 0);
  // Changing one field proves the second call copies again.
  para.work_mode = 2;
  EXPECT_EQ(processor.track_process_parameters_modify(para), 0);
  EXPECT_EQ(std::memcmp(&processor.params, &para, sizeof para), 0);
}

TEST_F(DispatchTest, TheMergeEmptiesTheRawSearchPlotsAndTheBeamCycleTheBeamPlots) {
  processor.rawSearchPlots.resize(3);
  processor.rawBeamPlots.resize(2);
  run(2);
  EXPECT_TRUE(processor.rawSearchPlots.isEmpty());
  EXPECT_EQ(processor.rawBeamPlots.size(), 2);
  run(3);
  EXPECT_TRUE(processor.rawBeamPlots.isEmpty());
  EXPECT_TRUE(processor.beamPlots.isEmpty());
}

}  // namespace
}  // namespace velmora
