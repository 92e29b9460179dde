/*
 * Builds a library profile from a scenario radar's noise and lends it to the shared JSON parser
 * through a callback, so the radar base is worked out only when the parser asks for it. Failures
 * on both routes reach the caller as ScenarioError.
 */
#include "sim/profile_json.h"

namespace velmora_sim {

VelmoraProfile radar_profile(const RadarSpec& radar, const std::string& path) {
  VelmoraProfile p{};
  velmora_profile_for_radar(&p, radar.range_noise, radar.azimuth_noise,
                            radar.doppler ? radar.radial_velocity_noise : -1.0);
  if (const int bad = invalid_profile_field(p)) {
    // The field's name doubles as its key in the JSON form, which lets the message quote the
    // refused value.
    const std::string name = profile_field_name(bad);
    throw ScenarioError(path + ": the radar profile of this radar's noise is invalid: " + name +
                        " " + profile_to_json(p)[name].dump());
  }
  return p;
}

VelmoraProfile parse_profile(const nlohmann::json& document,
                             const std::string& path,
                             const RadarSpec& radar) {
  try {
    return velmora_tools::parse_profile(document, path, [&](const std::string& base_path) {
      return radar_profile(radar, base_path);
    });
  } catch (const velmora_tools::ProfileError& e) {
    throw ScenarioError(e.what());
  }
}

}  // namespace velmora_sim
