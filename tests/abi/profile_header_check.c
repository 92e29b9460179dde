/* Compile-only check of the tracking-profile header as a C host sees it: built as C99 by gcc
 * (64-bit and -m32) and by i686-w64-mingw32-gcc (32-bit Windows), as a host and as the library.
 * The header pins the record's size; this file pins every field's offset, which is the same under
 * every ABI because no field straddles its alignment. Nothing here runs. */
#include <stddef.h>

#include "velmora_profile.h"

#define CHECK(name, condition) typedef char name[(condition) ? 1 : -1]
#define CHECK_OFFSET(field, offset) \
  CHECK(offset_##field, offsetof(VelmoraProfile, field) == (offset))

CHECK_OFFSET(size, 0);
CHECK_OFFSET(radial_velocity_measured, 4);
CHECK_OFFSET(range_sigma_m, 8);
CHECK_OFFSET(azimuth_sigma_rad, 16);
CHECK_OFFSET(radial_velocity_sigma_mps, 24);
CHECK_OFFSET(radial_velocity_inflation, 32);
CHECK_OFFSET(ground_range_from_height, 40);
CHECK_OFFSET(motion_test, 44);
CHECK_OFFSET(search_gate_limit, 48);
CHECK_OFFSET(beam_gate_limit, 56);
CHECK_OFFSET(elevation_limit_deg, 64);
CHECK_OFFSET(initiation_gate_limit, 72);
CHECK_OFFSET(initiation_turn_limit_deg, 80);
CHECK_OFFSET(merge_range_gate_m, 88);
CHECK_OFFSET(merge_azimuth_gate_deg, 96);
CHECK_OFFSET(merge_radial_velocity_gate_mps, 104);
CHECK_OFFSET(search_miss_limit, 112);
CHECK_OFFSET(beam_miss_limit, 116);
CHECK_OFFSET(clock_period_ms, 120);
CHECK_OFFSET(max_candidate_chains, 128);
CHECK_OFFSET(imm_consistent_likelihood, 136);
CHECK_OFFSET(track_start, 140);
CHECK_OFFSET(imm_stay_probability, 144);
CHECK_OFFSET(max_target_speed_mps, 152);
CHECK_OFFSET(max_prediction_step_s, 160);
CHECK_OFFSET(initiation_noise_aware, 168);
CHECK_OFFSET(assignment_optimal, 172);
CHECK_OFFSET(confirmation_fit_probability, 176);
CHECK_OFFSET(imm_model_set, 184);
CHECK_OFFSET(reserved_model_set, 188);
CHECK_OFFSET(imm_model_noise_1, 192);
CHECK_OFFSET(imm_model_noise_2, 200);
CHECK_OFFSET(imm_model_noise_3, 208);

/* The field list macro names every field once, in record order: summing their sizes gives the
 * record's size only if none is missing or repeated. */
#define FIELD_SIZE(type, name) +sizeof(type)
CHECK(field_list_complete, 0 VELMORA_PROFILE_FIELDS(FIELD_SIZE) == sizeof(VelmoraProfile));

/* The functions with exactly the types a binding relies on. */
static void (*const defaults_fn)(VelmoraProfile*) = velmora_profile_defaults;
static void (*const for_radar_fn)(VelmoraProfile*,
                                  double,
                                  double,
                                  double) = velmora_profile_for_radar;
static int (*const set_fn)(const VelmoraProfile*) = velmora_set_profile;
static void (*const get_fn)(VelmoraProfile*) = velmora_get_profile;
/* The processor's counts. */
static int64_t (*const dropped_fn)(void) = velmora_dropped_reports;
static int64_t (*const stale_fn)(void) = velmora_stale_plots;
static int64_t (*const refused_fn)(void) = velmora_refused_steps;

/* Referenced, so that no compiler warns about unused statics. */
void* profile_header_check_functions[7];
void profile_header_check_take(void) {
  profile_header_check_functions[0] = (void*)(size_t)defaults_fn;
  profile_header_check_functions[1] = (void*)(size_t)for_radar_fn;
  profile_header_check_functions[2] = (void*)(size_t)set_fn;
  profile_header_check_functions[3] = (void*)(size_t)get_fn;
  profile_header_check_functions[4] = (void*)(size_t)dropped_fn;
  profile_header_check_functions[5] = (void*)(size_t)stale_fn;
  profile_header_check_functions[6] = (void*)(size_t)refused_fn;
}
