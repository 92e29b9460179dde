// The tracking profile as the host programs read and write it in JSON: a profile document (a
// scenario's "profile" object, a --profile file of velmora-sim or velmora-replay) and the record
// written to run.json. Field names are those of VelmoraProfile in velmora_profile.h; the list
// comes from its field macro, so a field added there is read and written here without a second
// list.
#ifndef VELMORA_TOOLS_COMMON_PROFILE_JSON_H
#define VELMORA_TOOLS_COMMON_PROFILE_JSON_H

#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "velmora_profile.h"

namespace velmora_tools {

// A profile document that cannot be used; the message names the document, the field and the
// problem.
class ProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name of the field with this 1-based number (velmora_set_profile's answer); empty when
// there is no such field.
std::string profile_field_name(int number);

// Every field of the record by name, in record order (size included), so that run.json says
// exactly what the library was given. The object is itself a valid profile document.
nlohmann::ordered_json profile_to_json(const VelmoraProfile& profile);

// The host's radar profile, asked for only when a document's base is "radar"; `base_path` names
// the base in the document, for the host's own errors.
using RadarBase = std::function<VelmoraProfile(const std::string& base_path)>;

// A profile document: a JSON object with an optional "base" ("default", the library's defaults,
// or "radar", what `radar_base` gives) and any fields of the record, which replace the base's.
// Integer fields take integers (flags also true and false), the others numbers. Throws
// ProfileError naming the document and the field on an unknown field, a value of the wrong type,
// or a value the library refuses.
VelmoraProfile parse_profile(const nlohmann::json& document,
                             const std::string& path,
                             const RadarBase& radar_base);

// The JSON document of a profile file (--profile FILE). Throws ProfileError "cannot read FILE"
// or "FILE: not valid JSON: ...".
nlohmann::json read_profile_file(const std::string& path);

// The first field velmora_set_profile refuses (1-based), or 0; the process's profile is left as
// it was either way.
int invalid_profile_field(const VelmoraProfile& profile);

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_PROFILE_JSON_H
