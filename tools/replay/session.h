// Driving the library with a decoded recording: the reports a replay sends (in time order, with
// their identities, elevations and library times), the search batches and cycles through the
// host driver, rows.csv, and which library track took each report.
#ifndef VELMORA_TOOLS_REPLAY_SESSION_H
#define VELMORA_TOOLS_REPLAY_SESSION_H

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/file.h"
#include "common/host_driver.h"
#include "replay/asterix.h"
#include "replay/replay.h"
#include "velmora.h"
#include "velmora_profile.h"

namespace velmora_replay {

constexpr double pi = 3.14159265358979323846;
constexpr double day_s = 86400.0;
constexpr long long day_ms = 86400000;
// A report without a flight level borrows its aircraft's last one no older than this.
constexpr double flight_level_hold_s = 60.0;

// How a report's elevation was found.
enum ElevationFrom { elevation_own = 0, elevation_held = 1, elevation_none = 2 };

// One report sent to the library.
struct Sent {
  const AsterixReport* r = nullptr;
  double t = 0;               // continuous time [s]: time of day counted on past midnight
  int time_ms = 0;            // what the library got
  float elevation = 0;        // [deg]
  int elevation_from = 0;     // ElevationFrom
  int identity = -1;          // index into the identity names, -1 none
  bool airborne = false;      // flight level of at least airborne_fl within compare range
  int life = -1;              // library track life that took it
  int radar_life = -1;        // radar track life it belongs to
  bool has_estimate = false;  // the life's row after this plot's update
  double speed = 0, course = 0;
};

// A library track from its creation to its deletion (track ids are reused).
struct Life {
  int track_id = 0;
  long long plots = 0;
  double max_speed = 0;  // the fastest of its rows' elements [m/s]
};

// Identities are Mode S addresses; a CAT001 plot, which carries none, is known by its Mode 3/A
// code. Empty for a report with neither.
std::string identity_key(const AsterixReport& r);

// Time of day counted on past midnight: each report is put on the day that brings it nearest
// the report before it (previous_t < 0: none), so that one sent late from before midnight stays
// there.
double continuous_time(double tod_s, double previous_t);

// The library's time of a report [ms]: the time of day as it is on a clock of one day (the radar
// profile's), so that tracks pass midnight; the continuous time on any other.
int library_time_ms(double tod_s, double t, long long clock_period_ms);

// Elevations from flight levels, each report in time order: its own flight level, else its
// aircraft's last one within flight_level_hold_s, else none (0 degrees).
class ElevationHold {
 public:
  explicit ElevationHold(double radar_height_m) : radar_height_m_(radar_height_m) {}
  // Fills s->elevation and s->elevation_from from s->r, s->t and s->identity.
  void apply(Sent* s);

 private:
  double radar_height_m_;
  std::unordered_map<int, std::pair<double, double>> last_fl_;  // identity -> time, level
};

// The DataRev of a report: measured range and azimuth (x north, y east), the elevation found, no
// Doppler, the library time; its serial number in the passthrough block.
DataRev data_rev(const Sent& s, int serial);

// The replay's parameter record for an antenna turning in turn_period [s].
RadarPara radar_parameters(double turn_period);

class ReplaySession {
 public:
  ReplaySession(const ReplayOptions& o,
                const Recording& rec,
                const VelmoraProfile& profile,
                const std::string& profile_name)
      : o_(o), rec_(rec), profile_(profile), profile_name_(profile_name) {}

  // The reports to send in time order, their identities, the turn period and the elevations.
  void prepare();
  // Every search batch through the library, rows.csv into dir.
  void run(const std::filesystem::path& dir, const Progress& progress);
  // The radar track lives of the reports (a track number silent for over radar_track_gap_s
  // starts a new one).
  void assign_radar_lives();

  const ReplayOptions& options() const { return o_; }
  const Recording& recording() const { return rec_; }
  const std::vector<Sent>& sent() const { return sent_; }
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& callsigns() const { return callsigns_; }
  const std::vector<Life>& lives() const { return lives_; }
  const VelmoraProfile& profile() const { return profile_; }
  const std::string& profile_name() const { return profile_name_; }
  const RadarPara& params() const { return params_; }
  long long not_sent() const { return not_sent_; }
  double turn_period() const { return turn_period_; }
  long long reports_sent() const { return reports_sent_; }
  long long batches_sent() const { return batches_sent_; }
  long long split_batches() const { return split_batches_; }
  int search_cycles() const { return search_cycles_; }
  long long gate_messages() const { return gate_messages_; }
  double library_s() const { return library_s_; }
  double cycle_max_s() const { return cycle_max_s_; }
  double search_cycle_ms_mean() const {
    return search_cycles_ ? cycle_s_ * 1000.0 / search_cycles_ : 0.0;
  }

 private:
  double find_turn_period() const;
  void send_sixteenth(std::size_t first, std::size_t count, int counter, double now);
  int serial_of(const Track& t) const;
  int life_of(int track_id, bool fresh);
  void take(int serial, int life);
  void record_cycle(int mode, double now);
  void write_row(int mode, double now, int r, int e, const Track& t, int serial);

  const ReplayOptions& o_;
  const Recording& rec_;
  std::vector<Sent> sent_;
  std::vector<std::string> names_, callsigns_;
  long long not_sent_ = 0;
  double turn_period_ = 0;
  const VelmoraProfile profile_;
  const std::string profile_name_;
  RadarPara params_{};
  velmora_tools::HostDriver* driver_ = nullptr;  // while run() lasts
  std::vector<DataRev> batch_;
  velmora_tools::File* rows_csv_ = nullptr;
  long long call_ = 0, reports_sent_ = 0, batches_sent_ = 0, split_batches_ = 0;
  int search_cycles_ = 0;
  long long gate_messages_ = 0;
  double cycle_s_ = 0, cycle_max_s_ = 0, library_s_ = 0;
  std::vector<Life> lives_;
  std::unordered_map<int, int> live_;  // track id -> current life
};

}  // namespace velmora_replay

#endif  // VELMORA_TOOLS_REPLAY_SESSION_H
