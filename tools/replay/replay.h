// Replays a recording of ASTERIX target reports through libvelmora as a radar host would, and
// compares the library's tracks with the aircraft's own identities and velocity reports and with
// the radar's own tracker.
//
// Frame: x points north and y east, so that the library's azimuth (from x towards y) equals the
// recording's azimuth (clockwise from north) number for number, and so do the tracks' courses.
//
// Driving the library: the reports that carry a measured plot are sorted by time and cut into
// search batches of one sixteenth of the antenna turn (the turn period is the median interval
// between successive reports of one aircraft, unless given); the last batch of every turn asks
// for the search cycle. A batch holds at most 150 reports (the library reads no more): a fuller
// sixteenth is sent as several batches, of which only the last may ask for the cycle.
//
// Per report: slant range [m]; azimuth [deg]; elevation from the flight level on a spherical
// earth of 4/3 the earth's radius, with the radar's height (a report without a flight level uses
// its aircraft's last one within a minute, else elevation 0); radial velocity 0; time [ms] from
// the time of day. With a profile whose clock period is one day (the radar profile's) the time of
// day is passed as it is, so tracks pass midnight; with any other (the default profile has no
// wrapping clock) the host counts on past midnight itself.
//
// Outputs, into a folder that appears only when the run has finished (velmora-sim's layout where
// it applies; what may be replaced: tools/common/output_folder.h):
//   rows.csv    every row element and deleted id the library wrote
//   plots.csv   every report sent, with its identity and the radar's and the aircraft's values
//   run.json    the run: recording, turn period, batches, profile, parameters, timing
//   report.json the comparison (replay/comparison.h names every figure)
//   .velmora-output the marker of a replay's output
#ifndef VELMORA_TOOLS_REPLAY_REPLAY_H
#define VELMORA_TOOLS_REPLAY_REPLAY_H

#include <functional>
#include <string>

#include "replay/asterix.h"
#include "velmora_profile.h"

namespace velmora_replay {

struct ReplayOptions {
  std::string recording;
  std::string out;
  // The tracking profile: "radar" (velmora_profile_for_radar without Doppler, with the accuracy
  // below and a clock of one day), "default" (the library's defaults) or the path of a profile
  // document, a JSON object of the record's fields over a "base" of either (velmora-sim's
  // --profile FILE; common/profile_json.h).
  std::string profile = "radar";
  // A typical monopulse Mode S secondary radar, one standard deviation.
  double range_sigma_m = 30.0;
  double azimuth_sigma_deg = 0.05;
  double radar_height_m = 30.0;  // antenna above mean sea level [m]
  double turn_period_s = 0;      // 0: found from the data
  // The comparison: an aircraft counts as airborne within range when at least
  // airborne_min_plots of its plots have a flight level of at least airborne_fl within
  // compare_range_m.
  double airborne_fl = 5.0;
  double compare_range_m = 100000.0;
  int airborne_min_plots = 10;
  DecodeOptions decode;
};

struct ReplaySummary {
  std::string folder;
  std::string table;  // the printed comparison
  long long reports_sent = 0;
  int search_cycles = 0;
  double turn_period_s = 0;
  double decode_s = 0, replay_s = 0;
};

// Progress: the stage ("decode" or "replay") and its fraction done (decode: blocks so far, as a
// negative number, since the total is unknown until the end).
using Progress = std::function<void(const char* stage, double value)>;

// Throws velmora_tools::ProfileError, before decoding, for a profile file that cannot be read or
// used (the message names the file and the field); velmora_tools::OutputRefused, before
// decoding, for an output folder it may not write; RecordingError for a recording that cannot be
// read; velmora_tools::Interrupted after SIGINT
// or SIGTERM (catch_interrupts); std::runtime_error for other failures. In every case nothing is
// left in the output folder's place and no temporary file remains.
ReplaySummary run_replay(const ReplayOptions& options, const Progress& progress = {});

// Elevation [deg] of a target at flight level fl seen at slant range range_m by a radar
// radar_height_m above sea level, on a spherical earth of 4/3 the earth's radius.
double elevation_from_flight_level(double fl, double range_m, double radar_height_m);

// The "radar" profile: velmora_profile_for_radar for a radar without Doppler of the options'
// accuracy, on the radar's own clock (time of day, wrapping at midnight).
VelmoraProfile replay_radar_profile(const ReplayOptions& options);

}  // namespace velmora_replay

#endif  // VELMORA_TOOLS_REPLAY_REPLAY_H
