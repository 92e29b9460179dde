// The simulated radar host: drives libvelmora through its public interface exactly as a radar
// host does, with the calling order of velmora.h, and records what went in and what came out.
//
// Per scenario, run_scenario writes into <out>/<name>/:
//   rows.csv      every row element and deleted id the library wrote, with call number and mode
//   truth.csv     every target's state every 0.5 s
//   plots.csv     every report sent
//   run.json      the run: counts, timing, the tracking profile, zones, operator actions and how
//                 they resolved
//   scenario.json the scenario document
//   .velmora-output  the marker of the simulator's output (tools/common/output_folder.h)
// The files are written into a hidden temporary folder that is moved into place only when the
// run has finished, so an interrupted or failed run never leaves a folder that looks complete;
// an earlier run's folder is replaced only when it holds nothing but what that run (and the
// report script) wrote.
//
// simulate() runs the same session and returns the same content in memory, one record per line
// of those files, for a host program that drives the simulator in-process; write_outputs()
// writes such a result as run_scenario would (byte for byte, but for the wall times in
// run.json). run_scenario streams its files instead, so a day-long scenario of many targets
// does not have to fit in memory.
//
// The tracking profile: every run sets scenario.profile with velmora_set_profile before its
// first GetB and restores the process's previous profile when it ends, so a caller's own
// profile survives a run. Calls are not reentrant: one run at a time per process (the library
// has one processor).
#ifndef VELMORA_TOOLS_SIM_HOST_H
#define VELMORA_TOOLS_SIM_HOST_H

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/radar_model.h"
#include "sim/scenario.h"

namespace velmora_sim {

struct RunSummary {
  std::string folder;  // where the outputs went; empty for simulate()
  int search_cycles = 0;
  int dwells = 0;
  long long reports = 0;
  long long gate_messages = 0;
  double search_cycle_ms = 0;  // mean wall time of one search-cycle track_process call
};

// Called now and then with the fraction of the scenario done.
using Progress = std::function<void(double fraction)>;

// What a line of rows.csv is: a row element the library wrote after a search cycle or a dwell
// (track), a row Beam_Ctrl appended (grant), a deleted id, or the marker of a mode-1 or mode-3
// call, so that a cycle that wrote nothing still counts.
enum class RowKind { cycle, track, grant, deleted };
const char* row_kind_name(RowKind kind);

// One line of rows.csv. The Track fields are the library's, as written; a deleted line carries
// only track_id, a cycle marker none.
struct RowRecord {
  long long call = 0;     // number of the data_preprocess call, from 1
  int mode = 0;           // its mode
  double sim_time_s = 0;  // host clock at the call [s]
  RowKind kind = RowKind::cycle;
  int row = -1, element = -1;  // track and grant: row and element index
  int track_id = 0, point_count = 0;
  float x = 0, y = 0, height = 0, vx = 0, vy = 0;
  float range = 0, azimuth = 0, elevation = 0, speed = 0, amplitude = 0;
  int updated = 0, beam_tracked = 0;
  float course = 0;
  int beam_cycle_row = 0;
  float meas_range = 0, meas_azimuth_deg = 0, meas_elevation_deg = 0, meas_radial_velocity = 0;
  float prt = 0, time_s = 0;
  int truth_id = 0, plot_serial = 0;  // from the passthrough block of the element's last plot
};

// One line of plots.csv: a report sent, with what the simulator knows of it.
struct PlotRecord {
  long long call = 0;   // the data_preprocess call that carried it
  int report_type = 0;  // 0 search, 1 tracking-beam dwell
  int time_ms = 0;
  int truth_id = 0, serial = 0;
  float range = 0, azimuth = 0, elevation = 0, radial_velocity = 0, amplitude = 0;
  int prt = 0, freq_code = 0;
  double true_radial_velocity = 0;  // unfolded, before noise [m/s]
  double x = 0, y = 0;              // horizontal position of the measured plot [m]
};

// One line of truth.csv.
struct TruthRecord {
  double time_s = 0;  // host clock [s]
  int target_id = 0;
  TruthState state;
};

struct RunResult {
  RunSummary summary;
  std::vector<TruthRecord> truth;
  std::vector<PlotRecord> plots;
  std::vector<RowRecord> rows;
  nlohmann::ordered_json record;  // the content of run.json
};

// Throws velmora_tools::OutputRefused when run_scenario could not write <out_root>/<name>: it is
// a file, or a folder that is not an earlier output of the simulator's holding only what that
// run wrote (tools/common/output_folder.h).
void check_output(const Scenario& scenario, const std::string& out_root);

// Runs the scenario and writes its folder under out_root; throws on a failed run or a folder it
// may not write (check_output), leaving nothing that looks complete and no user's file touched.
RunSummary run_scenario(const Scenario& scenario,
                        const std::string& out_root,
                        const Progress& progress = {});

// Runs the scenario and returns everything in memory; writes no file.
RunResult simulate(const Scenario& scenario, const Progress& progress = {});

// Writes a simulate() result as run_scenario's folder; returns its summary with the folder.
RunSummary write_outputs(const Scenario& scenario,
                         const RunResult& result,
                         const std::string& out_root);

}  // namespace velmora_sim

#endif  // VELMORA_TOOLS_SIM_HOST_H
