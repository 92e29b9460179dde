// The profile's C functions as a host sees them: defaults, validation of every field, and the
// profile's life across GetB and Destroy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "velmora.h"
#include "velmora_profile.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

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
    EXPECT_EQ(velmora_set_profile(&p), 3) << bad;
  }
  // Nor is a valid but enormous accuracy made bad by squaring it.
  const double huge = std::numeric_limits<double>::max();
  velmora_profile_for_radar(&p, 1e200, 0.02, 2.0);
  EXPECT_EQ(velmora_set_profile(&p), 0);
  EXPECT_EQ(p.range_sigma_m, 1e200);
  velmora_profile_for_radar(&p, 3.0, huge, -1.0);
  EXPECT_EQ(velmora_set_profile(&p), 0);
  // ... nor a tiny one by squares that underflow to 0.
  const double tiny = std::numeric_limits<double>::denorm_min();
  velmora_profile_for_radar(&p, tiny, tiny, -1.0);
  EXPECT_EQ(velmora_set_profile(&p), 0);
  EXPECT_GE(p.range_sigma_m, tiny);
}

// One bad value of a field; set_profile must name that field and keep the profile in force.
struct BadField {
  int field;
  void (*spoil)(VelmoraProfile&);
};

const BadField bad_fields[] = {
    {1, [](VelmoraProfile& p) { p.size = 120; }},
    {1, [](VelmoraProfile& p) { p.size = 132; }},
    {1, [](VelmoraProfile& p) { p.size = sizeof(VelmoraProfile) + 8; }},
    {1, [](VelmoraProfile& p) { p.size = 0; }},
    {2, [](VelmoraProfile& p) { p.radial_velocity_measured = 2; }},
    {2, [](VelmoraProfile& p) { p.radial_velocity_measured = -1; }},
    {3, [](VelmoraProfile& p) { p.range_sigma_m = 0; }},
    {3, [](VelmoraProfile& p) { p.range_sigma_m = nan; }},
    {3, [](VelmoraProfile& p) { p.range_sigma_m = inf; }},
    {4, [](VelmoraProfile& p) { p.azimuth_sigma_rad = -0.01; }},
    {5, [](VelmoraProfile& p) { p.radial_velocity_sigma_mps = nan; }},
    {6, [](VelmoraProfile& p) { p.radial_velocity_inflation = -1; }},
    {6, [](VelmoraProfile& p) { p.radial_velocity_inflation = inf; }},
    {7, [](VelmoraProfile& p) { p.ground_range_from_height = 3; }},
    {8, [](VelmoraProfile& p) { p.motion_test = -1; }},
    {9, [](VelmoraProfile& p) { p.search_gate_limit = 0; }},
    {9, [](VelmoraProfile& p) { p.search_gate_limit = nan; }},
    {10, [](VelmoraProfile& p) { p.beam_gate_limit = inf; }},
    {11, [](VelmoraProfile& p) { p.elevation_limit_deg = -5; }},
    {11, [](VelmoraProfile& p) { p.elevation_limit_deg = nan; }},
    {12, [](VelmoraProfile& p) { p.initiation_gate_limit = 0; }},
    {13, [](VelmoraProfile& p) { p.initiation_turn_limit_deg = 0; }},
    {13, [](VelmoraProfile& p) { p.initiation_turn_limit_deg = 180.5; }},
    {14, [](VelmoraProfile& p) { p.merge_range_gate_m = -1; }},
    {15, [](VelmoraProfile& p) { p.merge_azimuth_gate_deg = nan; }},
    {16, [](VelmoraProfile& p) { p.merge_radial_velocity_gate_mps = -inf; }},
    {17, [](VelmoraProfile& p) { p.search_miss_limit = 0; }},
    {18, [](VelmoraProfile& p) { p.beam_miss_limit = -3; }},
    {19, [](VelmoraProfile& p) { p.clock_period_ms = -1; }},
    {19, [](VelmoraProfile& p) { p.clock_period_ms = (std::int64_t{1} << 40) + 1; }},
    {20, [](VelmoraProfile& p) { p.max_candidate_chains = -1; }},
    {20, [](VelmoraProfile& p) { p.max_candidate_chains = std::int64_t{1} << 31; }},
    {21, [](VelmoraProfile& p) { p.imm_consistent_likelihood = 2; }},
    {22, [](VelmoraProfile& p) { p.track_start = 2; }},
    {22, [](VelmoraProfile& p) { p.track_start = -1; }},
    {23, [](VelmoraProfile& p) { p.imm_stay_probability = 1.0; }},
    {23, [](VelmoraProfile& p) { p.imm_stay_probability = -0.5; }},
    {23, [](VelmoraProfile& p) { p.imm_stay_probability = nan; }},
    {24, [](VelmoraProfile& p) { p.max_target_speed_mps = nan; }},
    {24, [](VelmoraProfile& p) { p.max_target_speed_mps = -inf; }},
    {25, [](VelmoraProfile& p) { p.max_prediction_step_s = -1.0; }},
    {25, [](VelmoraProfile& p) { p.max_prediction_step_s = inf; }},
    {26, [](VelmoraProfile& p) { p.initiation_noise_aware = 3; }},
    {26, [](VelmoraProfile& p) { p.initiation_noise_aware = -1; }},
    {27, [](VelmoraProfile& p) { p.assignment_optimal = 2; }},
    {27, [](VelmoraProfile& p) { p.assignment_optimal = -1; }},
    {28, [](VelmoraProfile& p) { p.confirmation_fit_probability = 1.0; }},
    {28, [](VelmoraProfile& p) { p.confirmation_fit_probability = -0.01; }},
    {28, [](VelmoraProfile& p) { p.confirmation_fit_probability = nan; }},
    {29, [](VelmoraProfile& p) { p.imm_model_set = 2; }},
    {29, [](VelmoraProfile& p) { p.imm_model_set = -1; }},
    {30, [](VelmoraProfile& p) { p.reserved_model_set = 1; }},
    // The Singer set takes no noises of its own; the accelerating set's are finite and not
    // negative.
    {31, [](VelmoraProfile& p) { p.imm_model_noise_1 = 1.0; }},
    {32, [](VelmoraProfile& p) { p.imm_model_noise_2 = 1.0; }},
    {33, [](VelmoraProfile& p) { p.imm_model_noise_3 = 1.0; }},
    {31, [](VelmoraProfile& p) { p.imm_model_set = 1, p.imm_model_noise_1 = -0.1; }},
    {32, [](VelmoraProfile& p) { p.imm_model_set = 1, p.imm_model_noise_2 = nan; }},
    {33, [](VelmoraProfile& p) { p.imm_model_set = 1, p.imm_model_noise_3 = inf; }},
};

TEST_F(ProfileApi, SetNamesTheFirstInvalidFieldAndChangesNothing) {
  VelmoraProfile in_force{};
  velmora_profile_for_radar(&in_force, 20.0, 0.005, 1.0);
  ASSERT_EQ(velmora_set_profile(&in_force), 0);
  for (const BadField& bad : bad_fields) {
    SCOPED_TRACE(testing::Message() << "field " << bad.field);
    VelmoraProfile p{};
    velmora_profile_defaults(&p);
    bad.spoil(p);
    EXPECT_EQ(velmora_set_profile(&p), bad.field);
    VelmoraProfile current{};
    velmora_get_profile(&current);
    EXPECT_EQ(std::memcmp(&current, &in_force, sizeof current), 0);
  }
  // Two bad fields: the first in record order is named.
  VelmoraProfile p{};
  velmora_profile_defaults(&p);
  p.beam_miss_limit = 0;
  p.range_sigma_m = nan;
  EXPECT_EQ(velmora_set_profile(&p), 3);
  EXPECT_EQ(velmora_set_profile(nullptr), 1);
}

// A host built against an earlier, shorter record: every call reads and writes no more than the
// size it names, and the fields it lacks keep their defaults.
TEST_F(ProfileApi, EarlierRecordSizesAreReadAndWrittenNoFurther) {
  const std::uint32_t earlier_sizes[] = {128, 136};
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
