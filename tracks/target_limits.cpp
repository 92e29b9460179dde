/*
 * Works out the speed bound, tests plots against it and against the longest step, and pulls
 * estimates that exceed it back. The gate's speed test runs a trial update on local copies, so a
 * refused plot leaves no trace in the track. hold_to_speed_bound does change the track, scaling
 * velocities in place. An infinite bound switches off both the test and the scaling.
 */
#include "tracks/target_limits.h"

#include <cmath>
#include <limits>

#include "tracks/track_maintenance.h"

namespace velmora {

double speed_bound_mps(const TargetLimits& limits, const RadarPara& params) {
  constexpr double none = std::numeric_limits<double>::infinity();
  // An explicit maximum takes precedence over the multiple. With no maximum, a multiple of 1.5 and
  // an init_speed_max of 400 give 600.
  if (limits.max_speed_mps > 0) return limits.max_speed_mps;
  const double init_speed_max = static_cast<double>(params.init_speed_max);
  if (limits.init_speed_multiple > 0 && std::isfinite(init_speed_max) && init_speed_max > 0) {
    return limits.init_speed_multiple * init_speed_max;
  }
  return none;
}

namespace {

double speed_of(const double* state) {
  return std::sqrt(state[VX] * state[VX] + state[VY] * state[VY]);
}

template <int M>
double speed_after(const TrackRecord& track,
                   const ModelPrediction<M> predictions[max_model_count],
                   const double g[max_model_count],
                   const FilterContext& filter) {
  const int n = filter.models.count();
  ModelLikelihoods likelihoods(filter.measurement);
  for (int j = 0; j < n; ++j) likelihoods.set<M>(j, predictions[j].in.S);
  double mu[max_model_count];
  likelihoods.revise(track.model_probability, g, filter.transition, mu);
  state_vector x[max_model_count];
  // The corrected states are combined with the revised probabilities in mu, not with those stored
  // in the track.
  for (int j = 0; j < n; ++j) x[j] = corrected_state(predictions[j]);
  return speed_of(combined_state(mu, x, n).data());
}

}  // namespace

double speed_after_update(const TrackRecord& track,
                          const PlotPredictions& predictions,
                          const double g[max_model_count],
                          const FilterContext& filter) {
  // The predictions carry either three measured components or two, and only the matching set may
  // be read.
  if (predictions.radial_velocity) {
    return speed_after<3>(track, predictions.with_radial_velocity, g, filter);
  }
  return speed_after<2>(track, predictions.range_azimuth, g, filter);
}

bool step_within_limit(const TargetLimits& limits, double dt) {
  // Written as a negation so that a zero, negative or NaN limit means no limit; under a positive
  // limit a NaN dt is refused.
  return !(limits.max_step_s > 0) || std::fabs(dt) <= limits.max_step_s;
}

bool update_within_speed_bound(const TrackRecord& track,
                               const PlotPredictions& predictions,
                               const double g[max_model_count],
                               const FilterContext& filter) {
  if (std::isinf(filter.speed_bound)) return true;
  return speed_after_update(track, predictions, g, filter) <= filter.speed_bound;
}

namespace {

void hold_velocity(double* state, double speed_bound) {
  const double speed = speed_of(state);
  // A NaN speed also returns here, leaving the state unchanged.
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

void hold_to_speed_bound(TrackRecord& track, double speed_bound, int count) {
  if (std::isinf(speed_bound)) return;
  for (int j = 0; j < count; ++j) hold_velocity(track.model_state[j], speed_bound);
  // The combined state is held separately, as it is not recomputed from the models scaled above.
  hold_velocity(track.state, speed_bound);
}

}  // namespace velmora
