// Helpers shared by the tests that run a stage's fast pair gathering against its all-pairs form:
// the profiles both forms are compared in (a pairwise set of every behaviour switch among them),
// and a bit-for-bit comparison of a field.
#ifndef VELMORA_TESTS_SUPPORT_GATHERING_TEST_SUPPORT_H
#define VELMORA_TESTS_SUPPORT_GATHERING_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "processor/profile.h"
#include "tests/support/behaviour_switches.h"

namespace velmora {
namespace testing_support {

struct ProfileCase {
  std::string name;
  VelmoraProfile profile{};
};

// The pairwise rows as profiles on the radar profile of a precise radar (10 m, 0.002 rad,
// 2 m/s), each named by its row's values.
inline std::vector<ProfileCase> pairwise_profiles() {
  std::vector<ProfileCase> cases;
  for (const std::vector<int>& row : pairwise_rows()) {
    ProfileCase c{"pairwise_", radar_profile(10, 0.002, 2)};
    apply_switches(c.profile, row);
    for (int value : row) c.name += std::to_string(value);
    cases.push_back(c);
  }
  return cases;
}

// The defaults, the radar profile, the radar profile without Doppler on a clock that wraps at
// midnight, the accelerating model set, then the pairwise set of every behaviour switch.
inline std::vector<ProfileCase> gathering_profiles() {
  VelmoraProfile no_doppler = radar_profile(20, 0.003, -1);
  no_doppler.clock_period_ms = 86400000;
  // The quiet, gently accelerating and manoeuvring models: three F, not one.
  VelmoraProfile accelerating = radar_profile(10, 0.002, 2);
  accelerating.imm_model_set = 1;
  std::vector<ProfileCase> cases = {{"defaults", default_profile()},
                                    {"radar", radar_profile(10, 0.002, 2)},
                                    {"radar_no_doppler_day_clock", no_doppler},
                                    {"radar_accelerating_models", accelerating}};
  for (const ProfileCase& c : pairwise_profiles()) cases.push_back(c);
  return cases;
}

// Printed by its name in a test's parameter.
inline void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

// A test's parameter name for a profile case.
inline std::string profile_case_name(const testing::TestParamInfo<ProfileCase>& info) {
  return info.param.name;
}

// Equal to the bit: a NaN equals the same NaN, and 0 differs from -0.
template <typename T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace testing_support
}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_GATHERING_TEST_SUPPORT_H
