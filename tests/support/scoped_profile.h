// Sets a tracking profile for one test and restores the defaults after it: the profile belongs to
// the process, not to a processor.
#ifndef VELMORA_TESTS_SUPPORT_SCOPED_PROFILE_H
#define VELMORA_TESTS_SUPPORT_SCOPED_PROFILE_H

#include <gtest/gtest.h>

#include "velmora_profile.h"

namespace velmora_test {

class ScopedProfile {
 public:
  explicit ScopedProfile(const VelmoraProfile& p) { EXPECT_EQ(velmora_set_profile(&p), 0); }
  ~ScopedProfile() {
    VelmoraProfile d{};
    velmora_profile_defaults(&d);
    velmora_set_profile(&d);
  }
  ScopedProfile(const ScopedProfile&) = delete;
  ScopedProfile& operator=(const ScopedProfile&) = delete;
};

}  // namespace velmora_test

#endif  // VELMORA_TESTS_SUPPORT_SCOPED_PROFILE_H
