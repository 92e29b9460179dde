#include "beam/beam_tracker.h"

#include "beam/beam_period.h"
#include "tracks/association_pair.h"
#include "tracks/pair_gate.h"
#include "tracks/target_limits.h"
#include "tracks/track_maintenance.h"
#include "tracks/track_output.h"

namespace velmora {
namespace {

// The beam gate's own tests for the gate sequence: none before the statistics, and the model test
// on all three models at every range, a plot passing when one model's normalised innovation is
// below the limit, compared squared (g^2 < 9 for the default 3).
struct BeamGateTests {
  bool before_statistics(const PlotRecord&, int, double) const { return true; }
  bool with_matrices(const ModelMatrices&) const { return true; }
  bool model_test(const double g[max_model_count]) const {
    for (int j = 0; j < count; ++j) {
      if (g[j] * g[j] < gate_limit_squared) return true;
    }
    return false;
  }
  double gate_limit_squared;
  int count;  // the set's models
};

}  // namespace

int BeamTracker::run(const QVector<PlotRecord>& beamPlots,
                     QVector<TrackRecord>& tracks,
                     TrackRows rows,
                     int* trackCount,
                     RadarPara params,
                     std::int32_t servedId,
                     const BeamSettings& settings) {
  // Working list.
  plots += beamPlots;
  // Interaction, with the Markov matrix of the profile in force.
  refusals = FilterRefusals();
  for (TrackRecord& track : tracks) {
    if (track.track_id == servedId) imm_mix(track, settings.transition);
  }
  // Association, update or coasting.
  beam_associate_and_update(tracks, params, servedId, settings);
  // Combination; no estimate leaves the fastest target's speed.
  const double speed_bound = speed_bound_mps(settings.limits, params);
  for (TrackRecord& track : tracks) {
    if (track.track_id != servedId) continue;
    imm_combine(track, settings.models.count());
    hold_to_speed_bound(track, speed_bound, settings.models.count());
  }
  // No plot outlives its dwell.
  plots.clear();
  // Report.
  for (const TrackRecord& track : tracks) {
    if (track.track_id != servedId) continue;
    ++*trackCount;
    write_track_row(rows[*trackCount - 1][0], track, params, CycleKind::beam);
  }
  return 0;
}

void BeamTracker::beam_associate_and_update(QVector<TrackRecord>& tracks,
                                            RadarPara params,
                                            std::int32_t servedId,
                                            const BeamSettings& settings) {
  const FilterContext filter = beam_filter(settings, params);
  for (TrackRecord& track : tracks) {
    if (track.track_id == servedId) serve(track, filter, settings);
  }
}

void BeamTracker::serve(TrackRecord& track,
                        const FilterContext& filter,
                        const BeamSettings& settings) {
  // The estimates gated against stay those of the mixed track until the update writes them.
  track.updated = 0;
  const GateTrack t(track);

  // Gating. Only the best candidate is kept, scanning in plot order and replacing it only by
  // a strictly smaller statistic, so that on a tie the earlier plot wins. Every chosen plot is
  // filtered, whatever its step.
  BeamGateTests tests{settings.gate_limit_squared, settings.models.count()};
  bool found = false;
  AssociationPair best;
  for (int j = 0; j < plots.size(); ++j) {
    const PlotRecord& plot = plots[j];
    double g[max_model_count];
    if (!gate_pair(t, plot, j, gate_step_s(track, plot, filter), filter, tests, g)) continue;
    // A plot older than what the track already took would take it back in time.
    if (plot_older_than_track(track, plot, filter.clock_period_ms)) {
      ++refusals.stale_plots;
      continue;
    }
    AssociationPair pair = make_association_pair(g, filter.models.count(), j + 1, 0);
    pair.min_statistic = beam_smallest_statistic(g, filter.models.count());
    if (!found || pair.min_statistic < best.min_statistic) best = pair;
    found = true;
  }

  if (found) {
    // Update with the chosen plot. The dwell's plots were taken just now for this track, so
    // even one stamped at or before the estimate's time (a coast moved it on) is used: the
    // filter steps back to it.
    const PlotRecord& plot = plots[best.plot_number - 1];
    if (apply_plot(track, plot, best.gate_statistic, gate_step_s(track, plot, filter), filter)) {
      mark_updated(track);
      return;
    }
    ++refusals.refused_steps;
  }
  // Coasting by one beam period; without a plot the model probabilities stay.
  if (!coast_track(track, beam_period_s, filter)) ++refusals.refused_steps;
}

}  // namespace velmora
