#include "sim_adapter.h"

#include "common/gate_messages.h"
#include "message_handler.h"
#include "sim/builtin_scenarios.h"
#include "sim/host.h"
#include "sim/profile_json.h"
#include "sim/scenario.h"

namespace velmora_py {
namespace {

// The simulator counts the gate messages of its run with a Qt handler of its own, installed once.
// It is put under the module's handler, which hands it the gate messages while a run lasts.
QtMessageHandler simulator_counter() {
  static QtMessageHandler counter = [] {
    install_message_handler();
    velmora_tools::install_message_counter();
    return qInstallMessageHandler(module_message_handler());
  }();
  return counter;
}

struct RouteGateMessages {
  explicit RouteGateMessages(QtMessageHandler counter) { route_gate_messages_to(counter); }
  ~RouteGateMessages() { route_gate_messages_to(nullptr); }
  RouteGateMessages(const RouteGateMessages&) = delete;
  RouteGateMessages& operator=(const RouteGateMessages&) = delete;
};

}  // namespace

std::vector<std::string> builtin_scenario_names() { return velmora_sim::builtin_names(); }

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
  RouteGateMessages route(simulator_counter());
  return velmora_sim::run_scenario(scenario, out_root).folder;
}

}  // namespace velmora_py
