// The Python module's one use of the simulator core: run a scenario document the way velmora-sim
// does, into an output folder. Kept apart so that a change of the simulator's interface touches
// this file only.
#ifndef VELMORA_PYTHON_SIM_ADAPTER_H
#define VELMORA_PYTHON_SIM_ADAPTER_H

#include <stdexcept>
#include <string>
#include <vector>

#include "velmora.h"
#include "velmora_profile.h"

namespace velmora_py {

// A scenario document the simulator refuses; the message names the origin, the field and why.
class ScenarioRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

std::vector<std::string> builtin_scenario_names();

// The parameter record velmora-sim gives the library for an antenna turn of `revisit_period_s`.
RadarPara simulator_parameters(double revisit_period_s);

// The document of a built-in scenario; empty when there is none of that name.
std::string builtin_scenario_document(const std::string& name);

// Parses the document (`origin` starts every error message) and runs it through the library,
// writing <out_root>/<scenario name>/ exactly as velmora-sim does. The run uses `profile` when it
// is given (as velmora-sim's --profile FILE does), otherwise the scenario's own "profile" object
// or the defaults; with `radar_profile`, velmora_profile_for_radar with the scenario's own noise
// (velmora-sim's --profile radar). The profile in force before the run is restored after it.
// Returns that folder. The caller holds the library: no processor may be live.
std::string run_scenario_document(const std::string& document,
                                  const std::string& origin,
                                  const std::string& out_root,
                                  const VelmoraProfile* profile,
                                  bool radar_profile = false);

}  // namespace velmora_py

#endif  // VELMORA_PYTHON_SIM_ADAPTER_H
