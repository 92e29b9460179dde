#include "processor/profile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

#include "processor/conversions.h"
#include "processor/profile_fields.h"

namespace velmora {

namespace {

// Chi-square quantiles of the normalised innovation: 99 % for 2 and 3 degrees of freedom (a
// measurement of range and azimuth, with or without radial velocity).
constexpr double chi2_99_2dof = 9.21;
constexpr double chi2_99_3dof = 11.34;

// The radar profile's fit test at confirmation: a chain confirms when its fit's statistic lies
// below the 99.9 % point of its chi-square law.
constexpr double confirmation_fit_probability_radar = 0.999;

// Ground range from the plot's height carries the height's error into range: with the plot's
// height h = R sin(e), the ground range R cos(e) moves by -h de for an elevation error de, at any
// range. The radar profile knows neither the elevation accuracy nor each plot's height, so it
// takes the elevation measured as well as the azimuth and a height of 2 km, where most of the
// aircraft a surveillance radar tracks fly or pass on their way up and down. With the range sigma
// alone (10 m against 2 km x 0.02 rad = 40 m) the filter was over-confident in range: correct
// plots failed the gate and tracks broke, most near the radar and in dense scenes.
constexpr double ground_range_reference_height_m = 2000.0;

// The radar profile's fastest target: the host's own init_speed_max (a negative value names a
// multiple of it). The host already states there the fastest target it starts, with the margin
// that pairing two noisy plots needs; a fixed speed would be wrong for either a civil or a
// military host, and the bound follows a host that changes its parameters.
constexpr double radar_fastest_target = -1.0;

// The radar profile's longest prediction [s]: a coast moves a track's time on by a turn, so a
// track's next plot lies about one turn from its time; 60 s is five turns of a 12 s en-route
// antenna (the default four misses and the turn of the next plot) and fifteen of a 4 s approach
// antenna, and refuses only plots of a clock that jumped.
constexpr double radar_longest_prediction_s = 60.0;

bool finite_positive(double v) { return std::isfinite(v) && v > 0; }

VelmoraProfile& stored_profile() {
  static VelmoraProfile profile = default_profile();
  return profile;
}

}  // namespace

VelmoraProfile default_profile() {
  VelmoraProfile p{};
  for (const ProfileField& field : profile_fields) write_field(p, field, field.default_value);
  return p;
}

namespace {

// sqrt(a^2 + b^2) of two positive accuracies. sqrt, not hypot: sqrt is exactly rounded on every
// platform, so 32- and 64-bit hosts get the same record. Squares beyond the double range (an
// accuracy above 1e154, or a height error that overflowed) or below it (under 1e-154) take the
// root scaled by the larger term, and at worst the largest double: a valid accuracy never
// becomes an invalid one.
double root_sum_of_squares(double a, double b) {
  const double c = std::sqrt(a * a + b * b);
  const double m = std::max(a, b);
  // Below m only when the squares underflowed (accuracies under 1e-154).
  if (std::isfinite(c) && c >= m) return c;
  const double scaled = m * std::sqrt((a / m) * (a / m) + (b / m) * (b / m));
  return std::isfinite(scaled) ? scaled : std::numeric_limits<double>::max();
}

}  // namespace

VelmoraProfile radar_profile(double range_sigma_m,
                             double azimuth_sigma_rad,
                             double radial_velocity_sigma_mps) {
  VelmoraProfile p = default_profile();
  const bool doppler = !(radial_velocity_sigma_mps < 0);
  p.radial_velocity_measured = doppler ? 1 : 0;
  p.range_sigma_m = range_sigma_m;
  p.azimuth_sigma_rad = azimuth_sigma_rad;
  // Only valid sigmas are combined: a bad one stays in the record for velmora_set_profile to
  // refuse, naming its own field.
  if (finite_positive(range_sigma_m) && finite_positive(azimuth_sigma_rad) &&
      azimuth_sigma_rad <= max_azimuth_sigma_rad) {
    const double height_error_m = ground_range_reference_height_m * azimuth_sigma_rad;
    p.range_sigma_m = root_sum_of_squares(range_sigma_m, height_error_m);
  }
  if (doppler) p.radial_velocity_sigma_mps = radial_velocity_sigma_mps;
  p.radial_velocity_inflation = 1.0;
  p.ground_range_from_height = 1;
  p.motion_test = 0;
  p.search_gate_limit = doppler ? chi2_99_3dof : chi2_99_2dof;
  p.beam_gate_limit = p.search_gate_limit;
  // Initiation's gate at the 99 % point too. A clutter plot that lengthens a chain can become a
  // false track: measured before the fit test at confirmation (below) existed, a gate at range and
  // azimuth's 99 % point (9.21, with Doppler a 97 % gate) halved the dense scene's false tracks.
  // With the fit test the 3-component point made none there over eight seeds and started no more
  // tracks in a simulated day of 200 aircraft in clutter, while the Doppler scenes confirmed their
  // targets up to half a scan sooner (one crossing target at 14 s instead of 28 s).
  p.initiation_gate_limit = doppler ? chi2_99_3dof : chi2_99_2dof;
  // Two reports of one echo lie within a few azimuth sigmas of each other; a gate of 6 degrees
  // would merge distinct aircraft seen by a narrow beam.
  const double five_sigma_deg = deg_from_rad(5 * azimuth_sigma_rad);
  if (five_sigma_deg < p.merge_azimuth_gate_deg) p.merge_azimuth_gate_deg = five_sigma_deg;
  // A new track starts from the fit of its whole chain, and a chain confirms only if one straight
  // flight explains it at the 99.9 % point. Over the simulated scenes the fit lowered every
  // scene's GOSPA and its velocity error most; the test removed every false track of the dense
  // clutter scene, where 0.99 also delayed the manoeuvring fighter by a scan and 0.9999 let two
  // false tracks through.
  p.track_start = static_cast<std::int32_t>(TrackStart::whole_chain);
  p.confirmation_fit_probability = confirmation_fit_probability_radar;
  // With Doppler, initiation's turn limit and radial-velocity sign tests allow for the noise and
  // its speed window stays exact. Over seeds 1-8 of the simulated scenes the two tests confirmed
  // targets 1.6 to 6 scans sooner (a folded radial velocity near half the blind speed flips its
  // sign from scan to scan, and the exact sign test broke the chain each time) and lowered every
  // Doppler scene's GOSPA, with no false track in the dense scene. The widened window (field 26
  // at 1) added nothing there, but let 3 clutter chains through in eight runs of the dense scene
  // and started a tenth more tracks in a simulated day of 200 aircraft in clutter. Without
  // Doppler there is no sign test, and the turn limit's part alone changed nothing on the
  // simulated secondary radar or on a recorded hour's airborne aircraft, while it gave the
  // airport's surface targets more, shorter tracks: the tests stay exact there. (On that hour
  // the widened window kept 0.993 of the plots on their aircraft's track against 0.973: it pairs
  // the surface targets, slower than init_speed_min.)
  p.initiation_noise_aware = static_cast<std::int32_t>(doppler ? InitiationNoiseAware::turn_and_sign
                                                               : InitiationNoiseAware::exact);
  // The IMM's likelihood stays the range-azimuth normaliser's (field 21 at 0). The consistent
  // Gaussian of the whole measurement lowered GOSPA in every scene with Doppler and the crossing's
  // id switches (39 -> 28 over eight seeds), but not the manoeuvring fighter's (1.40 -> 1.55 of
  // the reference, id switches 1 -> 6): its wide models lose weight before a hard turn. Without
  // Doppler it changes nothing.
  // The assignment stays greedy: the one of least total cost made a fifth fewer id switches in
  // the dense scene and a few fewer at a crossing, but kept fewer of the recorded hour's plots on
  // their aircraft's track (0.991 against 0.993).
  // The Markov matrix and the model set stay the defaults'. A staying probability of 0.95 with
  // the accelerating set made every simulated scene better still (GOSPA 1.0 to 1.7 of the
  // reference), but on the recording its quiet models raised the airborne speed error's p90
  // from 2.0 to 3.0 m/s and the course error's from 1.6 to 2.6 degrees: real aircraft wander
  // and turn more than the simulated ones, and the sticky quiet models lag them.
  p.max_target_speed_mps = radar_fastest_target;
  p.max_prediction_step_s = radar_longest_prediction_s;
  return p;
}

int profile_invalid_field(const VelmoraProfile& p) {
  // In record order: the first invalid field is named.
  for (int k = 0; k < profile_field_count; ++k) {
    if (!field_valid(p, profile_fields[k])) return k + 1;
  }
  return 0;
}

namespace {

// The record's sizes as it grew: every earlier host's record is a prefix of this one.
constexpr std::uint32_t known_profile_sizes[] = {
#define VELMORA_EARLIER_SIZE(size) size,
    VELMORA_PROFILE_EARLIER_SIZES(VELMORA_EARLIER_SIZE)
#undef VELMORA_EARLIER_SIZE
        sizeof(VelmoraProfile),
};
static_assert(offsetof(VelmoraProfile, max_candidate_chains) == 128, "earlier record moved");
static_assert(offsetof(VelmoraProfile, imm_consistent_likelihood) == 136, "earlier record moved");

}  // namespace

bool profile_size_known(std::uint32_t size) {
  return std::find(std::begin(known_profile_sizes), std::end(known_profile_sizes), size) !=
         std::end(known_profile_sizes);
}

const VelmoraProfile& requested_profile() { return stored_profile(); }

void set_requested_profile(const VelmoraProfile& profile) { stored_profile() = profile; }

}  // namespace velmora
