// Track maintenance: what the search cycle and the beam dwell do to a track alike, written once.
// A cycle mixes its tracks (imm_mix), then for each track either applies the plot it chose
// (apply_plot: the models' update, the echo of the plot, the smoothed height) or coasts it
// (coast_track: the models' prediction over the cycle's step, the time advanced, one more miss),
// and combines (imm_combine). Here also: the time arithmetic, the gate statistics of a plot
// against a track, and the height window.
#ifndef VELMORA_TRACKS_TRACK_MAINTENANCE_H
#define VELMORA_TRACKS_TRACK_MAINTENANCE_H

#include <cstdint>

#include "estimation/ekf.h"
#include "estimation/imm.h"
#include "estimation/types.h"
#include "processor/host_clock.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"
#include "processor/track_record.h"

namespace velmora {

// The two tracking cycles. They echo the same plot values but convert its angles to degrees in a
// different order (radians * 180 / pi in the search cycle, radians / pi * 180 in a beam dwell),
// which can differ in the last bit; each keeps its own. Their rows differ in height, elevation
// and beam_cycle_row.
enum class CycleKind { search, beam };

// Heights kept per track. The smoothing window is at most 9 (at ranges above 4 km), so older
// heights are never read again; keeping them would grow a track's memory for as long as it
// lives, without bound on a radar that runs for months.
constexpr int height_history_size = 9;

// time_ms advanced by step_ms and truncated toward zero. On a clock of period P (1 to 2^32 ms) a
// sum outside the 32-bit range is brought back by whole periods, as the host's own stamps wrap;
// otherwise it saturates at its end instead of overflowing the conversion. A NaN step (a NaN or
// undefined revisit period) leaves the time where it was.
std::int32_t advance_time_ms(std::int32_t time_ms, double step_ms, std::int64_t period_ms = 0);

// Horizontal speed [m/s] of the combined state; it selects the noise intensities.
double horizontal_speed(const TrackRecord& track);

// The model statistics g of a plot against a track, predicted from the track's time to
// the plot's on a clock of period clock_period_ms; speed is the track's horizontal speed before
// mixing. The measurement model says with or without radial velocity, slant or ground range, and
// gives the noise; models is the model set in force.
void plot_gate_statistics(ModelVariant variant,
                          double speed,
                          const TrackRecord& track,
                          const PlotRecord& plot,
                          const RadarPara& params,
                          double g[max_model_count],
                          const MeasurementModel& measurement,
                          std::int64_t clock_period_ms,
                          const MotionModels& models);
// Every model's prediction to one plot and the innovation there, kept as the gate formed them so
// that a test of the update that would follow (the speed bound's) corrects these instead of
// predicting the models again. radial_velocity says which array holds them.
struct PlotPredictions {
  bool radial_velocity = false;
  ModelPrediction<3> with_radial_velocity[max_model_count];
  ModelPrediction<2> range_azimuth[max_model_count];
};

// The same with the step's matrices m already built for the plot's time; each model's prediction
// is left in predictions.
void plot_gate_statistics(const ModelMatrices& m,
                          const TrackRecord& track,
                          const PlotRecord& plot,
                          double g[max_model_count],
                          const MeasurementModel& measurement,
                          PlotPredictions& predictions);

// Copies the last plot's echo into the track: time, measured range, azimuth and elevation (in
// degrees), radial velocity, prt, amplitude, the three host attributes and the passthrough
// block. A plot whose height exceeds its range gives a NaN elevation, stored as it is.
void echo_plot(TrackRecord& track, const PlotRecord& plot, CycleKind kind);

// Appends the plot's height to the track's history and sets the track's height to the mean of
// the newest n heights (all of them while fewer than n are held). n grows with the measured
// range, read from track.meas_range, so echo_plot must run first: 5 up to 1 km, 6 up to 2 km,
// 7 up to 4 km and 9 beyond (a distant target's height is noisier, so it is averaged longer).
void smooth_height(TrackRecord& track, const PlotRecord& plot);

// The smoothing window for a measured range [m].
int height_window(double meas_range);

// The model half of an assigned plot: each model's stored (mixed) estimate is updated with the
// plot using that model's F and Q, then the model probabilities are revised from the pair's gate
// statistics g and the updates' innovation blocks, and finally the updated estimates are stored.
// Every model starts from the estimates as they were on entry. An update that would leave any
// model's estimate unsound (estimate_sound) is refused: false, and the track is left as it was.
bool update_models(TrackRecord& track,
                   const ModelMatrices& matrices,
                   const PlotRecord& plot,
                   const double g[max_model_count],
                   const model_transition_matrix& transition,
                   const MeasurementModel& measurement);

// The model half of coasting: each model's estimate is predicted over the step of the matrices.
// The model probabilities stay as they are: without a plot there is no evidence for a switch.
// A prediction that would leave any model's estimate unsound is refused: false, track unchanged.
bool predict_models(TrackRecord& track, const ModelMatrices& matrices);

// A plot applied to a mixed track, dt [s] after the track's time, with its gate statistics g: the
// models of the set updated under the variant's noise (update_models), the plot echoed (echo_plot,
// angles as kind converts them) and the height smoothed (smooth_height). The miss count and the
// updated flag are the caller's: the search cycle counts a plot it cannot use as the cycle's plot
// too. Returns false, with the track as it was, where the update was refused (update_models).
bool apply_plot(TrackRecord& track,
                const PlotRecord& plot,
                const double g[max_model_count],
                double dt,
                ModelVariant variant,
                CycleKind kind,
                const RadarPara& params,
                const model_transition_matrix& transition,
                const MeasurementModel& measurement,
                const MotionModels& models);

// A track that took a plot this cycle: no misses, updated.
void mark_updated(TrackRecord& track);

// Coasting over step_s [s] without a plot: the set's models predicted under the variant's noise,
// the time advanced by the step on the host's clock, one more miss (saturating), not updated.
// Where the prediction is refused (predict_models) the estimate and its time stay as they were,
// the miss is still counted, and false is returned.
bool coast_track(TrackRecord& track,
                 ModelVariant variant,
                 double step_s,
                 const RadarPara& params,
                 std::int64_t clock_period_ms,
                 const MotionModels& models);

// Whether a plot is older than the newest plot the track's filter took (on a clock of period
// clock_period_ms). Such a plot says nothing the estimate does not already hold, and stepping the
// filter back over it (a dwell stamped seconds before the track) can leave the covariance
// unsound; neither cycle associates it.
bool plot_older_than_track(const TrackRecord& track,
                           const PlotRecord& plot,
                           std::int64_t clock_period_ms);

// What the cycles refused, counted for the host (velmora_stale_plots, velmora_refused_steps): a
// plot older than a track whose gate it passed, once for every such track; a filter step (an
// update or a coast) refused because it would have left an estimate unsound.
struct FilterRefusals {
  std::int64_t stale_plots = 0;
  std::int64_t refused_steps = 0;
  void add(const FilterRefusals& other) {
    stale_plots += other.stale_plots;
    refused_steps += other.refused_steps;
  }
};

}  // namespace velmora

#endif  // VELMORA_TRACKS_TRACK_MAINTENANCE_H
