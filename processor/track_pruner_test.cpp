/*
 * Checks the removal rule on single tracks in both cycles, then passes whole lists through run to
 * see which ids are reported and which tracks stay. make_track sets just the four fields that the
 * rule and the report read. Direct calls of should_remove take the header's default limits, while
 * run looks its limit up in the default settings, so the two paths are tested apart.
 */
#include "processor/track_pruner.h"

#include <gtest/gtest.h>

#include "tests/support/default_settings.h"

namespace velmora {
namespace {

using testing_support::default_settings;

TrackRecord make_track(int id, int beam_tracked, int miss_count, int delete_request = 0) {
  TrackRecord t;
  t.track_id = id;
  t.beam_tracked = beam_tracked;
  t.miss_count = miss_count;
  t.delete_request = delete_request;
  return t;
}

TEST(TrackPruner, RemovalRulesOfTheTwoCycles) {
  struct Case {
    int beam_tracked, miss_count, delete_request;
    bool search_removes, beam_removes;
  };
  const Case cases[] = {
      {0, 3, 0, false, false},  // a search track survives three empty cycles
      {0, 4, 0, true, false},   // and is lost at the fourth
      {0, 10, 0, true, false},  // a beam dwell never drops a search track for misses
      {1, 4, 0, false, false},  // the beam-served track: five empty dwells
      {1, 5, 0, false, true},  {1, 7, 0, false, true},  // never dropped by search misses
      {0, 0, 1, true, true},                            // a delete request removes in either cycle
      {1, 0, 1, true, true},
  };
  const TrackPruner search(TrackPruner::Cycle::search);
  const TrackPruner beam(TrackPruner::Cycle::beam);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "beam_tracked=" << c.beam_tracked << " miss_count="
                                    << c.miss_count << " delete_request=" << c.delete_request);
    const TrackRecord t = make_track(7, c.beam_tracked, c.miss_count, c.delete_request);
    // The limit is an argument and should_remove does not look it up, so each instance must be
    // handed the constant of its own cycle.
    EXPECT_EQ(search.should_remove(t, default_search_miss_limit), c.search_removes);
    EXPECT_EQ(beam.should_remove(t, default_beam_miss_limit), c.beam_removes);
  }
}

TEST(TrackPruner, ReportsRemovedIdsInListOrderAndKeepsTheRestInOrder) {
  // With a search limit of 4, track 5 goes at exactly 4 misses, 9 by its request and 1 at 6
  // misses. Track 3 stays despite 9 misses because the beam serves it. Removed and kept tracks
  // alternate, so both orders are put to the test.
  QVector<TrackRecord> tracks = {make_track(5, 0, 4), make_track(2, 0, 0), make_track(9, 0, 0, 1),
                                 make_track(3, 1, 9), make_track(1, 0, 6)};
  // This kept record moves from index 1 to 0 when the gap closes, and its history must move with
  // it.
  tracks[1].height_history = {1.0, 2.0};
  int ids[8] = {};
  int count = 0;
  TrackPruner(TrackPruner::Cycle::search).run(tracks, ids, &count, default_settings().prune);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(ids[0], 5);
  EXPECT_EQ(ids[1], 9);
  EXPECT_EQ(ids[2], 1);
  ASSERT_EQ(tracks.size(), 2);
  EXPECT_EQ(tracks[0].track_id, 2);
  EXPECT_EQ(tracks[0].height_history, QVector<double>({1.0, 2.0}));
  EXPECT_EQ(tracks[1].track_id, 3);
}

TEST(TrackPruner, AppendsAfterTheCountItIsGiven) {
  QVector<TrackRecord> tracks = {make_track(4, 0, 0, 1)};
  // Two ids are already reported, so with a count of 2 the new one belongs in ids[2].
  int ids[4] = {11, 12, 0, 0};
  int count = 2;
  TrackPruner(TrackPruner::Cycle::beam).run(tracks, ids, &count, default_settings().prune);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ids[0], 11);
  EXPECT_EQ(ids[2], 4);
  EXPECT_TRUE(tracks.isEmpty());
}

}  // namespace
}  // namespace velmora
