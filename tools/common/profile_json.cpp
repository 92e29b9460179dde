/*
 * Turns profiles into JSON and JSON into profiles, with errors that name the file and the field.
 * parse_profile starts from a base record, overlays the document's fields and hands the result to
 * the library for its verdict. Names, output and parsing all expand from VELMORA_PROFILE_FIELDS,
 * so a field added to that list reaches all three without an edit here.
 */
#include "common/profile_json.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

namespace velmora_tools {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

#define VELMORA_TOOLS_FIELD_NAME(type, name) #name,
// The order matters: profile_field_name takes a field's place in this list as its number, counted
// from 1.
const char* const field_names[] = {VELMORA_PROFILE_FIELDS(VELMORA_TOOLS_FIELD_NAME)};
#undef VELMORA_TOOLS_FIELD_NAME
constexpr int field_count = static_cast<int>(sizeof field_names / sizeof field_names[0]);

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw ProfileError(path + ": " + problem);
}

// Being no template, this overload wins for double fields. It takes any JSON number, so 5 is as
// good as 5.0.
void read_value(const json& v, const std::string& path, double* out) {
  if (!v.is_number()) fail(path, "must be a number");
  *out = v.get<double>();
}

// Integer fields: a JSON integer in the field's range; the on/off fields read true and false too.
template <typename Int>
void read_value(const json& v, const std::string& path, Int* out) {
  if (v.is_boolean()) {
    *out = v.get<bool>() ? 1 : 0;
    return;
  }
  if (!v.is_number_integer()) fail(path, "must be an integer");
  // Each value is compared in the 64-bit type it is stored in, before any narrowing. For a 32-bit
  // signed field, 3000000000 is held as unsigned, exceeds 2147483647 and is refused instead of
  // wrapping to a negative number.
  const bool fits =
      v.is_number_unsigned()
          ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())
          : v.get<std::int64_t>() >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
                v.get<std::int64_t>() <= static_cast<std::int64_t>(std::numeric_limits<Int>::max());
  if (!fits) fail(path, "out of the field's integer range");
  *out = static_cast<Int>(v.get<std::int64_t>());
}

}  // namespace

std::string profile_field_name(int number) {
  // A number outside the list gives an empty name, which refused() uses to fall back to the bare
  // number.
  return number >= 1 && number <= field_count ? field_names[number - 1] : "";
}

ordered_json profile_to_json(const VelmoraProfile& p) {
  ordered_json j = ordered_json::object();
// An ordered object keeps the order of insertion, so the output follows the field list and not the
// alphabet.
#define VELMORA_TOOLS_FIELD_TO_JSON(type, name) j[#name] = p.name;
  VELMORA_PROFILE_FIELDS(VELMORA_TOOLS_FIELD_TO_JSON)
#undef VELMORA_TOOLS_FIELD_TO_JSON
  return j;
}

// Validates by trial: the library is given the profile, and if it accepts, the previous one is put
// back. Until then the profile under test is the one in force, so this should not run while
// something else relies on the current profile.
int invalid_profile_field(const VelmoraProfile& profile) {
  VelmoraProfile saved{};
  velmora_get_profile(&saved);
  const int invalid = velmora_set_profile(&profile);
  if (invalid == 0) velmora_set_profile(&saved);
  return invalid;
}

namespace {

// The message for a record the library refuses: the field by name, with the value it was given.
[[noreturn]] void refused(const VelmoraProfile& p, int field, const std::string& path) {
  const std::string name = profile_field_name(field);
  if (name.empty())
    fail(path, "the library refuses the profile (field " + std::to_string(field) + ")");
  fail(path + "." + name, "invalid value " + profile_to_json(p)[name].dump() +
                              " (the valid values are listed in velmora_profile.h)");
}

}  // namespace

json read_profile_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ProfileError("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  try {
    return json::parse(text.str());
  } catch (const json::parse_error& e) {
    fail(path, std::string("not valid JSON: ") + e.what());
  }
}

VelmoraProfile parse_profile(const json& doc,
                             const std::string& path,
                             const RadarBase& radar_base) {
  if (!doc.is_object()) fail(path, "must be an object of profile fields");
  VelmoraProfile p{};
  velmora_profile_defaults(&p);
  // The base is settled before the loop over the fields because it replaces the whole record;
  // applied later, it would wipe out values already read.
  if (auto base = doc.find("base"); base != doc.end()) {
    const std::string bp = path + ".base";
    if (!base->is_string()) fail(bp, "must be \"default\" or \"radar\"");
    const std::string name = base->get<std::string>();
    if (name == "radar") {
      p = radar_base(bp);
    } else if (name != "default") {
      fail(bp, "unknown base \"" + name + "\" (\"default\" or \"radar\")");
    }
  }
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const std::string& key = it.key();
    if (key == "base") continue;
    const std::string fp = path + "." + key;
    bool known = false;
// Each field expands to its own test, so the member's type picks the read_value overload. A key
// that matches no field leaves known false and is refused, which catches misspelt names.
#define VELMORA_TOOLS_FIELD_FROM_JSON(type, name) \
  if (!known && key == #name) {                   \
    read_value(*it, fp, &p.name);                 \
    known = true;                                 \
  }
    VELMORA_PROFILE_FIELDS(VELMORA_TOOLS_FIELD_FROM_JSON)
#undef VELMORA_TOOLS_FIELD_FROM_JSON
    if (!known) fail(path, "unknown field \"" + key + "\"");
  }
  // Checked last, on the finished record, so values that came from the base are judged along with
  // those in the document.
  if (const int bad = invalid_profile_field(p)) refused(p, bad, path);
  return p;
}

}  // namespace velmora_tools
