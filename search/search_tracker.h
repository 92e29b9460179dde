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
#include "tracks/association_pair.h"
#include "tracks/track_maintenance.h"

namespace velmora {

class SearchTracker {
 public:
  SearchTracker() : modelTransition(velmora::modelTransition()) {}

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

  // Every (track, plot) pair that passes the search gate, track-major and plot by plot within
  // a track; writes the debug message once per such pair. All of the gate lives here, in the
  // form gathering selects.
  void gather_candidates(const QVector<TrackRecord>& tracks,
                         const RadarPara& params,
                         QVector<AssociationPair>& candidates,
                         const SearchSettings& settings) const;

  QVector<PlotRecord> plots;                // the cycle's working list; empty between calls
  model_transition_matrix modelTransition;  // the Markov matrix of the latest cycle (its settings)
  // What the latest run refused (counted from 0 at every run; gathering counts the stale plots).
  mutable FilterRefusals refusals;
  // fast also forms the model statistics only for pairs that pass the elevation and motion tests
  // and assigns in one sorted pass; direct forms every statistic of every pair and chooses the
  // smallest remaining candidate pass by pass.
  CandidateGathering gathering = CandidateGathering::fast;

 private:
  void gather_candidates_fast(const QVector<TrackRecord>& tracks,
                              const RadarPara& params,
                              QVector<AssociationPair>& candidates,
                              const SearchSettings& settings) const;
  void gather_candidates_direct(const QVector<TrackRecord>& tracks,
                                const RadarPara& params,
                                QVector<AssociationPair>& candidates,
                                const SearchSettings& settings) const;

  // Whether the update was applied (or the plot, not newer than the estimate, only counted).
  bool update_assigned(TrackRecord& track,
                       const PlotRecord& plot,
                       const double g[max_model_count],
                       const RadarPara& params,
                       const SearchSettings& settings) const;

  // The fast gathering's working memory, kept between cycles: it grows with the plots of a
  // cycle, never with the pairs.
  mutable PlotGrid grid_;
  mutable std::vector<int> near_;     // one track's plots to test
  mutable std::vector<int> by_time_;  // plot positions by time
  Assignment assignment_;
  std::vector<int> chosen_;  // the candidates the assignment takes, in order
};

}  // namespace velmora

#endif  // VELMORA_SEARCH_SEARCH_TRACKER_H
