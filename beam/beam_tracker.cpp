#include "beam/beam_tracker.h"

#include <cmath>
#include <cstdint>

#include "beam/beam_period.h"
#include "estimation/ekf.h"
#include "tracks/association_pair.h"
#include "tracks/target_limits.h"
#include "tracks/track_maintenance.h"
#include "tracks/track_output.h"

namespace velmora {
namespace {

// A plot passes when one model's normalised innovation is below the limit, compared squared
// (g^2 < 9 for the default 3).
bool passes_beam_gate(const double g[max_model_count], int count, double gate_limit_squared) {
  for (int j = 0; j < count; ++j) {
    if (g[j] * g[j] < gate_limit_squared) return true;
  }
  return false;
}

}  // namespace

int BeamTracker::run(const QVector<PlotRecord>& beamPlots,
                     QVector<TrackRecord>& tracks,
                     TrackRows rows,
                     int* trackCount,
                     RadarPara params,
                     std::int32_t servedId,
                     const BeamSettings& settings) {
  // 1. Working list.
  plots += beamPlots;
  // 2. Interaction, with the Markov matrix of the profile in force.
  refusals = FilterRefusals();
  modelTransition = settings.transition;
  for (TrackRecord& track : tracks) {
    if (track.track_id == servedId) imm_mix(track, modelTransition);
  }
  // 3. Association, update or coasting.
  beam_associate_and_update(tracks, params, servedId, settings);
  // 4. Combination; no estimate leaves the fastest target's speed.
  const double speed_bound = speed_bound_mps(settings.limits, params);
  for (TrackRecord& track : tracks) {
    if (track.track_id != servedId) continue;
    imm_combine(track, settings.models.count());
    hold_to_speed_bound(track, speed_bound, settings.models.count());
  }
  // 5. No plot outlives its dwell.
  plots.clear();
  // 6. Report.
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
  for (TrackRecord& track : tracks) {
    if (track.track_id == servedId) serve(track, params, settings);
  }
}

void BeamTracker::serve(TrackRecord& track, const RadarPara& params, const BeamSettings& settings) {
  // A. The estimates gated against stay those of the mixed track until the update writes them.
  track.updated = 0;
  const double v = horizontal_speed(track);
  const double speed_bound = speed_bound_mps(settings.limits, params);

  // B. Gating. Only the best candidate is kept, scanning in plot order and replacing it only by
  // a strictly smaller statistic, so that on a tie the earlier plot wins.
  bool found = false;
  AssociationPair best;
  for (int j = 0; j < plots.size(); ++j) {
    const PlotRecord& plot = plots[j];
    // [s]
    const double dt = elapsed_seconds(plot.time_ms, track.time_ms, settings.clock_period_ms);
    if (!step_within_limit(settings.limits, dt)) continue;
    ModelMatrices m;
    build_model_matrices(ModelVariant::beam, v, dt, params, m, settings.models, track.state[VX],
                         track.state[VY]);
    double g[max_model_count];
    PlotPredictions predictions;
    plot_gate_statistics(m, track, plot, g, settings.measurement, predictions);
    if (!passes_beam_gate(g, m.count, settings.gate_limit_squared)) continue;
    // Every chosen plot is filtered, whatever its step.
    if (!plot_fits_target_limits(track, predictions, g, dt, true, speed_bound, settings.limits,
                                 modelTransition, settings.measurement)) {
      continue;
    }
    // A plot older than what the track already took would take it back in time.
    if (plot_older_than_track(track, plot, settings.clock_period_ms)) {
      ++refusals.stale_plots;
      continue;
    }
    AssociationPair pair = make_association_pair(g, m.count, j + 1, 0);
    pair.min_statistic = beam_smallest_statistic(g, m.count);
    if (!found || pair.min_statistic < best.min_statistic) best = pair;
    found = true;
  }

  if (found) {
    // D. Update with the chosen plot. The dwell's plots were taken just now for this track, so
    // even one stamped at or before the estimate's time (a coast moved it on) is used: the filter
    // steps back to it.
    const PlotRecord& plot = plots[best.plot_number - 1];
    // [s]
    const double dt = elapsed_seconds(plot.time_ms, track.time_ms, settings.clock_period_ms);
    if (apply_plot(track, plot, best.gate_statistic, dt, ModelVariant::beam, CycleKind::beam,
                   params, modelTransition, settings.measurement, settings.models)) {
      mark_updated(track);
      return;
    }
    ++refusals.refused_steps;
  }
  // C. Coasting by one beam period; without a plot the model probabilities stay.
  if (!coast_track(track, ModelVariant::beam, beam_period_s, params, settings.clock_period_ms,
                   settings.models)) {
    ++refusals.refused_steps;
  }
}

}  // namespace velmora
