/*
 * Carries a track through one filter step, either corrected by a plot or predicted without one.
 * Both paths build the step's matrices from the combined state, run the models into local arrays,
 * and write them to the track once every result has passed the soundness check. The plot path then
 * copies the plot's time and measurements and averages heights, in that order; the coasting path
 * moves the time and counts a miss. Neither refreshes the combined state, so the caller must
 * combine the models afterwards. Gate statistics are computed beforehand by a separate call and
 * passed in to the update.
 */
#include "tracks/track_maintenance.h"

#include <cmath>
#include <cstdint>

#include "estimation/ekf.h"
#include "estimation/gate.h"
#include "processor/conversions.h"

namespace velmora {

double horizontal_speed(const TrackRecord& track) {
  return std::sqrt(track.state[VX] * track.state[VX] + track.state[VY] * track.state[VY]);
}

void build_track_matrices(const TrackRecord& track,
                          double speed,
                          double dt,
                          const FilterContext& filter,
                          ModelMatrices& matrices) {
  // Speed is an argument while the direction is read from the track, so a caller may supply a
  // speed taken at another moment than the velocity.
  build_model_matrices(filter.kind, speed, dt, filter.params, matrices, filter.models,
                       track.state[VX], track.state[VY]);
}

namespace {

// M is the number of measured components, 2 for range and azimuth or 3 with radial velocity.
// Entries of g and predictions from m.count upward are not written.
template <int M>
void predict_each_model(const ModelMatrices& m,
                        const TrackRecord& track,
                        const PlotRecord& plot,
                        const MeasurementModel& measurement,
                        double g[max_model_count],
                        ModelPrediction<M> predictions[max_model_count]) {
  const bool ground = measurement.ground_range;
  const measurement_vector_t<M> z = plot_measurement<M>(plot, ground);
  const double rv_projection = radial_velocity_projection(plot, ground);
  for (int j = 0; j < m.count; ++j) {
    predictions[j] = predict_to_plot<M>(
        m.F[j], m.Q[j], state_map(track.model_state[j]), covariance_map(track.model_covariance[j]),
        z, static_cast<double>(plot.prt), static_cast<double>(plot.freq_code), measurement.noise,
        rv_projection);
    g[j] = prediction_statistic(predictions[j]);
  }
}

}  // namespace

void plot_gate_statistics(const ModelMatrices& m,
                          const TrackRecord& track,
                          const PlotRecord& plot,
                          double g[max_model_count],
                          const MeasurementModel& measurement,
                          PlotPredictions& predictions) {
  // Only the array named by this flag is filled; the other keeps whatever an earlier call left
  // there, so readers must test the flag first.
  predictions.radial_velocity = measurement.radial_velocity;
  if (measurement.radial_velocity) {
    predict_each_model<3>(m, track, plot, measurement, g, predictions.with_radial_velocity);
  } else {
    predict_each_model<2>(m, track, plot, measurement, g, predictions.range_azimuth);
  }
}

std::int32_t advance_time_ms(std::int32_t time_ms, double step_ms, std::int64_t period_ms) {
  // The sum is formed in double, where a 32-bit time plus a large step cannot overflow as an
  // integer addition would.
  double t = static_cast<double>(time_ms) + step_ms;
  // Without this return a NaN would fail the comparisons below and come out as INT32_MAX.
  if (std::isnan(t)) return time_ms;
  constexpr std::int64_t two_pow_32 = std::int64_t{1} << 32;
  if (period_ms > 0 && period_ms <= two_pow_32 && !(t < 2147483648.0 && t > -2147483649.0)) {
    // Whole periods off, into [-2^31, -2^31 + P): inside the 32-bit range for every such P.
    const double P = static_cast<double>(period_ms);
    // With a period of 2^32, 2147483547 + 330 = 2147483877 lies one whole period above the lower
    // end, so it becomes -2147483419, which is INT32_MIN + 229.
    t -= P * std::floor((t + 2147483648.0) / P);
  }
  // Truncation toward zero keeps every value in (-2^31 - 1, 2^31) inside the 32-bit range.
  if (!(t < 2147483648.0)) return INT32_MAX;
  if (!(t > -2147483649.0)) return INT32_MIN;
  return static_cast<std::int32_t>(t);
}

void echo_plot(TrackRecord& track, const PlotRecord& plot, CycleKind kind) {
  const double elevation = std::asin(plot.height / plot.range);  // [rad]
  // Both times are set here, but coasting moves only time_ms, so plot_time_ms keeps the stamp of
  // the last plot applied.
  track.time_ms = track.plot_time_ms = plot.time_ms;
  track.meas_range = plot.range;
  // The two orders of multiplying and dividing can round differently in the last bit, so merging
  // the branches could change the reported angles.
  if (kind == CycleKind::search) {
    track.meas_azimuth_deg = plot.azimuth * 180 / pi;
    track.meas_elevation_deg = elevation * 180 / pi;
  } else {
    track.meas_azimuth_deg = plot.azimuth / pi * 180;
    track.meas_elevation_deg = elevation / pi * 180;
  }
  track.meas_radial_velocity = plot.radial_velocity;
  track.prt = static_cast<double>(plot.prt);
  track.amplitude = plot.amplitude;
  track.host = plot.host;
}

// Limits are inclusive, so exactly 1000 gives 5. A NaN range fails every comparison and gets 9. A
// window larger than height_history_size could never fill.
int height_window(double meas_range) {
  if (meas_range <= 1000) return 5;
  if (meas_range <= 2000) return 6;
  if (meas_range <= 4000) return 7;
  return 9;
}

void smooth_height(TrackRecord& track, const PlotRecord& plot) {
  QVector<double>& history = track.height_history;
  history.append(plot.height);
  if (history.size() > height_history_size) history.removeFirst();

  const int held = history.size();
  const int n = height_window(track.meas_range);
  const int count = held < n ? held : n;
  double sum = 0;
  // The sum is rebuilt on every call because the window can change with range. With heights 100,
  // 110 ... 160 held at 800 m, n is 5, k runs from 2 to 6 and the mean is 140. The append above
  // keeps count at 1 or more, so the division never meets zero.
  for (int k = held - count; k < held; ++k) sum += history[k];
  track.height = sum / count;
}

void ModelLikelihoods::revise(const double mu[max_model_count],
                              const double g[max_model_count],
                              const model_transition_matrix& transition,
                              double updated[max_model_count]) const {
  // Reads entries that the model updates must have filled beforehand; det_S is written only when
  // consistent is set.
  if (consistent) {
    updated_model_probabilities(mu, transition, g, det_S, updated);
  } else {
    updated_model_probabilities(mu, transition, g, S2, updated);
  }
}

namespace {

// The track is read only; results go to the caller's x and P, so a refused update has nothing to
// undo.
template <int M>
void update_each_model(const TrackRecord& track,
                       const ModelMatrices& matrices,
                       const PlotRecord& plot,
                       const MeasurementModel& measurement,
                       state_vector x[max_model_count],
                       state_covariance P[max_model_count],
                       ModelLikelihoods& likelihoods) {
  const bool ground = measurement.ground_range;
  const measurement_vector_t<M> z = plot_measurement<M>(plot, ground);
  const double rv_projection = radial_velocity_projection(plot, ground);
  const MeasurementNoise& noise = measurement.noise;
  for (int j = 0; j < matrices.count; ++j) {
    model_update<M>(matrices.F[j], matrices.Q[j], state_map(track.model_state[j]),
                    covariance_map(track.model_covariance[j]), z, static_cast<double>(plot.prt),
                    static_cast<double>(plot.freq_code), noise, x[j], P[j], likelihoods.block(j),
                    rv_projection, likelihoods.determinant(j));
  }
}

}  // namespace

bool update_models(TrackRecord& track,
                   const ModelMatrices& matrices,
                   const PlotRecord& plot,
                   const double g[max_model_count],
                   const FilterContext& filter) {
  const MeasurementModel& measurement = filter.measurement;
  state_vector x[max_model_count];
  state_covariance P[max_model_count];
  ModelLikelihoods likelihoods(measurement);
  if (measurement.radial_velocity) {
    update_each_model<3>(track, matrices, plot, measurement, x, P, likelihoods);
  } else {
    update_each_model<2>(track, matrices, plot, measurement, x, P, likelihoods);
  }
  // Every model is checked before the first store, since a failure found midway would leave the
  // track half updated.
  for (int j = 0; j < matrices.count; ++j) {
    if (!estimate_sound(x[j], P[j])) return false;
  }
  // A separate buffer lets revise read the old probabilities throughout while it writes the new
  // ones.
  double updated[max_model_count];
  likelihoods.revise(track.model_probability, g, filter.transition, updated);
  for (int j = 0; j < matrices.count; ++j) {
    track.model_probability[j] = updated[j];
    state_map(track.model_state[j]) = x[j];
    covariance_map(track.model_covariance[j]) = P[j];
  }
  return true;
}

bool predict_models(TrackRecord& track, const ModelMatrices& matrices) {
  state_vector x[max_model_count];
  state_covariance P[max_model_count];
  for (int j = 0; j < matrices.count; ++j) {
    model_predict(matrices.F[j], matrices.Q[j], state_map(track.model_state[j]),
                  covariance_map(track.model_covariance[j]), x[j], P[j]);
    // Returning from inside this loop is harmless to the track because storing starts only in the
    // next loop.
    if (!estimate_sound(x[j], P[j])) return false;
  }
  for (int j = 0; j < matrices.count; ++j) {
    state_map(track.model_state[j]) = x[j];
    covariance_map(track.model_covariance[j]) = P[j];
  }
  return true;
}

bool apply_plot(TrackRecord& track,
                const PlotRecord& plot,
                const double g[max_model_count],
                double dt,
                const FilterContext& filter) {
  ModelMatrices matrices;
  // The speed comes from the combined state, which update_models does not touch, so it is the
  // speed before this plot.
  build_track_matrices(track, horizontal_speed(track), dt, filter, matrices);
  if (!update_models(track, matrices, plot, g, filter)) return false;
  echo_plot(track, plot, filter.kind);
  smooth_height(track, plot);  // after the echo: the window follows the measured range
  return true;
}

void mark_updated(TrackRecord& track) {
  track.miss_count = 0;
  track.updated = 1;
}

bool coast_track(TrackRecord& track, double step_s, const FilterContext& filter) {
  ModelMatrices matrices;
  build_track_matrices(track, horizontal_speed(track), step_s, filter, matrices);
  const bool predicted = predict_models(track, matrices);
  // A refused prediction leaves the estimate at its own time.
  if (predicted) {
    // The result is wrapped only when it leaves the 32-bit range: on a clock of 86400000 ms,
    // 86399900 plus 4 s is stored as 86403900, beyond one period. Time differences must therefore
    // be taken modulo the period.
    track.time_ms = advance_time_ms(track.time_ms, step_s * 1000.0, filter.clock_period_ms);
  }
  // Runs after a refused prediction too. The guard stops the count at INT32_MAX, where another
  // increment would be signed overflow.
  if (track.miss_count < INT32_MAX) ++track.miss_count;
  track.updated = 0;
  return predicted;
}

bool plot_older_than_track(const TrackRecord& track,
                           const PlotRecord& plot,
                           std::int64_t clock_period_ms) {
  // Compares with the last plot's stamp, not time_ms, which coasting moves ahead. Equal stamps are
  // not older. On a clock of 86400000 ms, a plot at 100 against 86399900 is 200 ms newer, while
  // the reverse gives -200 and counts as older.
  return elapsed_ms(plot.time_ms, track.plot_time_ms, clock_period_ms) < 0;
}

}  // namespace velmora
