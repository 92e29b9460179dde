// The default scenario set: runs with no file. Each is a scenario document in the same JSON
// format a user writes, so `velmora-sim --print NAME` gives a starting point for one's own.
#ifndef VELMORA_TOOLS_SIM_BUILTIN_SCENARIOS_H
#define VELMORA_TOOLS_SIM_BUILTIN_SCENARIOS_H

#include <string>
#include <vector>

namespace velmora_sim {

// Names in the order the demo runs them.
std::vector<std::string> builtin_names();

// The document of a built-in scenario; empty when there is none of that name.
std::string builtin_document(const std::string& name);

}  // namespace velmora_sim

#endif  // VELMORA_TOOLS_SIM_BUILTIN_SCENARIOS_H
