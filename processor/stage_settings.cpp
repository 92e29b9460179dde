#include "processor/stage_settings.h"

#include <cmath>

#include "interface/velmora.h"
#include "processor/conversions.h"
#include "processor/profile.h"
#include "processor/profile_fields.h"

namespace velmora {

namespace {

// The candidate chains initiation keeps unless the host names its own bound: five for every plot
// one antenna turn can deliver. Ordinary traffic stays below it: two hundred aircraft in clutter
// make a few hundred chains, and 500 tracks among the most plots a turn can bring (2400, spread
// over the coverage) some 10,400 at the peak, each plot starting a seed that lives two cycles and
// lengthening the few chains near it; there the budget never changes a chain. In a patch where
// every plot passes every chain's gate the chains would otherwise fork into one per plot each
// cycle, and the cycle's work and memory grow without bound. A chain holds up to ten records of
// some 800 bytes (most of it the host's passthrough), and a cycle briefly holds a forked chain
// beside its source, so the budget keeps the chains under some 200 MB at the worst and a cycle's
// work to this many chains against at most one turn's plots.
constexpr int library_chain_budget = 5 * VelmoraLimits::max_waiting_reports;

}  // namespace

namespace {

// How far from the limit the shortcut cosines lie [deg]: far beyond the rounding of the cosine
// ratio and of acos, so the shortcut never decides otherwise than the exact angle would.
constexpr double turn_shortcut_margin_deg = 6.0;

}  // namespace

MeasurementNoise measurement_noise_of(const VelmoraProfile& profile) {
  return {profile.range_sigma_m * profile.range_sigma_m,
          profile.azimuth_sigma_rad * profile.azimuth_sigma_rad,
          profile.radial_velocity_sigma_mps * profile.radial_velocity_sigma_mps,
          profile.radial_velocity_inflation};
}

TargetLimits target_limits_of(const VelmoraProfile& profile) {
  TargetLimits limits;
  // A negative speed names a multiple of the host's init_speed_max (validation keeps it finite).
  if (profile.max_target_speed_mps > 0) limits.max_speed_mps = profile.max_target_speed_mps;
  if (profile.max_target_speed_mps < 0) limits.init_speed_multiple = -profile.max_target_speed_mps;
  limits.max_step_s = profile.max_prediction_step_s;
  return limits;
}

MotionModels motion_models_of(const VelmoraProfile& profile) {
  const double noise[profile_model_noises] = {profile.imm_model_noise_1, profile.imm_model_noise_2,
                                              profile.imm_model_noise_3};
  return motion_models(profile.imm_model_set, noise);
}

TurnLimit turn_limit_of(double limit_deg) {
  TurnLimit turn;
  turn.limit_deg = limit_deg;
  // acos is costly and most clutter pairs turn far more or far less than the limit. A turn
  // within the limit less the margin surely passes; one beyond the limit plus the margin surely
  // fails. Near 0 or 180 degrees there is no room for a bracket on that side.
  if (limit_deg > turn_shortcut_margin_deg) {
    turn.surely_within = std::cos(rad_from_deg(limit_deg - turn_shortcut_margin_deg));
  }
  if (limit_deg + turn_shortcut_margin_deg < 180.0) {
    turn.surely_beyond = std::cos(rad_from_deg(limit_deg + turn_shortcut_margin_deg));
  }
  return turn;
}

StageSettings stage_settings(const VelmoraProfile& profile) {
  MeasurementModel measurement;
  measurement.radial_velocity = profile.radial_velocity_measured == 1;
  measurement.ground_range = profile.ground_range_from_height == 1;
  measurement.noise = measurement_noise_of(profile);
  measurement.consistent_likelihood = profile.imm_consistent_likelihood == 1;
  const MotionModels models = motion_models_of(profile);
  const model_transition_matrix transition =
      model_transition_of(profile.imm_stay_probability, models);
  const std::int64_t clock = profile.clock_period_ms;
  const TargetLimits limits = target_limits_of(profile);

  StageSettings s;
  // Range and radial velocity are compared in single precision, the azimuth in radians.
  s.merge.range = to_single(profile.merge_range_gate_m);
  s.merge.azimuth = rad_from_deg(profile.merge_azimuth_gate_deg);
  s.merge.radial_velocity = to_single(profile.merge_radial_velocity_gate_mps);
  s.merge.compare_radial_velocity = measurement.radial_velocity;

  s.search.measurement = measurement;
  s.search.clock_period_ms = clock;
  s.search.motion_test = profile.motion_test == 1;
  s.search.elevation_limit_deg = profile.elevation_limit_deg;
  s.search.gate_limit = profile.search_gate_limit;
  s.search.gate_limit_squared = profile.search_gate_limit * profile.search_gate_limit;
  s.search.transition = transition;
  s.search.limits = limits;
  s.search.optimal_assignment = profile.assignment_optimal == 1;
  s.search.models = models;

  s.beam.measurement = measurement;
  s.beam.clock_period_ms = clock;
  s.beam.gate_limit_squared = profile.beam_gate_limit * profile.beam_gate_limit;
  s.beam.transition = transition;
  s.beam.limits = limits;
  s.beam.models = models;

  s.initiation.measurement = measurement;
  s.initiation.clock_period_ms = clock;
  s.initiation.gate_limit = profile.initiation_gate_limit;
  s.initiation.gate_limit_squared = profile.initiation_gate_limit * profile.initiation_gate_limit;
  s.initiation.turn_limit = turn_limit_of(profile.initiation_turn_limit_deg);
  // Validation keeps the bound in the int range.
  s.initiation.chain_bound = profile.max_candidate_chains == 0
                                 ? library_chain_budget
                                 : static_cast<int>(profile.max_candidate_chains);
  const auto noise_aware = static_cast<InitiationNoiseAware>(profile.initiation_noise_aware);
  s.initiation.noise_aware = noise_aware != InitiationNoiseAware::exact;
  s.initiation.noise_aware_window = noise_aware == InitiationNoiseAware::all;
  s.initiation.whole_chain_start =
      static_cast<TrackStart>(profile.track_start) == TrackStart::whole_chain;
  s.initiation.fit_probability = profile.confirmation_fit_probability;
  s.initiation.models = models;

  s.prune.search_miss_limit = profile.search_miss_limit;
  s.prune.beam_miss_limit = profile.beam_miss_limit;
  return s;
}

}  // namespace velmora
