// The settings each stage reads, derived once per batch from the tracking profile in force.
//
// The raw VelmoraProfile stops at the processor: Data_Process takes its snapshot at every
// data_preprocess and builds these records from it (stage_settings), and each stage gets only its
// own record. Each record holds the values in the form the stage compares them (limits already
// squared where the stage compares squares, flags as bools, the noise as variances), so no stage
// repeats a conversion and a new profile field is added to one record and to stage_settings.
#ifndef VELMORA_PROCESSOR_STAGE_SETTINGS_H
#define VELMORA_PROCESSOR_STAGE_SETTINGS_H

#include <cstdint>
#include <limits>

#include "estimation/imm.h"
#include "estimation/measurement_noise.h"
#include "interface/velmora_profile.h"
#include "plots/duplicate_suppression.h"
#include "processor/conversions.h"
#include "processor/plot_record.h"

namespace velmora {

// What every filter, gate and initial estimate reads of the measurement.
struct MeasurementModel {
  // The radar measures radial velocity: measurements have three components (range, azimuth,
  // radial velocity), otherwise two.
  bool radial_velocity = true;
  // The range compared with the track's horizontal range is the ground range from the plot's
  // height (ground_range_of), otherwise the slant range as it is.
  bool ground_range = false;
  // The IMM weighs its models by the Gaussian of the whole measurement (all its components'
  // innovation covariance), otherwise by the range-azimuth block's normaliser.
  bool consistent_likelihood = false;
  MeasurementNoise noise;
};

// The range of a plot as the measurement model compares it (ground or slant), and the horizontal
// position (x, y) [m] at that range and the plot's azimuth: the one position every gate, grid and
// initial estimate forms from a plot.
inline double measured_range(const PlotRecord& plot, const MeasurementModel& measurement) {
  return measured_range(plot.range, plot.height, measurement.ground_range);
}
inline void plot_position(const PlotRecord& plot,
                          const MeasurementModel& measurement,
                          double& x,
                          double& y) {
  xy_from_polar(measured_range(plot, measurement), plot.azimuth, x, y);
}

// The turn limit of chain extension with the cosines that decide most turns without an acos: a
// cosine ratio above surely_within turns by less than the limit, one below surely_beyond by more,
// both a clear margin away from it; between them the exact angle decides.
struct TurnLimit {
  double limit_deg = 0;      // a chain may turn by less than this [deg]
  double surely_within = 2;  // above any ratio: no shortcut
  double surely_beyond = -2;
};

// What the host's targets can do, as every track is held to it. A plot that would take a track
// beyond either limit does not associate with it (tracks/target_limits.h).
struct TargetLimits {
  // The fastest target [m/s]: max_speed_mps when positive, otherwise init_speed_multiple times
  // the host's RadarPara::init_speed_max when that is positive; neither: no bound.
  double max_speed_mps = 0;
  double init_speed_multiple = 0;
  double max_step_s = 0;  // the longest prediction [s]; 0: no bound
};

// The search cycle: gate, assignment, update and coasting.
struct SearchSettings {
  MeasurementModel measurement;
  std::int64_t clock_period_ms = 0;  // 0: no wrap
  bool motion_test = true;
  double elevation_limit_deg = 0;  // 0: no elevation test
  double gate_limit = 0;           // on the model statistic g
  double gate_limit_squared = 0;   // a model admits a plot when g * g < this
  model_transition_matrix transition = modelTransition();  // the IMM's Markov matrix
  TargetLimits limits;
  // The assignment of least total cost (a pair costs its statistic, a track or plot left alone
  // gate_limit), otherwise greedy by the smallest statistic.
  bool optimal_assignment = false;
  MotionModels models;  // the IMM's model set
};

// The tracking-beam dwell.
struct BeamSettings {
  MeasurementModel measurement;
  std::int64_t clock_period_ms = 0;
  double gate_limit_squared = 0;  // a model admits a plot when g * g < this
  model_transition_matrix transition = modelTransition();  // the IMM's Markov matrix
  TargetLimits limits;
  MotionModels models;  // the IMM's model set
};

// A chain bound that never binds.
constexpr int no_chain_bound = std::numeric_limits<int>::max();

// Track initiation.
struct InitiationSettings {
  MeasurementModel measurement;
  std::int64_t clock_period_ms = 0;
  double gate_limit = 0;          // on the chain statistic g
  double gate_limit_squared = 0;  // a plot may lengthen a chain when g * g <= this
  TurnLimit turn_limit;
  // The most candidate chains: the host's own bound, or the library's budget where the profile
  // leaves it to the library (its 0); no_chain_bound only in a record not built from a profile.
  int chain_bound = no_chain_bound;
  // The turn limit and the radial-velocity sign tests allow for the measurement noise
  // (initiation/chain_growth.cpp); otherwise they take the plots as exact.
  bool noise_aware = false;
  // The seed's speed window too (only with noise_aware).
  bool noise_aware_window = false;
  // A confirmed chain starts its track from the fit of all its plots (initiation/chain_fit.h),
  // otherwise from the three-point estimate of its last three.
  bool whole_chain_start = false;
  // p in (0, 1): a chain confirms only when its fit's statistic lies below the chi-square
  // p-quantile; 0: no fit test.
  double fit_probability = 0;
  MotionModels models;  // the IMM's model set, whose acceleration a fitted start takes
};

// Track deletion after misses in a row.
struct PruneSettings {
  int search_miss_limit = 0;
  int beam_miss_limit = 0;
};

struct StageSettings {
  MergeGates merge;  // plot merging, search batches and beam dwells alike
  SearchSettings search;
  BeamSettings beam;
  InitiationSettings initiation;
  PruneSettings prune;
};

// The variances of the profile's sigmas, and its radial-velocity inflation.
MeasurementNoise measurement_noise_of(const VelmoraProfile& profile);

// The fastest target and the longest prediction of a valid profile.
TargetLimits target_limits_of(const VelmoraProfile& profile);
// The model set's row and the noises the profile names for it (each 0: the row's).
MotionModels motion_models_of(const VelmoraProfile& profile);

// The turn limit with its shortcut cosines.
TurnLimit turn_limit_of(double limit_deg);

// Every stage's settings from a valid profile.
StageSettings stage_settings(const VelmoraProfile& profile);

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_STAGE_SETTINGS_H
