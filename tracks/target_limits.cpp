#include "tracks/target_limits.h"

#include <cmath>
#include <limits>

#include "tracks/track_maintenance.h"

namespace velmora {

double speed_bound_mps(const TargetLimits& limits, const RadarPara& params) {
  constexpr double none = std::numeric_limits<double>::infinity();
  if (limits.max_speed_mps > 0) return limits.max_speed_mps;
  const double init_speed_max = static_cast<double>(params.init_speed_max);
  if (limits.init_speed_multiple > 0 && std::isfinite(init_speed_max) && init_speed_max > 0) {
    return limits.init_speed_multiple * init_speed_max;
  }
  return none;
}

double speed_after_update(const TrackRecord& track,
                          const ModelMatrices& matrices,
                          const PlotRecord& plot,
                          const double g[model_count],
                          const model_transition_matrix& transition,
                          const MeasurementModel& measurement) {
  // A copy shares the height history without touching it, so nothing is allocated.
  TrackRecord trial = track;
  update_models(trial, matrices, plot, g, transition, measurement);
  imm_combine(trial);
  return horizontal_speed(trial);
}

bool step_within_limit(const TargetLimits& limits, double dt) {
  return !(limits.max_step_s > 0) || std::fabs(dt) <= limits.max_step_s;
}

bool plot_fits_target_limits(const TrackRecord& track,
                             const ModelMatrices& matrices,
                             const PlotRecord& plot,
                             const double g[model_count],
                             double dt,
                             bool update,
                             double speed_bound,
                             const TargetLimits& limits,
                             const model_transition_matrix& transition,
                             const MeasurementModel& measurement) {
  if (!step_within_limit(limits, dt)) return false;
  if (!update || std::isinf(speed_bound)) return true;
  return speed_after_update(track, matrices, plot, g, transition, measurement) <= speed_bound;
}

namespace {

double speed_of(const double* state) {
  return std::sqrt(state[VX] * state[VX] + state[VY] * state[VY]);
}

void hold_velocity(double* state, double speed_bound) {
  const double speed = speed_of(state);
  if (!(speed > speed_bound)) return;
  const double vx = state[VX], vy = state[VY];
  // The scaled speed may round a bit above the bound; a scale a few ulps smaller brings it under,
  // so that the next cycle's test does not refuse a plot for the rounding of this one.
  for (double scale = speed_bound / speed; scale > 0; scale = std::nextafter(scale, 0.0)) {
    state[VX] = vx * scale;
    state[VY] = vy * scale;
    if (speed_of(state) <= speed_bound) return;
  }
}

}  // namespace

void hold_to_speed_bound(TrackRecord& track, double speed_bound) {
  if (std::isinf(speed_bound)) return;
  for (int j = 0; j < model_count; ++j) hold_velocity(track.model_state[j], speed_bound);
  hold_velocity(track.state, speed_bound);
}

}  // namespace velmora
