// The gate of a (track, plot) pair: the one sequence of tests by which a plot may associate with a
// mixed track, in the search cycle (both gathering forms) and the beam dwell alike.
//
// In this order, cheapest first, each test on the values the ones before it passed:
//   1. the step from the track's time to the plot's within the longest prediction;
//   2. the cycle's own tests before any statistic (the search gate's elevation and motion tests,
//      and where the fast gathering has one, its bound on the reach of every model);
//   3. the step's model matrices, then the cycle's tests that read them (the fast gathering's
//      bound on each model's own prediction);
//   4. the three model statistics, and the cycle's model test on them;
//   5. where the cycle would filter the plot (filters_plot), the updated speed within the
//      fastest target's.
// The tests are exact predicates of the pair, so skipping a later one after an earlier one fails
// changes no candidate; the cycle's tests may only reject what the exact ones would.
#ifndef VELMORA_TRACKS_PAIR_GATE_H
#define VELMORA_TRACKS_PAIR_GATE_H

#include <cmath>

#include "estimation/imm.h"
#include "estimation/types.h"
#include "processor/host_clock.h"
#include "processor/plot_record.h"
#include "processor/track_record.h"
#include "tracks/filter_context.h"
#include "tracks/target_limits.h"
#include "tracks/track_maintenance.h"

namespace velmora {

// A track's side of the gate, formed once per track: its combined position, ground range and
// horizontal speed, the values every pair of the track reads.
struct GateTrack {
  explicit GateTrack(const TrackRecord& t)
      : track(t),
        x(t.state[X]),
        y(t.state[Y]),
        rho(std::sqrt(x * x + y * y)),
        speed(horizontal_speed(t)) {}
  const TrackRecord& track;
  double x, y;
  double rho;    // ground range [m]
  double speed;  // [m/s], before mixing
};

// A pair's statistics g (models 1, 2, 3) when it passes the gate; the step dt [s] from the track's
// time to the plot's. Tests is the cycle's: it provides
//   bool before_statistics(const PlotRecord& plot, int j, double dt)  (step 2; j the plot's
//        position in the cycle's list),
//   bool with_matrices(const ModelMatrices& m)                        (step 3),
//   bool model_test(const double g[max_model_count])                      (step 4).
template <typename Tests>
bool gate_pair(const GateTrack& t,
               const PlotRecord& plot,
               int j,
               double dt,
               const FilterContext& filter,
               Tests& tests,
               double g[max_model_count]) {
  if (!step_within_limit(filter.limits, dt)) return false;
  if (!tests.before_statistics(plot, j, dt)) return false;
  ModelMatrices m;
  build_track_matrices(t.track, t.speed, dt, filter, m);
  if (!tests.with_matrices(m)) return false;
  PlotPredictions predictions;
  plot_gate_statistics(m, t.track, plot, g, filter.measurement, predictions);
  if (!tests.model_test(g)) return false;
  return !filters_plot(filter.kind, dt) ||
         update_within_speed_bound(t.track, predictions, g, filter);
}

// The step [s] from the track's time to the plot's on the filter's clock; its sign is not tested.
inline double gate_step_s(const TrackRecord& track,
                          const PlotRecord& plot,
                          const FilterContext& filter) {
  return elapsed_seconds(plot.time_ms, track.time_ms, filter.clock_period_ms);
}

}  // namespace velmora

#endif  // VELMORA_TRACKS_PAIR_GATE_H
