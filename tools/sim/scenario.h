// A radar scenario for the simulated host: the radar, its clutter and tracking beam, the
// parameter record handed to the library, the targets with their manoeuvres, and the operator's
// actions. Scenarios are JSON documents (format in tools/README.md); parse_scenario checks every
// field strictly, so a misspelt field or an impossible value is an error that names the field,
// never a silent default.
#ifndef VELMORA_TOOLS_SIM_SCENARIO_H
#define VELMORA_TOOLS_SIM_SCENARIO_H

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmora.h"
#include "velmora_profile.h"

namespace velmora_sim {

// A scenario that cannot be run; the message names the file, the field and the problem.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One manoeuvre of a target, held for `duration` seconds. Turns are coordinated: the speed
// stays what `accel` makes it and the velocity turns at turn_rate, or at (turn_g * g) / speed.
struct Leg {
  double duration = 0;   // [s]
  double turn_g = 0;     // horizontal lateral acceleration [g], positive turns left (ccw)
  double turn_rate = 0;  // [deg/s], positive turns left; exclusive with turn_g
  bool has_turn_rate = false;
  double accel = 0;       // along-track acceleration [m/s^2]
  double climb_rate = 0;  // vertical speed during the leg [m/s]
};

// One state of a sampled trajectory: time [s from the scenario start], position [m] and
// velocity [m/s] in the radar's frame.
struct TrajectorySample {
  double t = 0;
  double x = 0, y = 0, z = 0;
  double vx = 0, vy = 0, vz = 0;
};

struct TargetSpec {
  int id = 0;                  // truth id, 1 or more; carried in every report's passthrough
  double start_time = 0;       // [s] from the scenario start
  double end_time = 0;         // [s]; the scenario duration when not given
  double x = 0, y = 0, z = 0;  // start position [m]
  double speed = 0;            // horizontal speed [m/s]
  double course = 0;           // [deg] from the x axis towards the y axis
  double pd = 0.9;             // detection probability per scan crossing and per dwell
  double rcs = 5;              // radar cross section [m^2], sets the amplitude
  std::vector<Leg> legs;       // then straight and level until end_time
  // Instead of position, speed, course and legs: the path as states at increasing times (a
  // recorded aircraft's smoothed track), read between them by cubic Hermite interpolation.
  std::vector<TrajectorySample> trajectory;
};

struct RadarSpec {
  double revisit_period = 2.0;                // one antenna turn [s] (30 rpm), 16 batches
  std::vector<int> prt_us{100};               // batch b uses prt_us[b mod size]
  std::vector<int> freq_code{0};              // batch b uses freq_code[b mod size]
  double range_min = 200, range_max = 60000;  // instrumented slant range [m]
  double range_noise = 10;                    // [m]
  double azimuth_noise = 0.02;                // [rad]
  double elevation_noise = 0.02;              // [rad]
  double radial_velocity_noise = 2;           // [m/s]
  // false: a radar without Doppler. Its reports carry radial velocity 0, the only value such a
  // host has to send; the radar profile then leaves radial velocity out of the measurement.
  bool doppler = true;
  double start_azimuth = 0;        // antenna azimuth at time 0 [deg]
  int clock_start_ms = 0;          // host clock at time 0 [ms]
  double reference_snr = 20;       // amplitude [dB] of 1 m^2 at reference_range
  double reference_range = 20000;  // [m]
};

struct ClutterSpec {
  double rate = 0;                             // mean false plots per batch (Poisson)
  double range_min = 1000, range_max = 40000;  // uniform in area over this annulus [m]
  double elevation_max = 10;                   // false plots at elevations 0 .. this [deg]
};

struct BeamSpec {
  double dwell_delay = 0.33;  // a dwell follows a valid Beam_Ctrl this late [s]
  // Targets within this of the pointing are seen [deg]: a 12-degree beam, about ten times the
  // 0.02 rad azimuth accuracy, as a monopulse beam at 20 dB gives.
  double azimuth_halfwidth = 6;
  double range_gate = 1500;  // and within this of the pointed range [m]
  double pd = 0.95;          // detection probability in a dwell
  int prt_us = 100;
  int freq_code = 0;
};

enum class ActionType { tracking_start, track_delete, set_params };

struct Action {
  double time = 0;  // [s]
  ActionType type = ActionType::tracking_start;
  int target = 0;         // truth id whose nearest track the action names
  nlohmann::json params;  // set_params: the fields to change
};

// The library's default tracking profile (velmora_profile_defaults).
VelmoraProfile library_default_profile();

struct Scenario {
  std::string name;
  std::string description;
  double duration = 0;  // [s]
  unsigned seed = 1;
  RadarSpec radar;
  ClutterSpec clutter;
  BeamSpec beam;
  RadarPara params;  // the record given with track_process_parameters_initial
  std::vector<TargetSpec> targets;
  std::vector<Action> actions;  // in time order
  nlohmann::json source;        // the document as given, written next to the outputs
  // The tracking profile the run sets before its first GetB (and restores afterwards): the
  // scenario's "profile" object, or the library's defaults without one. A host program may
  // replace it (velmora-sim's --profile does) before run_scenario.
  VelmoraProfile profile = library_default_profile();
  // Where the profile came from, for run.json: "default", "scenario", "radar" or a file name.
  std::string profile_source = "default";
};

// The parameter record a short-range Ku-band search radar uses with this library: revisit
// period, initiation speed window, confirmation length and the three IMM noise intensities
// (reasons next to each value in scenario.cpp).
RadarPara default_params(double revisit_period);

// Parses and checks a scenario document. `origin` (a file name) starts every error message.
Scenario parse_scenario(const std::string& text, const std::string& origin);

// Applies the parameter fields of `fields` (the "params" object of a scenario or of a
// set_params action) to `params`. Throws ScenarioError naming `path` on a bad field.
void apply_params(const nlohmann::json& fields, const std::string& path, RadarPara& params);

}  // namespace velmora_sim

#endif  // VELMORA_TOOLS_SIM_SCENARIO_H
