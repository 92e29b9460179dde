// SearchTracker: once per search cycle, brings every track forward with at most one plot.
//
// Per cycle, in this order: IMM interaction on every track; gating of every (track, plot) pair
// with the elevation, motion and model tests; assignment of plots to tracks from the model
// statistics (greedy by the smallest, or of least total cost); the update of each assigned track
// (or the coasting of a track left without a plot); IMM combination; one output row per track. The
// plots no track took are handed back for track initiation.
#ifndef VELMORA_SEARCH_SEARCH_TRACKER_H
#define VELMORA_SEARCH_SEARCH_TRACKER_H

#include <QVector>
#include <vector>

#include "estimation/imm.h"
#include "estimation/types.h"
#include "plots/plot_grid.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"
#include "processor/track_record.h"
#include "processor/track_rows.h"
#include "search/assignment.h"
#include "search/candidate_gathering.h"
#include "tracks/association_pair.h"
#include "tracks/track_maintenance.h"

namespace velmora {

class SearchTracker {
 public:
  // Updates or coasts every track from searchPlots and writes element 0 of one row per track,
  // counting *trackCount up from the value it has (track_process sets it to 0). On return
  // searchPlots holds, in order, only the plots that no track took, each with source_tag 1.
  // Returns 0.
  int run(QVector<PlotRecord>& searchPlots,
          QVector<TrackRecord>& tracks,
          TrackRows trackArray,
          int* trackCount,
          RadarPara params,
          const SearchSettings& settings);

  // Gating, assignment and update or coasting, on plots and tracks that imm_mix has already
  // mixed. Sets every track's updated flag and every taken plot's used flag.
  void associate_and_update(QVector<TrackRecord>& tracks,
                            RadarPara params,
                            const SearchSettings& settings);

  // Every (track, plot) pair of the working list that passes the search gate, track-major and
  // plot by plot within a track (search/candidate_gathering.h); writes the debug message once
  // per such pair.
  void gather_candidates(const QVector<TrackRecord>& tracks,
                         const RadarPara& params,
                         QVector<AssociationPair>& candidates,
                         const SearchSettings& settings);

  QVector<PlotRecord> plots;  // the cycle's working list; empty between calls
  FilterRefusals refusals;    // what the latest run refused, counted from 0 at every run
  // fast gathers only the plots within a track's reach and assigns in one sorted pass; direct
  // puts every pair through the gate and chooses the smallest remaining candidate pass by pass.
  CandidateGathering gathering = CandidateGathering::fast;

 private:
  CandidateGatherer gatherer_;  // the fast form's working memory, kept between cycles
  Assignment assignment_;
  std::vector<int> chosen_;  // the candidates the assignment takes, in order
};

}  // namespace velmora

#endif  // VELMORA_SEARCH_SEARCH_TRACKER_H
