// The simulator's tracking profiles: the radar profile of a scenario's radar, and profile
// documents (a scenario's "profile" object, a --profile file) read over it. The JSON form itself
// is the host programs' shared one (common/profile_json.h).
#ifndef VELMORA_TOOLS_SIM_PROFILE_JSON_H
#define VELMORA_TOOLS_SIM_PROFILE_JSON_H

#include <nlohmann/json.hpp>
#include <string>

#include "common/profile_json.h"
#include "sim/scenario.h"
#include "velmora_profile.h"

namespace velmora_sim {

using velmora_tools::invalid_profile_field;
using velmora_tools::profile_field_name;
using velmora_tools::profile_to_json;

// velmora_profile_for_radar with the radar's own noise: its range, azimuth and radial-velocity
// sigmas, and a negative radial-velocity sigma for a radar without Doppler. Throws
// ScenarioError naming `path` when the library refuses the result (a noise of 0, for one).
VelmoraProfile radar_profile(const RadarSpec& radar, const std::string& path);

// A profile document (velmora_tools::parse_profile) whose base "radar" is radar_profile of
// `radar`. Throws ScenarioError naming the document and the field.
VelmoraProfile parse_profile(const nlohmann::json& document,
                             const std::string& path,
                             const RadarSpec& radar);

}  // namespace velmora_sim

#endif  // VELMORA_TOOLS_SIM_PROFILE_JSON_H
