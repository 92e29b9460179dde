/*
 * Hands the module's scenario calls to the simulator core and turns its refusals into
 * ScenarioRefused, so callers need none of the simulator's own types. A run parses the document,
 * replaces the profile if the caller chose one, mutes the gate tally, then runs and returns the
 * folder.
 */
#include "sim_adapter.h"

#include "common/gate_messages.h"
#include "sim/builtin_scenarios.h"
#include "sim/host.h"
#include "sim/profile_json.h"
#include "sim/scenario.h"

namespace velmora_py {

std::vector<std::string> builtin_scenario_names() { return velmora_sim::builtin_names(); }

RadarPara simulator_parameters(double revisit_period_s) {
  return velmora_sim::default_params(revisit_period_s);
}

std::string builtin_scenario_document(const std::string& name) {
  return velmora_sim::builtin_document(name);
}

std::string run_scenario_document(const std::string& document,
                                  const std::string& origin,
                                  const std::string& out_root,
                                  const VelmoraProfile* profile,
                                  bool radar_profile) {
  velmora_sim::Scenario scenario;
  try {
    scenario = velmora_sim::parse_scenario(document, origin);
  } catch (const velmora_sim::ScenarioError& e) {
    throw ScenarioRefused(e.what());
  }
  try {
    // radar_profile wins: when it is true, a profile given as well is not read. With neither, the
    // scenario keeps the profile it was parsed with.
    if (radar_profile) {
      scenario.profile =
          velmora_sim::radar_profile(scenario.radar, origin + " with profile='radar'");
      scenario.profile_source = "radar";
    } else if (profile != nullptr) {
      scenario.profile = *profile;
      scenario.profile_source = "python";
    }
  } catch (const velmora_sim::ScenarioError& e) {
    throw ScenarioRefused(e.what());
  }
  // The run counts its own gate messages for its run record; the session's tally neither
  // counts nor prints them.
  velmora_tools::install_message_counter();
  // The scope object needs a name to last until run_scenario has returned; an unnamed temporary
  // would end at this line.
  const velmora_tools::TallyModeScope quiet(velmora_tools::TallyMode::ignore);
  return velmora_sim::run_scenario(scenario, out_root).folder;
}

}  // namespace velmora_py
