// The tracking profile's fields as one table: for each field of VelmoraProfile, in record order,
// its type, its default, the rule a valid value obeys, the radar profile's value or rule, its
// unit and a line of documentation.
//
// default_profile() and the validation (profile_invalid_field) are read off this table, the
// unit test derives every field's boundary values from it, and velmora_profile_tables prints the
// field tables of README.md and interface/velmora_profile.h from it. A new field is one entry
// here (after its member in the record and VELMORA_PROFILE_FIELDS) and the stage setting that
// reads it.
#ifndef VELMORA_PROCESSOR_PROFILE_FIELDS_H
#define VELMORA_PROCESSOR_PROFILE_FIELDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <type_traits>

#include "beam/beam_tracker.h"
#include "estimation/imm.h"
#include "estimation/measurement_noise.h"
#include "initiation/track_initiator.h"
#include "interface/velmora_profile.h"
#include "plots/duplicate_suppression.h"
#include "processor/track_pruner.h"
#include "search/search_gate.h"

namespace velmora {

// The named values of the enumerated fields.
enum class InitiationNoiseAware : std::int32_t {
  exact = 0,          // every initiation test takes the plots as exact
  all = 1,            // every test allows for the measurement noise
  turn_and_sign = 2,  // the turn limit and the sign tests allow for it, the speed window exact
};
enum class TrackStart : std::int32_t {
  three_point = 0,  // position, velocity and acceleration from the chain's last three plots
  whole_chain = 1,  // the weighted least-squares fit of every plot of the chain
};
// imm_model_set names a row of model_sets (estimation/model_set.h), by the row's name; whether
// the set takes its noises from fields 31-33 is the row's (model_set_takes_noises).

// ---- Bounds: the reason of each is beside its constant in interface/velmora_profile.h.
constexpr double max_range_sigma_m = VELMORA_MAX_RANGE_SIGMA_M;
constexpr double max_azimuth_sigma_rad = VELMORA_MAX_AZIMUTH_SIGMA_RAD;
constexpr double max_radial_velocity_sigma_mps = VELMORA_MAX_RADIAL_VELOCITY_SIGMA_MPS;
constexpr double max_white_acceleration_intensity = VELMORA_MAX_WHITE_ACCELERATION_INTENSITY;
constexpr double max_white_jerk_intensity = VELMORA_MAX_WHITE_JERK_INTENSITY;
constexpr double max_singer_intensity = VELMORA_MAX_SINGER_INTENSITY;
constexpr double min_clock_step_s = VELMORA_MIN_CLOCK_STEP_S;
// A clock period beyond 2^40 ms (35 years) is no clock a radar host keeps; the bound keeps every
// period well inside the exact range of a double.
constexpr std::int64_t max_clock_period_ms = std::int64_t{1} << 40;

// ---- The table.

enum class FieldType { u32, i32, i64, f64 };

template <typename T>
constexpr FieldType field_type_of() {
  static_assert(std::is_same<T, std::uint32_t>::value || std::is_same<T, std::int32_t>::value ||
                    std::is_same<T, std::int64_t>::value || std::is_same<T, double>::value,
                "a profile field is uint32_t, int32_t, int64_t or double");
  return std::is_same<T, std::uint32_t>::value  ? FieldType::u32
         : std::is_same<T, std::int32_t>::value ? FieldType::i32
         : std::is_same<T, std::int64_t>::value ? FieldType::i64
                                                : FieldType::f64;
}

// What a valid value of a field is.
enum class Validity {
  record_size,   // this version's sizeof (an earlier size is widened before validation)
  flag,          // 0 or 1
  positive,      // finite, above 0 and at most `high`
  non_negative,  // finite, 0 or above and at most `high`
  int_range,     // an integer from `low` to `high`
  enumeration,   // one of the named values 0, 1, ...
  probability,   // 0 (off), or above 0 and below 1
  finite,        // any finite value
  zero,          // reserved: 0
  model_noise,   // 0 unless the model set takes noises (field 29); then non_negative
  clock_period,  // 0, or an int_range whose low end is twice the longest step (see above)
};

struct FieldRule {
  Validity kind;
  double low = 0;
  double high = std::numeric_limits<double>::infinity();
  const char* const* names = nullptr;  // enumeration: the values' names, in order
  int name_count = 0;
};

constexpr FieldRule record_size() { return {Validity::record_size}; }
constexpr FieldRule flag() { return {Validity::flag}; }
constexpr FieldRule positive(double high = std::numeric_limits<double>::infinity()) {
  return {Validity::positive, 0, high};
}
constexpr FieldRule non_negative() { return {Validity::non_negative}; }
constexpr FieldRule int_range(double low, double high) { return {Validity::int_range, low, high}; }
template <int N>
constexpr FieldRule enumeration(const char* const (&names)[N]) {
  return {Validity::enumeration, 0, N - 1, names, N};
}
template <std::size_t N>
constexpr FieldRule enumeration(const std::array<const char*, N>& names) {
  return {Validity::enumeration, 0, N - 1, names.data(), static_cast<int>(N)};
}
constexpr FieldRule probability() { return {Validity::probability, 0, 1}; }
constexpr FieldRule finite() { return {Validity::finite}; }
constexpr FieldRule zero() { return {Validity::zero}; }
constexpr FieldRule model_noise(double high) { return {Validity::model_noise, 0, high}; }
constexpr FieldRule clock_period() {
  return {Validity::clock_period, 0, static_cast<double>(max_clock_period_ms)};
}

struct ProfileField {
  const char* name;
  std::size_t offset;
  FieldType type;
  double default_value;
  FieldRule rule;
  const char* unit;
  const char* radar;  // the radar profile's value, or its rule (velmora_profile_for_radar)
  const char* doc;    // one line: what the field changes
};

constexpr const char* initiation_noise_aware_names[] = {"exact", "all", "turn_and_sign"};
constexpr const char* track_start_names[] = {"three_point", "whole_chain"};

#define VELMORA_FIELD(name) \
#name, offsetof(VelmoraProfile, name), field_type_of < decltype(VelmoraProfile::name)>()

// clang-format off
constexpr ProfileField profile_fields[] = {
  {VELMORA_FIELD(size), sizeof(VelmoraProfile), record_size(), "bytes", "the same",
   "the record's size as the caller knows it: an earlier host's 128- or 136-byte record is "
   "accepted, the fields it lacks at their defaults, and every function that fills a record "
   "writes no further than a known earlier size it names"},
  {VELMORA_FIELD(radial_velocity_measured), 1, flag(), "0 / 1",
   "0 when the radial-velocity sigma is negative",
   "0: every filter, gate and initiation test uses range and azimuth only; nothing is folded, "
   "the sign test of initiation is skipped"},
  {VELMORA_FIELD(range_sigma_m), default_range_sigma_m, positive(max_range_sigma_m), "m",
   "sqrt(given² + (2000 m × azimuth sigma)²)",
   "measurement noise of every update and gate, and of the covariance that starts a track"},
  {VELMORA_FIELD(azimuth_sigma_rad), default_azimuth_sigma_rad, positive(max_azimuth_sigma_rad),
   "rad", "given", "as above"},
  {VELMORA_FIELD(radial_velocity_sigma_mps), default_radial_velocity_sigma_mps,
   positive(max_radial_velocity_sigma_mps), "m/s", "given (default without Doppler)", "as above"},
  {VELMORA_FIELD(radial_velocity_inflation), 0, non_negative(), "", "1",
   "k > 0: the radial velocity's variance grows by k times that of the track's predicted radial "
   "velocity, so a young track learns its velocity from positions first"},
  {VELMORA_FIELD(ground_range_from_height), 0, flag(), "0 / 1", "1",
   "1: the plot's ground range sqrt(range² − height²) instead of its slant range"},
  {VELMORA_FIELD(motion_test), 1, flag(), "0 / 1", "0",
   "the search gate's table of how far a plot may lie from the track (300 m, 3 times the "
   "distance moved, 1200 m); 0: the model statistic alone"},
  {VELMORA_FIELD(search_gate_limit), default_model_gate_limit, positive(), "g",
   "11.34 (9.21 without Doppler)", "a plot passes a search-cycle model when g < limit"},
  {VELMORA_FIELD(beam_gate_limit), default_beam_gate_limit, positive(), "g", "as 9",
   "the same in a tracking-beam dwell"},
  {VELMORA_FIELD(elevation_limit_deg), default_elevation_limit_deg, non_negative(), "deg", "5",
   "the search gate's elevation test; 0 switches it off"},
  {VELMORA_FIELD(initiation_gate_limit), default_initiation_gate_limit, positive(), "g",
   "11.34 (9.21 without Doppler)", "a plot may lengthen a candidate chain when g ≤ limit"},
  {VELMORA_FIELD(initiation_turn_limit_deg), default_turn_limit_deg, positive(180.0), "deg", "60",
   "a chain may turn by less than this between two steps"},
  {VELMORA_FIELD(merge_range_gate_m), default_merge_range_gate_m, non_negative(), "m", "80",
   "two plots closer than all three merge gates are one echo"},
  {VELMORA_FIELD(merge_azimuth_gate_deg), default_merge_azimuth_gate_deg, non_negative(), "deg",
   "6, or 5 azimuth sigmas when less", "as above"},
  {VELMORA_FIELD(merge_radial_velocity_gate_mps), default_merge_radial_velocity_gate_mps,
   non_negative(), "m/s", "2", "as above (ignored without Doppler)"},
  {VELMORA_FIELD(search_miss_limit), default_search_miss_limit, int_range(1, INT32_MAX), "cycles",
   "4", "a search track is deleted after this many cycles in a row without a plot"},
  {VELMORA_FIELD(beam_miss_limit), default_beam_miss_limit, int_range(1, INT32_MAX), "dwells", "5",
   "the same for a beam-served track and its dwells"},
  {VELMORA_FIELD(clock_period_ms), 0, clock_period(), "ms", "0",
   "P > 0: the host clock wraps every P ms and every time step is the shortest difference "
   "modulo P; P must exceed twice the longest step, field 25 or at least 60 s"},
  {VELMORA_FIELD(max_candidate_chains), 0, int_range(0, INT32_MAX), "chains", "0",
   "N > 0: at most N candidate chains; 0: the library's budget, 12,000 (see Reliability)"},
  {VELMORA_FIELD(imm_consistent_likelihood), 0, flag(), "0 / 1", "0",
   "1: each manoeuvre model weighs the plot by the Gaussian of the whole measurement, N(0, S_j) "
   "with the same innovation covariance its statistic uses; 0: the range-azimuth block's "
   "normaliser with the whole statistic"},
  {VELMORA_FIELD(track_start), 0, enumeration(track_start_names), "", "1 (whole_chain)",
   "three_point: the start from the chain's last plots; whole_chain: a weighted least-squares "
   "fit of position and velocity to every plot of the chain (range, azimuth and the folded "
   "radial velocity), zero acceleration with each model's own acceleration variance, the fit's "
   "covariance; the new track's row holds the fit at each plot's time"},
  {VELMORA_FIELD(imm_stay_probability), 0, probability(), "", "0",
   "p in (0, 1): every model stays with p and switches to each other with (1 − p) / 2; 0: the "
   "fixed matrix (0.8, 0.4, 0.8 on the diagonal), which keeps a tenth of the weight on the "
   "manoeuvre model in straight flight"},
  {VELMORA_FIELD(max_target_speed_mps), 0, finite(), "m/s", "−1: the host's `init_speed_max`",
   "v > 0: the fastest target, v m/s; v < 0: −v times `RadarPara::init_speed_max`; a plot whose "
   "update would make a track faster does not associate with it (search cycle and dwell), and "
   "an estimate that still leaves the bound (a coast, a model mix) is scaled down to it on its "
   "course; 0: no bound (see Reliability)"},
  {VELMORA_FIELD(max_prediction_step_s), 0, non_negative(), "s", "60",
   "T > 0: a plot more than T s from a track's time, later or earlier, does not associate with "
   "it; the track coasts and ends by its miss limit (a clock that jumps); 0: no bound"},
  {VELMORA_FIELD(initiation_noise_aware), 0, enumeration(initiation_noise_aware_names), "",
   "2 (turn_and_sign; 0 without Doppler)",
   "all: initiation allows for the measurement noise: the seed's speed window widened by 3 sigma "
   "of the displacement's noise along it, the turn limit only between steps longer than 3 sigma "
   "of their noise across them, the radial-velocity sign tests only where the blind speed is at "
   "least twice `init_speed_max`, and then only for radial velocities beyond 3 sigma of 0. "
   "turn_and_sign: the turn limit and the sign tests so, the speed window exact (the widened "
   "window also pairs more clutter)"},
  {VELMORA_FIELD(assignment_optimal), 0, flag(), "0 / 1", "0",
   "1: the search cycle's plots go to tracks by the assignment of least total cost (a pair costs "
   "its g, a track or plot left alone costs `search_gate_limit`); 0: greedy, the smallest g "
   "first"},
  {VELMORA_FIELD(confirmation_fit_probability), 0, probability(), "", "0.999",
   "p in (0, 1): a chain confirms only when its whole-chain fit's weighted sum of squared "
   "residuals lies below the chi-square p-quantile for (measurements − 4) degrees of freedom; "
   "one that fails is dropped; 0: no test"},
  {VELMORA_FIELD(imm_model_set), 0, enumeration(model_set_names), "", "0",
   "the IMM's three motion models: singer, three Singer models with `RadarPara`'s intensities; "
   "accelerating, quiet nearly constant velocity, gently accelerating along the heading (white "
   "jerk, the acceleration persists; across the heading as quiet as the first) and the Singer "
   "manoeuvre model, so a gentle speed change is followed without lag"},
  {VELMORA_FIELD(reserved_model_set), 0, zero(), "", "0", "must be 0"},
  {VELMORA_FIELD(imm_model_noise_1), 0, model_noise(max_white_acceleration_intensity), "m²/s³",
   "0", "set 1's quiet model: white-acceleration intensity; 0: 0.1 (must be 0 with set 0)"},
  {VELMORA_FIELD(imm_model_noise_2), 0, model_noise(max_white_jerk_intensity), "m²/s⁵", "0",
   "set 1's accelerating model: white-jerk intensity along the heading; 0: 0.01 (must be 0 with "
   "set 0)"},
  {VELMORA_FIELD(imm_model_noise_3), 0, model_noise(max_singer_intensity), "m²/s⁵", "0",
   "set 1's manoeuvre model: Singer intensity 2 · 0.2/s · σ_a²; 0: `RadarPara`'s model-3 "
   "schedule (must be 0 with set 0)"},
};
// clang-format on

#undef VELMORA_FIELD

constexpr int profile_field_count = static_cast<int>(std::size(profile_fields));

// The 1-based number of the field of this name (its position in the record), 0 for none.
int profile_field_number(const char* name);

// A field's value, read from or written into a record: integers exactly, doubles as they are.
struct FieldValue {
  bool integer = false;
  std::int64_t i = 0;
  double d = 0;
};
FieldValue read_field(const VelmoraProfile& profile, const ProfileField& field);
void write_field(VelmoraProfile& profile, const ProfileField& field, double value);

// Whether the value of `field` in `profile` is valid (a model noise or the clock period also
// reads the fields its rule names).
bool field_valid(const VelmoraProfile& profile, const ProfileField& field);

}  // namespace velmora

#endif  // VELMORA_PROCESSOR_PROFILE_FIELDS_H
