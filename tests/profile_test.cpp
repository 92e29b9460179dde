// The profile's C functions as a host sees them: defaults, validation of every field, and the
// profile's life across GetB and Destroy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "velmora.h"
#include "velmora_profile.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A field's 1-based number, its position in VELMORA_PROFILE_FIELDS; 0 for no such field.
int field_number(const char* name) {
  const char* const names[] = {
#define VELMORA_NAME(type, name) #name,
      VELMORA_PROFILE_FIELDS(VELMORA_NAME)
#undef VELMORA_NAME
  };
  for (int k = 0; k < static_cast<int>(std::size(names)); ++k) {
    if (std::strcmp(names[k], name) == 0) return k + 1;
  }
  return 0;
}

// Restores the defaults around every test: the profile belongs to the process.
class ProfileApi : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    VelmoraProfile p{};
    velmora_profile_defaults(&p);
    ASSERT_EQ(velmora_set_profile(&p), 0);
  }
};

TEST_F(ProfileApi, DefaultsFillAnUninitialisedRecord) {
  VelmoraProfile p{};
  std::memset(&p, 0xA5, sizeof p);
  velmora_profile_defaults(&p);
  EXPECT_EQ(p.size, sizeof(VelmoraProfile));
  EXPECT_EQ(p.radial_velocity_measured, 1);
  EXPECT_EQ(p.range_sigma_m, 10.0);
  EXPECT_EQ(p.azimuth_sigma_rad, 0.02);
  EXPECT_EQ(p.radial_velocity_sigma_mps, 2.0);
  EXPECT_EQ(p.radial_velocity_inflation, 0.0);
  EXPECT_EQ(p.ground_range_from_height, 0);
  EXPECT_EQ(p.motion_test, 1);
  EXPECT_EQ(p.search_gate_limit, 3.0);
  EXPECT_EQ(p.beam_gate_limit, 3.0);
  EXPECT_EQ(p.elevation_limit_deg, 5.0);
  EXPECT_EQ(p.initiation_gate_limit, 8.0);
  EXPECT_EQ(p.initiation_turn_limit_deg, 60.0);
  EXPECT_EQ(p.merge_range_gate_m, 80.0);
  EXPECT_EQ(p.merge_azimuth_gate_deg, 6.0);
  EXPECT_EQ(p.merge_radial_velocity_gate_mps, 2.0);
  EXPECT_EQ(p.search_miss_limit, 4);
  EXPECT_EQ(p.beam_miss_limit, 5);
  EXPECT_EQ(p.clock_period_ms, 0);
  EXPECT_EQ(p.max_candidate_chains, 0);
  EXPECT_EQ(p.imm_consistent_likelihood, 0);
  EXPECT_EQ(p.track_start, 0);
  EXPECT_EQ(p.imm_stay_probability, 0.0);

  VelmoraProfile current{};
  std::memset(&current, 0, sizeof current);
  velmora_get_profile(&current);
  EXPECT_EQ(std::memcmp(&current, &p, sizeof p), 0);
}

TEST_F(ProfileApi, ForRadarIsValidWithAndWithoutDoppler) {
  VelmoraProfile p{};
  std::memset(&p, 0xA5, sizeof p);
  velmora_profile_for_radar(&p, 30.0, 0.002, -1.0);
  EXPECT_EQ(p.size, sizeof(VelmoraProfile));
  EXPECT_EQ(p.radial_velocity_measured, 0);
  // The range sigma carries the ground-range conversion's error: 2 km x 0.002 rad.
  EXPECT_DOUBLE_EQ(p.range_sigma_m, std::sqrt(30.0 * 30.0 + 4.0 * 4.0));
  EXPECT_EQ(p.azimuth_sigma_rad, 0.002);
  EXPECT_EQ(velmora_set_profile(&p), 0);

  // Without Doppler the statistic has two degrees of freedom: 99 % is 9.21 everywhere.
  EXPECT_EQ(p.search_gate_limit, 9.21);
  EXPECT_EQ(p.beam_gate_limit, 9.21);
  EXPECT_EQ(p.initiation_gate_limit, 9.21);
  // Without Doppler there is no sign test to relax: initiation's tests stay exact.
  EXPECT_EQ(p.initiation_noise_aware, 0);

  velmora_profile_for_radar(&p, 10.0, 0.02, 2.0);
  EXPECT_EQ(p.radial_velocity_measured, 1);
  EXPECT_EQ(p.radial_velocity_sigma_mps, 2.0);
  EXPECT_EQ(velmora_set_profile(&p), 0);
  // With it three, for every gate.
  EXPECT_EQ(p.search_gate_limit, 11.34);
  EXPECT_EQ(p.beam_gate_limit, 11.34);
  EXPECT_EQ(p.initiation_gate_limit, 11.34);
  // The turn and sign tests allow for the noise, the speed window stays exact.
  EXPECT_EQ(p.initiation_noise_aware, 2);

  // A bad range sigma is not made good by the conversion's share: the record is refused.
  for (double bad : {nan, 0.0, -10.0}) {
    velmora_profile_for_radar(&p, bad, 0.02, 2.0);
    EXPECT_EQ(velmora_set_profile(&p), field_number("range_sigma_m")) << bad;
  }
  // Accuracies beyond the bounds are refused, naming the field: sigmas of 7.7e31 gave NaN
  // tracks. The range sigma's bound holds after the ground-range share is added.
  const double huge = 7.7e31;
  velmora_profile_for_radar(&p, huge, 0.02, 2.0);
  EXPECT_EQ(velmora_set_profile(&p), field_number("range_sigma_m"));
  velmora_profile_for_radar(&p, 3.0, huge, -1.0);
  EXPECT_EQ(velmora_set_profile(&p), field_number("azimuth_sigma_rad"));
  velmora_profile_for_radar(&p, 3.0, 0.002, huge);
  EXPECT_EQ(velmora_set_profile(&p), field_number("radial_velocity_sigma_mps"));
  velmora_profile_for_radar(&p, huge, huge, huge);
  EXPECT_EQ(velmora_set_profile(&p), field_number("range_sigma_m"));
  // At the bounds the record is accepted: 1 rad adds 2 km of range, so the range given must
  // leave room for it.
  velmora_profile_for_radar(&p, 0.9 * VELMORA_MAX_RANGE_SIGMA_M, VELMORA_MAX_AZIMUTH_SIGMA_RAD,
                            VELMORA_MAX_RADIAL_VELOCITY_SIGMA_MPS);
  EXPECT_EQ(velmora_set_profile(&p), 0);
  velmora_profile_for_radar(&p, VELMORA_MAX_RANGE_SIGMA_M, 0.02, 2.0);
  EXPECT_EQ(velmora_set_profile(&p), field_number("range_sigma_m"));
  // ... nor a tiny one by squares that underflow to 0.
  const double tiny = std::numeric_limits<double>::denorm_min();
  velmora_profile_for_radar(&p, tiny, tiny, -1.0);
  EXPECT_EQ(velmora_set_profile(&p), 0);
  EXPECT_GE(p.range_sigma_m, tiny);
}

// One bad value of a field; set_profile must name that field and keep the profile in force.
struct BadField {
  const char* field;
  void (*spoil)(VelmoraProfile&);
};

const BadField bad_fields[] = {
    {"size", [](VelmoraProfile& p) { p.size = 120; }},
    {"size", [](VelmoraProfile& p) { p.size = 132; }},
    {"size", [](VelmoraProfile& p) { p.size = sizeof(VelmoraProfile) + 8; }},
    {"size", [](VelmoraProfile& p) { p.size = 0; }},
    {"radial_velocity_measured", [](VelmoraProfile& p) { p.radial_velocity_measured = 2; }},
    {"radial_velocity_measured", [](VelmoraProfile& p) { p.radial_velocity_measured = -1; }},
    {"range_sigma_m", [](VelmoraProfile& p) { p.range_sigma_m = 0; }},
    {"range_sigma_m", [](VelmoraProfile& p) { p.range_sigma_m = nan; }},
    {"range_sigma_m", [](VelmoraProfile& p) { p.range_sigma_m = inf; }},
    {"azimuth_sigma_rad", [](VelmoraProfile& p) { p.azimuth_sigma_rad = -0.01; }},
    {"radial_velocity_sigma_mps", [](VelmoraProfile& p) { p.radial_velocity_sigma_mps = nan; }},
    {"radial_velocity_inflation", [](VelmoraProfile& p) { p.radial_velocity_inflation = -1; }},
    {"radial_velocity_inflation", [](VelmoraProfile& p) { p.radial_velocity_inflation = inf; }},
    {"ground_range_from_height", [](VelmoraProfile& p) { p.ground_range_from_height = 3; }},
    {"motion_test", [](VelmoraProfile& p) { p.motion_test = -1; }},
    {"search_gate_limit", [](VelmoraProfile& p) { p.search_gate_limit = 0; }},
    {"search_gate_limit", [](VelmoraProfile& p) { p.search_gate_limit = nan; }},
    {"beam_gate_limit", [](VelmoraProfile& p) { p.beam_gate_limit = inf; }},
    {"elevation_limit_deg", [](VelmoraProfile& p) { p.elevation_limit_deg = -5; }},
    {"elevation_limit_deg", [](VelmoraProfile& p) { p.elevation_limit_deg = nan; }},
    {"initiation_gate_limit", [](VelmoraProfile& p) { p.initiation_gate_limit = 0; }},
    {"initiation_turn_limit_deg", [](VelmoraProfile& p) { p.initiation_turn_limit_deg = 0; }},
    {"initiation_turn_limit_deg", [](VelmoraProfile& p) { p.initiation_turn_limit_deg = 180.5; }},
    {"merge_range_gate_m", [](VelmoraProfile& p) { p.merge_range_gate_m = -1; }},
    {"merge_azimuth_gate_deg", [](VelmoraProfile& p) { p.merge_azimuth_gate_deg = nan; }},
    {"merge_radial_velocity_gate_mps",
     [](VelmoraProfile& p) { p.merge_radial_velocity_gate_mps = -inf; }},
    {"search_miss_limit", [](VelmoraProfile& p) { p.search_miss_limit = 0; }},
    {"beam_miss_limit", [](VelmoraProfile& p) { p.beam_miss_limit = -3; }},
    {"clock_period_ms", [](VelmoraProfile& p) { p.clock_period_ms = -1; }},
    {"clock_period_ms", [](VelmoraProfile& p) { p.clock_period_ms = (std::int64_t{1} << 40) + 1; }},
    {"max_candidate_chains", [](VelmoraProfile& p) { p.max_candidate_chains = -1; }},
    {"max_candidate_chains",
     [](VelmoraProfile& p) { p.max_candidate_chains = std::int64_t{1} << 31; }},
    {"imm_consistent_likelihood", [](VelmoraProfile& p) { p.imm_consistent_likelihood = 2; }},
    {"track_start", [](VelmoraProfile& p) { p.track_start = 2; }},
    {"track_start", [](VelmoraProfile& p) { p.track_start = -1; }},
    {"imm_stay_probability", [](VelmoraProfile& p) { p.imm_stay_probability = 1.0; }},
    {"imm_stay_probability", [](VelmoraProfile& p) { p.imm_stay_probability = -0.5; }},
    {"imm_stay_probability", [](VelmoraProfile& p) { p.imm_stay_probability = nan; }},
    {"max_target_speed_mps", [](VelmoraProfile& p) { p.max_target_speed_mps = nan; }},
    {"max_target_speed_mps", [](VelmoraProfile& p) { p.max_target_speed_mps = -inf; }},
    {"max_prediction_step_s", [](VelmoraProfile& p) { p.max_prediction_step_s = -1.0; }},
    {"max_prediction_step_s", [](VelmoraProfile& p) { p.max_prediction_step_s = inf; }},
    {"initiation_noise_aware", [](VelmoraProfile& p) { p.initiation_noise_aware = 3; }},
    {"initiation_noise_aware", [](VelmoraProfile& p) { p.initiation_noise_aware = -1; }},
    {"assignment_optimal", [](VelmoraProfile& p) { p.assignment_optimal = 2; }},
    {"assignment_optimal", [](VelmoraProfile& p) { p.assignment_optimal = -1; }},
    {"confirmation_fit_probability",
     [](VelmoraProfile& p) { p.confirmation_fit_probability = 1.0; }},
    {"confirmation_fit_probability",
     [](VelmoraProfile& p) { p.confirmation_fit_probability = -0.01; }},
    {"confirmation_fit_probability",
     [](VelmoraProfile& p) { p.confirmation_fit_probability = nan; }},
    // No such set (the first number past the sets is the field table's boundary case).
    {"imm_model_set", [](VelmoraProfile& p) { p.imm_model_set = INT32_MAX; }},
    {"imm_model_set", [](VelmoraProfile& p) { p.imm_model_set = -1; }},
    {"reserved_model_set", [](VelmoraProfile& p) { p.reserved_model_set = 1; }},
    // The Singer set takes no noises of its own; the accelerating set's are finite and not
    // negative.
    {"imm_model_noise_1", [](VelmoraProfile& p) { p.imm_model_noise_1 = 1.0; }},
    {"imm_model_noise_2", [](VelmoraProfile& p) { p.imm_model_noise_2 = 1.0; }},
    {"imm_model_noise_3", [](VelmoraProfile& p) { p.imm_model_noise_3 = 1.0; }},
    {"imm_model_noise_1",
     [](VelmoraProfile& p) { p.imm_model_set = 1, p.imm_model_noise_1 = -0.1; }},
    {"imm_model_noise_2",
     [](VelmoraProfile& p) { p.imm_model_set = 1, p.imm_model_noise_2 = nan; }},
    {"imm_model_noise_3",
     [](VelmoraProfile& p) { p.imm_model_set = 1, p.imm_model_noise_3 = inf; }},
    // Values the filters cannot hold finite: a quiet model's noise of 1e12 made every track NaN
    // at its first update, a Singer intensity of 1e40 likewise, a range sigma of 2^32 m a new
    // whole-chain track, and a wrapping clock of 1, 2 or 1000 ms folded every step to 0.
    {"imm_model_noise_1",
     [](VelmoraProfile& p) { p.imm_model_set = 1, p.imm_model_noise_1 = 1e12; }},
    {"imm_model_noise_2",
     [](VelmoraProfile& p) { p.imm_model_set = 1, p.imm_model_noise_2 = 1e12; }},
    {"imm_model_noise_3",
     [](VelmoraProfile& p) { p.imm_model_set = 1, p.imm_model_noise_3 = 1e40; }},
    {"range_sigma_m", [](VelmoraProfile& p) { p.track_start = 1, p.range_sigma_m = 4294967296.0; }},
    {"clock_period_ms", [](VelmoraProfile& p) { p.clock_period_ms = 1; }},
    {"clock_period_ms", [](VelmoraProfile& p) { p.clock_period_ms = 2; }},
    {"clock_period_ms", [](VelmoraProfile& p) { p.clock_period_ms = 1000; }},
    // A period must hold twice the longest step: the radar profile's 60 s bound wants more than
    // two minutes, a bound of an hour more than two hours.
    {"clock_period_ms",
     [](VelmoraProfile& p) { p.max_prediction_step_s = 60, p.clock_period_ms = 120000; }},
    {"clock_period_ms",
     [](VelmoraProfile& p) { p.max_prediction_step_s = 3600, p.clock_period_ms = 7200000; }},
};

TEST_F(ProfileApi, SetNamesTheFirstInvalidFieldAndChangesNothing) {
  VelmoraProfile in_force{};
  velmora_profile_for_radar(&in_force, 20.0, 0.005, 1.0);
  ASSERT_EQ(velmora_set_profile(&in_force), 0);
  for (const BadField& bad : bad_fields) {
    SCOPED_TRACE(testing::Message() << "field " << bad.field);
    ASSERT_NE(field_number(bad.field), 0);
    VelmoraProfile p{};
    velmora_profile_defaults(&p);
    bad.spoil(p);
    EXPECT_EQ(velmora_set_profile(&p), field_number(bad.field));
    VelmoraProfile current{};
    velmora_get_profile(&current);
    EXPECT_EQ(std::memcmp(&current, &in_force, sizeof current), 0);
  }
  // Two bad fields: the first in record order is named.
  VelmoraProfile p{};
  velmora_profile_defaults(&p);
  p.beam_miss_limit = 0;
  p.range_sigma_m = nan;
  EXPECT_EQ(velmora_set_profile(&p), field_number("range_sigma_m"));
  // The day clock and a 32-bit counter hold the radar profile's longest step.
  velmora_profile_for_radar(&p, 20.0, 0.005, 1.0);
  for (std::int64_t period : {std::int64_t{86400000}, std::int64_t{1} << 32}) {
    p.clock_period_ms = period;
    EXPECT_EQ(velmora_set_profile(&p), 0) << period;
  }
  EXPECT_EQ(velmora_set_profile(nullptr), 1);
}

// A host built against an earlier, shorter record: every call reads and writes no more than the
// size it names, and the fields it lacks keep their defaults.
TEST_F(ProfileApi, EarlierRecordSizesAreReadAndWrittenNoFurther) {
  const std::uint32_t earlier_sizes[] = {
#define VELMORA_EARLIER_SIZE(size) size,
      VELMORA_PROFILE_EARLIER_SIZES(VELMORA_EARLIER_SIZE)
#undef VELMORA_EARLIER_SIZE
  };
  const VelmoraProfile defaults = [] {
    VelmoraProfile d{};
    velmora_profile_defaults(&d);
    return d;
  }();
  for (std::uint32_t size : earlier_sizes) {
    if (size >= sizeof(VelmoraProfile)) continue;
    SCOPED_TRACE(testing::Message() << "size " << size);
    // The host's record, then a guard the library must never touch.
    std::vector<unsigned char> buffer(sizeof(VelmoraProfile) + 16, 0xA5);
    auto* host = reinterpret_cast<VelmoraProfile*>(buffer.data());
    const auto untouched = [&] {
      for (std::size_t i = size; i < buffer.size(); ++i) {
        if (buffer[i] != 0xA5) return false;
      }
      return true;
    };
    std::memcpy(buffer.data(), &size, sizeof size);
    velmora_profile_for_radar(host, 20.0, 0.005, 1.0);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(host->size, size);
    EXPECT_EQ(host->azimuth_sigma_rad, 0.005);
    // Bytes past the size are garbage; set reads none of them.
    ASSERT_EQ(velmora_set_profile(host), 0);
    VelmoraProfile full{};
    velmora_get_profile(&full);
    EXPECT_EQ(full.size, sizeof(VelmoraProfile));
    EXPECT_EQ(full.azimuth_sigma_rad, 0.005);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(&full) + size,
                          reinterpret_cast<const unsigned char*>(&defaults) + size,
                          sizeof(VelmoraProfile) - size),
              0);
    std::memset(buffer.data() + sizeof size, 0, size - sizeof size);
    velmora_get_profile(host);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(host->size, size);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(host) + sizeof size,
                          reinterpret_cast<const unsigned char*>(&full) + sizeof size,
                          size - sizeof size),
              0);
    velmora_profile_defaults(host);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(host->size, size);
  }
}

TEST_F(ProfileApi, BelongsToTheProcessAcrossGetBAndDestroy) {
  VelmoraProfile p{};
  velmora_profile_for_radar(&p, 15.0, 0.003, -1.0);
  ASSERT_EQ(velmora_set_profile(&p), 0);  // before any processor exists
  Data_Process_Factory::GetB();
  Data_Process_Factory::Destroy();
  Data_Process_Factory::GetB();
  VelmoraProfile current{};
  velmora_get_profile(&current);
  EXPECT_EQ(std::memcmp(&current, &p, sizeof p), 0);
  Data_Process_Factory::Destroy();
}

}  // namespace

// The processor's count of dropped search reports, read through the profile header as a host
// in any language can: 0 without a processor and for a fresh one, then every report beyond the
// 150th of a search batch.
TEST(DroppedReports, CountsWhatAProcessorDroppedSinceGetB) {
  EXPECT_EQ(velmora_dropped_reports(), 0);
  Velmora* lib = Data_Process_Factory::GetB();
  EXPECT_EQ(velmora_dropped_reports(), 0);
  std::vector<DataRev> batch(200);
  std::memset(batch.data(), 0, sizeof(DataRev) * batch.size());
  batch[0].report_count = 200;
  batch[0].cycle_counter = 1;
  EXPECT_EQ(lib->data_preprocess(batch.data()), 2);
  EXPECT_EQ(velmora_dropped_reports(), 50);
  Data_Process_Factory::Destroy();
  EXPECT_EQ(velmora_dropped_reports(), 0);
}
