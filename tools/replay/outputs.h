// The replay's own record of a run: plots.csv (every report sent) and run.json.
#ifndef VELMORA_TOOLS_REPLAY_OUTPUTS_H
#define VELMORA_TOOLS_REPLAY_OUTPUTS_H

#include <filesystem>
#include <nlohmann/json.hpp>

#include "replay/session.h"

namespace velmora_replay {

void write_plots(const ReplaySession& session, const std::filesystem::path& file);
nlohmann::ordered_json run_record(const ReplaySession& session, double decode_s, double replay_s);

}  // namespace velmora_replay

#endif  // VELMORA_TOOLS_REPLAY_OUTPUTS_H
