#include "tracks/target_limits.h"

#include <Eigen/LU>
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

namespace {

double speed_of(const double* state) {
  return std::sqrt(state[VX] * state[VX] + state[VY] * state[VY]);
}

template <int M>
double speed_after(const TrackRecord& track,
                   const ModelPrediction<M> predictions[max_model_count],
                   const double g[max_model_count],
                   const model_transition_matrix& transition,
                   const MeasurementModel& measurement) {
  const int n = static_cast<int>(transition.rows());  // the set's models
  double mu[max_model_count];
  if (measurement.consistent_likelihood) {
    double det_S[max_model_count];
    for (int j = 0; j < n; ++j) det_S[j] = predictions[j].in.S.determinant();
    updated_model_probabilities(track.model_probability, transition, g, det_S, mu);
  } else {
    range_azimuth_block S[max_model_count];
    for (int j = 0; j < n; ++j) S[j] = predictions[j].in.S.template topLeftCorner<2, 2>();
    updated_model_probabilities(track.model_probability, transition, g, S, mu);
  }
  state_vector x[max_model_count];
  for (int j = 0; j < n; ++j) x[j] = corrected_state(predictions[j]);
  return speed_of(combined_state(mu, x, n).data());
}

}  // namespace

double speed_after_update(const TrackRecord& track,
                          const PlotPredictions& predictions,
                          const double g[max_model_count],
                          const model_transition_matrix& transition,
                          const MeasurementModel& measurement) {
  if (predictions.radial_velocity) {
    return speed_after<3>(track, predictions.with_radial_velocity, g, transition, measurement);
  }
  return speed_after<2>(track, predictions.range_azimuth, g, transition, measurement);
}

bool step_within_limit(const TargetLimits& limits, double dt) {
  return !(limits.max_step_s > 0) || std::fabs(dt) <= limits.max_step_s;
}

bool plot_fits_target_limits(const TrackRecord& track,
                             const PlotPredictions& predictions,
                             const double g[max_model_count],
                             double dt,
                             bool update,
                             double speed_bound,
                             const TargetLimits& limits,
                             const model_transition_matrix& transition,
                             const MeasurementModel& measurement) {
  if (!step_within_limit(limits, dt)) return false;
  if (!update || std::isinf(speed_bound)) return true;
  return speed_after_update(track, predictions, g, transition, measurement) <= speed_bound;
}

namespace {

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

void hold_to_speed_bound(TrackRecord& track, double speed_bound, int count) {
  if (std::isinf(speed_bound)) return;
  for (int j = 0; j < count; ++j) hold_velocity(track.model_state[j], speed_bound);
  hold_velocity(track.state, speed_bound);
}

}  // namespace velmora
