// Helpers shared by the tests that run a stage's fast pair gathering against its all-pairs form:
// the profiles both forms are compared in, and a bit-for-bit comparison of a field.
#ifndef VELMORA_TESTS_SUPPORT_GATHERING_TEST_SUPPORT_H
#define VELMORA_TESTS_SUPPORT_GATHERING_TEST_SUPPORT_H

#include <cstring>
#include <vector>

#include "processor/profile.h"

namespace velmora {
namespace testing_support {

struct ProfileCase {
  const char* name;
  VelmoraProfile profile{};
};

// The defaults, the radar profile, and the radar profile without Doppler on a clock that wraps at
// midnight.
inline std::vector<ProfileCase> gathering_profiles() {
  VelmoraProfile no_doppler = radar_profile(20, 0.003, -1);
  no_doppler.clock_period_ms = 86400000;
  // The quiet, gently accelerating and manoeuvring models: three F, not one.
  VelmoraProfile accelerating = radar_profile(10, 0.002, 2);
  accelerating.imm_model_set = 1;
  return {{"defaults", default_profile()},
          {"radar", radar_profile(10, 0.002, 2)},
          {"radar-no-doppler-day-clock", no_doppler},
          {"radar-accelerating-models", accelerating}};
}

// Equal to the bit: a NaN equals the same NaN, and 0 differs from -0.
template <typename T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace testing_support
}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_GATHERING_TEST_SUPPORT_H
