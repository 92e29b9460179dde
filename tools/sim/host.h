// The simulated radar host: drives libvelmora through its public interface exactly as a radar
// host does, with the calling order of velmora.h, and writes what went in and what came out.
//
// Per scenario it writes, into <out>/<name>/:
//   rows.csv      every row element and deleted id the library wrote, with call number and mode
//   truth.csv     every target's state every 0.5 s
//   plots.csv     every report sent
//   run.json      the run: counts, timing, zones, operator actions and how they resolved
//   scenario.json the scenario document
// The files are written into a hidden temporary folder that is renamed only when the run has
// finished, so an interrupted or failed run never leaves a folder that looks complete.
#ifndef VELMORA_TOOLS_SIM_HOST_H
#define VELMORA_TOOLS_SIM_HOST_H

#include <functional>
#include <string>

#include "sim/scenario.h"

namespace velmora_sim {

struct RunSummary {
  std::string folder;  // where the outputs went
  int search_cycles = 0;
  int dwells = 0;
  long long reports = 0;
  long long gate_messages = 0;
  double search_cycle_ms = 0;  // mean wall time of one search-cycle track_process call
};

// Called now and then with the fraction of the scenario done.
using Progress = std::function<void(double fraction)>;

RunSummary run_scenario(const Scenario& scenario,
                        const std::string& out_root,
                        const Progress& progress = {});

// Installs the Qt message handler that counts the library's gated-pair messages instead of
// printing them; other messages go to stderr. Idempotent.
void install_message_counter();
long long gate_message_count();

}  // namespace velmora_sim

#endif  // VELMORA_TOOLS_SIM_HOST_H
