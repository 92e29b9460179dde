// The tracking profile in the simulator's JSON: a "profile" object in a scenario, a profile file
// for --profile, and the record written to run.json. Field names are those of VelmoraProfile in
// velmora_profile.h; the list comes from its field macro, so a field added there is read and
// written here without a second list.
#ifndef VELMORA_TOOLS_SIM_PROFILE_JSON_H
#define VELMORA_TOOLS_SIM_PROFILE_JSON_H

#include <nlohmann/json.hpp>
#include <string>

#include "sim/scenario.h"
#include "velmora_profile.h"

namespace velmora_sim {

// The name of the field with this 1-based number (velmora_set_profile's answer); empty when
// there is no such field.
std::string profile_field_name(int number);

// Every field of the record by name, in record order (size included), so that run.json says
// exactly what the library was given. The object is itself a valid profile document.
nlohmann::ordered_json profile_to_json(const VelmoraProfile& profile);

// velmora_profile_for_radar with the radar's own noise: its range, azimuth and radial-velocity
// sigmas, and a negative radial-velocity sigma for a radar without Doppler. Throws
// ScenarioError naming `path` when the library refuses the result (a noise of 0, for one).
VelmoraProfile radar_profile(const RadarSpec& radar, const std::string& path);

// A profile document: a JSON object with an optional "base" ("default", the library's defaults,
// or "radar", radar_profile of `radar`) and any fields of the record, which replace the base's.
// Integer fields take integers (flags also true and false), the others numbers. Throws
// ScenarioError naming the document and the field on an unknown field, a value of the wrong
// type, or a value the library refuses.
VelmoraProfile parse_profile(const nlohmann::json& document,
                             const std::string& path,
                             const RadarSpec& radar);

// The first field velmora_set_profile refuses (1-based), or 0; the process's profile is left as
// it was either way.
int invalid_profile_field(const VelmoraProfile& profile);

}  // namespace velmora_sim

#endif  // VELMORA_TOOLS_SIM_PROFILE_JSON_H
