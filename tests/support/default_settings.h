// The stage settings of a profile, as Data_Process builds them for a batch, for tests and
// benchmarks that drive one stage on its own.
#ifndef VELMORA_TESTS_SUPPORT_DEFAULT_SETTINGS_H
#define VELMORA_TESTS_SUPPORT_DEFAULT_SETTINGS_H

#include "processor/profile.h"
#include "processor/stage_settings.h"

namespace velmora {
namespace testing_support {

// The settings of the defaults, or of the given profile.
inline StageSettings default_settings() { return stage_settings(default_profile()); }
inline StageSettings settings_of(const VelmoraProfile& profile) { return stage_settings(profile); }

}  // namespace testing_support
}  // namespace velmora

#endif  // VELMORA_TESTS_SUPPORT_DEFAULT_SETTINGS_H
