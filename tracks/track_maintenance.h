// Track maintenance: what the search cycle and the beam dwell do to a track alike, written once.
// A cycle mixes its tracks (imm_mix), then for each track either applies the plot it chose
// (apply_plot: the models' update, the echo of the plot, the smoothed height) or coasts it
// (coast_track: the models' prediction over the cycle's step, the time advanced, one more miss),
// and combines (imm_combine). Here also: the time arithmetic, the gate statistics of a plot
// against a track, the likelihood the model probabilities are revised by, and the height window.
// Every step reads the cycle's filter (tracks/filter_context.h).
#ifndef VELMORA_TRACKS_TRACK_MAINTENANCE_H
#define VELMORA_TRACKS_TRACK_MAINTENANCE_H

#include <Eigen/LU>
#include <cstdint>

#include "estimation/ekf.h"
#include "estimation/imm.h"
#include "estimation/types.h"
#include "processor/host_clock.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"
#include "processor/track_record.h"
#include "tracks/filter_context.h"

namespace velmora {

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

// The step's model matrices for a track: the cycle's noise schedule at speed [m/s] (the track's
// horizontal speed before mixing), oriented by the combined velocity, over dt [s].
void build_track_matrices(const TrackRecord& track,
                          double speed,
                          double dt,
                          const FilterContext& filter,
                          ModelMatrices& matrices);

// Every model's prediction to one plot and the innovation there, kept as the gate formed them so
// that a test of the update that would follow (the speed bound's) corrects these instead of
// predicting the models again. radial_velocity says which array holds them.
struct PlotPredictions {
  bool radial_velocity = false;
  ModelPrediction<3> with_radial_velocity[max_model_count];
  ModelPrediction<2> range_azimuth[max_model_count];
};

// The three model statistics g of a plot against a track, with the step's matrices m already
// built for the plot's time (build_track_matrices). The measurement model says with or without
// radial velocity, slant or ground range, and gives the noise. Each model's prediction is left in
// predictions.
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

// What the likelihood a plot's model probabilities are revised by reads of each model's innovation
// covariance S_j: its range-azimuth block, or, with the consistent likelihood, the determinant of
// the whole S_j (all M components). The one place the choice between the two is made.
struct ModelLikelihoods {
  explicit ModelLikelihoods(const MeasurementModel& measurement)
      : consistent(measurement.consistent_likelihood) {}
  // Model j's entry from its whole innovation covariance.
  template <int M>
  void set(int j, const measurement_covariance_t<M>& S) {
    if (consistent) {
      det_S[j] = S.determinant();
    } else {
      S2[j] = S.template topLeftCorner<2, 2>();
    }
  }
  // Where model_update writes model j's entry: its block, and its determinant only where read.
  range_azimuth_block& block(int j) { return S2[j]; }
  double* determinant(int j) { return consistent ? &det_S[j] : nullptr; }
  // The updated probabilities of mixed probabilities mu with the pair's statistics g.
  void revise(const double mu[max_model_count],
              const double g[max_model_count],
              const model_transition_matrix& transition,
              double updated[max_model_count]) const;

  bool consistent;
  range_azimuth_block S2[max_model_count];
  double det_S[max_model_count];
};

// The model half of an assigned plot: each model's stored (mixed) estimate is updated with the
// plot using that model's F and Q, then the model probabilities are revised from the pair's gate
// statistics g and the updates' innovations, and finally the updated estimates are stored. Every
// model starts from the estimates as they were on entry. An update that would leave any model's
// estimate unsound (estimate_sound) is refused: false, and the track is left as it was.
bool update_models(TrackRecord& track,
                   const ModelMatrices& matrices,
                   const PlotRecord& plot,
                   const double g[max_model_count],
                   const FilterContext& filter);

// The model half of coasting: each model's estimate is predicted over the step of the matrices.
// The model probabilities stay as they are: without a plot there is no evidence for a switch.
// A prediction that would leave any model's estimate unsound is refused: false, track unchanged.
bool predict_models(TrackRecord& track, const ModelMatrices& matrices);

// A plot applied to a mixed track, dt [s] after the track's time, with its gate statistics g: the
// models of the set updated under the cycle's noise (update_models), the plot echoed (echo_plot,
// angles as the cycle converts them) and the height smoothed (smooth_height). The miss count and
// the updated flag are the caller's: the search cycle counts a plot it cannot use as the cycle's
// plot too. Returns false, with the track as it was, where the update was refused (update_models).
bool apply_plot(TrackRecord& track,
                const PlotRecord& plot,
                const double g[max_model_count],
                double dt,
                const FilterContext& filter);

// A track that took a plot this cycle: no misses, updated.
void mark_updated(TrackRecord& track);

// Coasting over step_s [s] without a plot: the set's models predicted under the cycle's noise,
// the time advanced by the step on the host's clock, one more miss (saturating), not updated.
// Where the prediction is refused (predict_models) the estimate and its time stay as they were,
// the miss is still counted, and false is returned.
bool coast_track(TrackRecord& track, double step_s, const FilterContext& filter);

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
