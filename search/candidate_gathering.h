// The search cycle's candidate gathering: every (track, plot) pair that passes the search gate,
// in either form CandidateGathering selects.
//
// Both forms put each pair through the one gate sequence (tracks/pair_gate.h) with the search
// gate's tests (search/search_gate.h): the elevation and motion tests as the settings switch
// them, and the model test. direct tests every pair so. fast tests only the plots a PlotGrid
// finds within the track's reach (the motion test's, or without it the reach of the track's
// covariance, estimation/gate_reach.h) and skips a pair's statistics where the covariance bounds
// prove the model test fails. Both give the same candidates in the same order.
#ifndef VELMORA_SEARCH_CANDIDATE_GATHERING_H
#define VELMORA_SEARCH_CANDIDATE_GATHERING_H

#include <QVector>
#include <cstdint>
#include <vector>

#include "estimation/gate_reach.h"
#include "plots/plot_grid.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"
#include "processor/track_record.h"
#include "tracks/association_pair.h"
#include "tracks/filter_context.h"
#include "tracks/pair_gate.h"

namespace velmora {

class CandidateGatherer {
 public:
  // Appends every gated pair, track-major and plot by plot within a track, to candidates; writes
  // the debug message once per such pair.
  void gather(const QVector<PlotRecord>& plots,
              const QVector<TrackRecord>& tracks,
              const FilterContext& filter,
              const SearchSettings& settings,
              CandidateGathering gathering,
              QVector<AssociationPair>& candidates);

 private:
  void gather_fast(const QVector<PlotRecord>& plots,
                   const QVector<TrackRecord>& tracks,
                   const FilterContext& filter,
                   const SearchSettings& settings,
                   QVector<AssociationPair>& candidates);
  void gather_direct(const QVector<PlotRecord>& plots,
                     const QVector<TrackRecord>& tracks,
                     const FilterContext& filter,
                     const SearchSettings& settings,
                     QVector<AssociationPair>& candidates);
  // The fast form's plots to test against a track, into near_ in plot order: those within the
  // motion test's reach (model_reach null) or within the reach of the track's covariance over
  // the cycle's steps and those earlier than the track; every plot where no reach bounds them.
  void select_near(const QVector<PlotRecord>& plots,
                   const GateTrack& t,
                   const TrackGateReach* model_reach,
                   std::int64_t period_ms);

  // The fast form's working memory, kept between cycles: it grows with the plots of a cycle,
  // never with the pairs.
  PlotGrid grid_;
  std::vector<int> near_;     // one track's plots to test
  std::vector<int> by_time_;  // plot positions by time
  std::int32_t t_first_ = 0;  // the earliest and the latest plot time of the cycle
  std::int32_t t_last_ = 0;
};

}  // namespace velmora

#endif  // VELMORA_SEARCH_CANDIDATE_GATHERING_H
