#include "search/search_tracker.h"

#include <algorithm>

#include "tracks/filter_context.h"
#include "tracks/pair_gate.h"
#include "tracks/target_limits.h"
#include "tracks/track_maintenance.h"
#include "tracks/track_output.h"

namespace velmora {
namespace {

// The coasting step [s]: the revisit period of the radar's work mode (modes other than 1 and 2
// share entry 0).
double revisit_period_s(const RadarPara& params) {
  const int entry = params.work_mode == 1 ? 1 : params.work_mode == 2 ? 2 : 0;
  return static_cast<double>(params.revisit_period[entry]);
}

}  // namespace

int SearchTracker::run(QVector<PlotRecord>& searchPlots,
                       QVector<TrackRecord>& tracks,
                       TrackRows trackArray,
                       int* trackCount,
                       RadarPara params,
                       const SearchSettings& settings) {
  // Working list: the host's plots themselves, taken over without a copy (the working list is
  // empty between calls, so searchPlots is left empty until step 6).
  plots.swap(searchPlots);
  // The merger releases its plots with tag 1 already; a plot is written only where its tag
  // differs, so that a list the processor still shares (its copy against an allocation failure)
  // is not copied for nothing.
  for (int j = 0; j < plots.size(); ++j) {
    if (plots.at(j).source_tag != 1) plots[j].source_tag = 1;
  }
  // Interaction, with the Markov matrix of the profile in force.
  refusals = FilterRefusals();
  for (TrackRecord& track : tracks) imm_mix(track, settings.transition);
  // Association, update and coasting.
  associate_and_update(tracks, params, settings);
  // Combination, also of tracks that were neither updated nor coasted; no estimate leaves the
  // fastest target's speed.
  const double speed_bound = speed_bound_mps(settings.limits, params);
  for (TrackRecord& track : tracks) {
    imm_combine(track, settings.models.count());
    hold_to_speed_bound(track, speed_bound, settings.models.count());
  }
  // Hand back the plots that no track took, in order.
  plots.erase(std::remove_if(plots.begin(), plots.end(),
                             [](const PlotRecord& plot) { return plot.used == 1; }),
              plots.end());
  // Handed back by a swap: a copy, and the copy Qt 5's clear() makes of a shared block, are
  // avoided.
  searchPlots.clear();
  searchPlots.swap(plots);
  // Track output.
  for (const TrackRecord& track : tracks) {
    ++*trackCount;
    write_track_row(trackArray[*trackCount - 1][0], track, params, CycleKind::search);
  }
  return 0;
}

void SearchTracker::gather_candidates(const QVector<TrackRecord>& tracks,
                                      const RadarPara& params,
                                      QVector<AssociationPair>& candidates,
                                      const SearchSettings& settings) {
  gatherer_.gather(plots, tracks, search_filter(settings, params), settings, gathering, candidates);
}

void SearchTracker::associate_and_update(QVector<TrackRecord>& tracks,
                                         RadarPara params,
                                         const SearchSettings& settings) {
  // Candidate gating.
  for (TrackRecord& track : tracks) track.updated = 0;
  QVector<AssociationPair> candidates;
  gather_candidates(tracks, params, candidates, settings);

  // Assignment (search/assignment.h: greedy, or of least total cost with the gate limit as the
  // cost of a track or plot left alone), then the update of each assigned track. A plot that is
  // not newer than the estimate is not filtered (filters_plot); it still counts as this cycle's
  // plot (so that it starts no second track on the target: a search scan's plot of a target is
  // older than the dwell plots the track took since). One older than the newest plot the track
  // took is counted as such. A refused update leaves the plot to initiation and the track to
  // coast.
  const FilterContext filter = search_filter(settings, params);
  assignment_.solve(candidates, tracks.size(), plots.size(), settings.optimal_assignment,
                    settings.gate_limit, gathering, chosen_);
  for (const int k : chosen_) {
    const AssociationPair& pair = candidates[k];
    PlotRecord& plot = plots[pair.plot_number - 1];
    TrackRecord& track = tracks[pair.track_number - 1];
    const double dt = gate_step_s(track, plot, filter);
    if (plot_older_than_track(track, plot, filter.clock_period_ms)) {
      ++refusals.stale_plots;
    } else if (filters_plot(filter.kind, dt) &&
               !apply_plot(track, plot, pair.gate_statistic, dt, filter)) {
      ++refusals.refused_steps;
      continue;
    }
    mark_updated(track);
    plot.used = 1;
  }

  // Coasting. A track that asked for the tracking beam is left to the beam dwells.
  for (TrackRecord& track : tracks) {
    if (track.updated == 0 && track.beam_request == 0 &&
        !coast_track(track, revisit_period_s(params), filter)) {
      ++refusals.refused_steps;
    }
  }
}

}  // namespace velmora
