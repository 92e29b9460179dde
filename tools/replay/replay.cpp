#include "replay/replay.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "common/file.h"
#include "common/gate_messages.h"
#include "common/host_driver.h"
#include "common/interrupt.h"
#include "common/output_folder.h"
#include "common/profile_json.h"
#include "velmora.h"
#include "velmora_profile.h"

namespace velmora_replay {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using velmora_tools::batches_per_turn;
using velmora_tools::File;

constexpr double pi = 3.14159265358979323846;
constexpr double earth_radius_m = 6371000.0;
constexpr double effective_earth_radius_m = earth_radius_m * 4.0 / 3.0;  // standard refraction
constexpr double metres_per_fl = 30.48;                                  // 100 ft
constexpr double day_s = 86400.0;
constexpr long long day_ms = 86400000;
// A report without a flight level borrows its aircraft's last one no older than this.
constexpr double flight_level_hold_s = 60.0;
// Radar track numbers are reused: a number silent for longer than this starts a new track.
constexpr double radar_track_gap_s = 20.0;
// Successive reports of one aircraft further apart than this are not one turn apart.
constexpr double turn_interval_max_s = 30.0;
constexpr double turn_interval_min_s = 0.5;
// The comparison's straight flight: a roll angle (BDS 5,0) below this. [deg]
constexpr double wings_level_roll_deg = 5.0;
// Identities are Mode S addresses; a CAT001 plot, which carries none, is known by its Mode 3/A
// code.
std::string address_text(int a) {
  char b[8];
  std::snprintf(b, sizeof b, "%06x", a & 0xffffff);
  return b;
}
std::string mode3a_text(int code) {
  char b[8];
  std::snprintf(b, sizeof b, "A%04o", code & 07777);
  return b;
}

void write_json(const fs::path& file, const ordered_json& j) {
  velmora_tools::write_text_file(file, j.dump(2));
}

double wrap180(double deg) {
  double d = std::fmod(deg + 180.0, 360.0);
  if (d < 0) d += 360.0;
  return d - 180.0;
}

// Linear interpolation between order statistics (the convention of numpy's percentile).
double percentile(std::vector<double> v, double q) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const std::size_t i = static_cast<std::size_t>(pos);
  if (i + 1 >= v.size()) return v.back();
  return v[i] + (pos - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

ordered_json number_or_null(double v) { return std::isfinite(v) ? ordered_json(v) : nullptr; }

// One report sent to the library.
struct Sent {
  const AsterixReport* r = nullptr;
  double t = 0;               // continuous time [s]: time of day counted on past midnight
  int time_ms = 0;            // what the library got
  float elevation = 0;        // [deg]
  int elevation_from = 0;     // 0 own flight level, 1 its aircraft's last one, 2 none (0 deg)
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

struct Stats {
  std::vector<double> speed_err, course_err;
  // Wings level by the aircraft's own roll angle: a filter's lag in turns stays out.
  std::vector<double> level_speed_err, level_course_err;
  void add(double speed, double course, const AsterixReport& r) {
    const double es = std::fabs(speed - r.bds50_speed_mps);
    const double ec = std::fabs(wrap180(course - r.bds50_track_deg));
    speed_err.push_back(es);
    course_err.push_back(ec);
    if (std::fabs(r.bds50_roll_deg) < wings_level_roll_deg) {
      level_speed_err.push_back(es);
      level_course_err.push_back(ec);
    }
  }
};

// One identity's plots and the tracks that took them (track life -> plots), over all its plots
// and over its airborne plots within the compare range.
struct PerIdentity {
  long long plots = 0, airborne = 0;
  std::map<int, long long> lib, radar, lib_air, radar_air;
  long long lib_in = 0, lib_air_in = 0;
};

// Track life -> identity -> plots.
using TrackIdentities = std::map<int, std::map<int, long long>>;

// a / b, 0 when b is 0.
double share(long long a, long long b) {
  return b > 0 ? static_cast<double>(a) / static_cast<double>(b) : 0.0;
}

// The share of `total` the track with the most plots took.
double main_share(const std::map<int, long long>& m, long long total) {
  long long best = 0;
  for (const auto& kv : m) best = std::max(best, kv.second);
  return share(best, total);
}

long long covered(const std::map<int, long long>& m) {
  long long n = 0;
  for (const auto& kv : m) n += kv.second;
  return n;
}

// The airborne aircraft within range of one side: how many a track took a plot of, and the
// track ids per such aircraft.
struct AirborneCount {
  int airborne = 0, tracked = 0;
  double ids_sum = 0;
  int ids_max = 0;
  std::vector<std::string> untracked;
  void add(const std::string& name, const std::map<int, long long>& tracks) {
    ++airborne;
    if (!tracks.empty()) {
      ++tracked;
    } else {
      untracked.push_back(name);
    }
    ids_sum += static_cast<double>(tracks.size());
    ids_max = std::max(ids_max, static_cast<int>(tracks.size()));
  }
  double ids_mean() const { return airborne ? ids_sum / airborne : std::nan(""); }
};

// Of the plots with an identity in tracks, the share in a track whose main identity is theirs.
struct Purity {
  long long tracks = 0, no_identity = 0, impure = 0;
  double purity = 0;
};

Purity purity_of(const TrackIdentities& tracks) {
  Purity out;
  long long main_sum = 0, identified = 0;
  for (const auto& [life, counts] : tracks) {
    ++out.tracks;
    long long best = 0, with_id = 0;
    for (const auto& [id, n] : counts) {
      if (id < 0) continue;
      with_id += n;
      best = std::max(best, n);
    }
    if (with_id == 0) {
      ++out.no_identity;
      continue;
    }
    main_sum += best;
    identified += with_id;
    if (static_cast<double>(best) < 0.99 * static_cast<double>(with_id)) ++out.impure;
  }
  out.purity =
      identified ? static_cast<double>(main_sum) / static_cast<double>(identified) : std::nan("");
  return out;
}

// A figure in printf format f, "-" when it is not finite.
std::string fixed(double v, const char* f) {
  if (!std::isfinite(v)) return "-";
  char b[32];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

}  // namespace

double elevation_from_flight_level(double fl, double range_m, double radar_height_m) {
  const double re = effective_earth_radius_m;
  const double a = re + radar_height_m;
  const double b = re + fl * metres_per_fl;
  if (!(range_m > 0)) return 0.0;
  // Law of cosines in the triangle earth centre, radar, target.
  const double s = (b * b - a * a - range_m * range_m) / (2.0 * a * range_m);
  return std::asin(std::clamp(s, -1.0, 1.0)) * 180.0 / pi;
}

namespace {

// The tracking profile of a replay and the name run.json and report.json give it.
struct ReplayProfile {
  VelmoraProfile record{};
  std::string name;
};

// The radar profile of a radar without Doppler, of the options' accuracy, on the radar's own
// clock: time of day, wrapping at midnight.
VelmoraProfile radar_profile(const ReplayOptions& o) {
  VelmoraProfile p{};
  velmora_profile_for_radar(&p, o.range_sigma_m, o.azimuth_sigma_deg * pi / 180.0, -1.0);
  p.clock_period_ms = day_ms;
  return p;
}

// "radar", "default", or a profile file over either base, named by its file name.
ReplayProfile choose_profile(const ReplayOptions& o) {
  ReplayProfile chosen;
  if (o.profile == "radar") {
    chosen.record = radar_profile(o);
  } else if (o.profile == "default") {
    velmora_profile_defaults(&chosen.record);
  } else {
    chosen.record =
        velmora_tools::parse_profile(velmora_tools::read_profile_file(o.profile), o.profile,
                                     [&](const std::string&) { return radar_profile(o); });
    chosen.name = fs::path(o.profile).filename().string();
    return chosen;
  }
  chosen.name = o.profile;
  return chosen;
}

class Replay {
 public:
  Replay(const ReplayOptions& o, const Recording& rec, const ReplayProfile& profile)
      : o_(o), rec_(rec), profile_(profile.record), profile_name_(profile.name) {}

  void prepare() {
    // Measured plots with a time, in time order; time of day counted on past midnight: each
    // report is put on the day that brings it nearest the report before it, so that one sent
    // late from before midnight stays there.
    double previous = -1;
    for (const AsterixReport& r : rec_.reports) {
      if (!r.detection || !r.has_position || r.tod_s < 0 || !(r.range_m > 0)) {
        ++not_sent_;
        continue;
      }
      Sent s;
      s.r = &r;
      s.t = r.tod_s;
      if (r.category == 48) {
        if (previous >= 0) s.t += day_s * std::round((previous - r.tod_s) / day_s);
        previous = s.t;
      }
      sent_.push_back(s);
    }
    if (sent_.empty()) {
      throw RecordingError(o_.recording + ": no report with a measured position and a time");
    }
    std::stable_sort(sent_.begin(), sent_.end(),
                     [](const Sent& a, const Sent& b) { return a.t < b.t; });

    std::unordered_map<std::string, int> ids;
    for (Sent& s : sent_) {
      std::string key;
      if (s.r->address >= 0) {
        key = address_text(s.r->address);
      } else if (s.r->category == 1 && s.r->mode3a >= 0) {
        key = mode3a_text(s.r->mode3a);
      }
      if (key.empty()) continue;
      auto it = ids.find(key);
      if (it == ids.end()) {
        it = ids.emplace(key, static_cast<int>(names_.size())).first;
        names_.push_back(key);
        callsigns_.emplace_back();
      }
      s.identity = it->second;
      if (!s.r->callsign.empty()) callsigns_[it->second] = s.r->callsign;
    }

    turn_period_ = o_.turn_period_s > 0 ? o_.turn_period_s : find_turn_period();

    // Elevation from the flight level, or the aircraft's last one.
    std::vector<std::pair<double, double>> last_fl(names_.size(), {-1e300, 0});
    for (Sent& s : sent_) {
      double fl = 0;
      if (s.r->has_flight_level) {
        fl = s.r->flight_level;
        s.elevation_from = 0;
        if (s.identity >= 0) last_fl[s.identity] = {s.t, fl};
      } else if (s.identity >= 0 && s.t - last_fl[s.identity].first <= flight_level_hold_s) {
        fl = last_fl[s.identity].second;
        s.elevation_from = 1;
      } else {
        s.elevation_from = 2;
      }
      s.elevation = s.elevation_from == 2 ? 0.0f
                                          : static_cast<float>(elevation_from_flight_level(
                                                fl, s.r->range_m, o_.radar_height_m));
      s.airborne = s.r->has_flight_level && s.r->flight_level >= o_.airborne_fl &&
                   s.r->range_m <= o_.compare_range_m;
      if (profile_.clock_period_ms == day_ms) {
        // The radar's own clock: time of day, wrapping at midnight.
        long long ms = std::llround(s.r->tod_s * 1000.0) % day_ms;
        if (ms < 0) ms += day_ms;
        s.time_ms = static_cast<int>(ms);
      } else {
        s.time_ms = static_cast<int>(std::llround(s.t * 1000.0));
      }
    }
  }

  double find_turn_period() const {
    std::unordered_map<long long, double> last;
    std::vector<double> steps;
    for (const Sent& s : sent_) {
      long long key;
      if (s.identity >= 0) {
        key = s.identity;
      } else if (s.r->track_number >= 0) {
        key = (1ll << 40) + s.r->track_number;
      } else {
        continue;
      }
      auto it = last.find(key);
      if (it != last.end()) {
        const double dt = s.t - it->second;
        if (dt > turn_interval_min_s && dt < turn_interval_max_s) steps.push_back(dt);
      }
      last[key] = s.t;
    }
    if (steps.size() < 3) {
      throw RecordingError(o_.recording +
                           ": too few aircraft seen twice to find the antenna turn period; give "
                           "--turn-period");
    }
    return percentile(steps, 0.5);
  }

  void run(const fs::path& dir, const Progress& progress) {
    VelmoraProfile profile = profile_;
    params_ = radar_parameters(turn_period_);
    std::unique_ptr<velmora_tools::HostDriver> driver;
    try {
      driver.reset(new velmora_tools::HostDriver(&profile, params_));
    } catch (const velmora_tools::ProfileRefused& e) {
      throw std::runtime_error(std::string(e.what()) + " (check the radar's accuracy)");
    }
    driver_ = driver.get();

    File rows(dir / "rows.csv");
    rows_csv_ = &rows;
    rows.print(
        "call,mode,host_time_s,kind,row,element,track_id,point_count,x,y,height,vx,vy,"
        "range,azimuth,elevation,speed,amplitude,updated,beam_tracked,course,"
        "beam_cycle_row,meas_range,meas_azimuth_deg,meas_elevation_deg,"
        "meas_radial_velocity,prt,time_s,identity,plot_serial\n");

    velmora_tools::install_message_counter();
    const long long messages_before = velmora_tools::gate_message_count();
    const double batch_period = turn_period_ / batches_per_turn;
    const double t0 = sent_.front().t;
    std::size_t next = 0;
    const long long batches =
        static_cast<long long>(std::floor((sent_.back().t - t0) / batch_period)) + 1;
    // Whole turns, so that the last reports reach a search cycle.
    const long long total = (batches + batches_per_turn - 1) / batches_per_turn * batches_per_turn;
    for (long long b = 0; b < total; ++b) {
      const double end = t0 + static_cast<double>(b + 1) * batch_period;
      std::size_t stop = next;
      while (stop < sent_.size() && (sent_[stop].t < end || b + 1 == total)) ++stop;
      const int counter = static_cast<int>((b + 1) % 2000000000);
      send_sixteenth(next, stop - next, counter, end);
      next = stop;
      if (progress && (b % 256 == 0 || b + 1 == total)) {
        progress("replay", static_cast<double>(b + 1) / static_cast<double>(total));
      }
    }
    driver->close();
    driver_ = nullptr;
    gate_messages_ = velmora_tools::gate_message_count() - messages_before;
    rows.close();
    rows_csv_ = nullptr;
  }

  void write_plots(const fs::path& file) const {
    File f(file);
    f.print(
        "serial,block,time_ms,tod_s,range,azimuth,elevation,elevation_from,"
        "flight_level,identity,callsign,track_id,radar_track,radar_speed,"
        "radar_heading,bds50_speed,bds50_track,bds50_roll,x,y,mode3a\n");
    for (std::size_t i = 0; i < sent_.size(); ++i) {
      const Sent& s = sent_[i];
      const AsterixReport& r = *s.r;
      const double a = r.azimuth_deg * pi / 180.0;
      const double ground = r.range_m * std::cos(s.elevation * pi / 180.0);
      f.print("%zu,%ld,%d,%.4f,%.2f,%.4f,%.4f,%d,", i, r.block, s.time_ms, r.tod_s, r.range_m,
              r.azimuth_deg, s.elevation, s.elevation_from);
      if (r.has_flight_level) {
        f.print("%.2f,", r.flight_level);
      } else {
        f.print(",");
      }
      f.print("%s,%s,", s.identity >= 0 ? names_[s.identity].c_str() : "", r.callsign.c_str());
      if (s.life >= 0) {
        f.print("%d,", lives_[s.life].track_id);
      } else {
        f.print(",");
      }
      if (r.track_number >= 0) {
        f.print("%d,", r.track_number);
      } else {
        f.print(",");
      }
      if (r.has_track_velocity) {
        f.print("%.3f,%.3f,", r.track_speed_mps, r.track_heading_deg);
      } else {
        f.print(",,");
      }
      if (r.has_bds50) {
        f.print("%.3f,%.3f,", r.bds50_speed_mps, r.bds50_track_deg);
        if (std::isfinite(r.bds50_roll_deg)) f.print("%.2f", r.bds50_roll_deg);
        f.print(",");
      } else {
        f.print(",,,");
      }
      // x north, y east
      f.print("%.2f,%.2f,", ground * std::cos(a), ground * std::sin(a));
      if (r.mode3a >= 0) f.print("%04o", r.mode3a);
      f.print("\n");
    }
    f.close();
  }

  ordered_json run_record(double decode_s, double replay_s) const {
    ordered_json j;
    j["recording"] = o_.recording;
    j["format"] = rec_.format;
    j["blocks"] = rec_.blocks;
    j["reports_decoded"] = rec_.reports.size();
    j["reports_not_sent"] = not_sent_;
    j["other_category_records"] = rec_.other_category_records;
    j["cat001_blocks_cut_at_a_track_record"] = rec_.cat001_blocks_cut;
    j["cat001_truncated_time"] = rec_.truncated_time;
    j["reports_sent"] = reports_sent_;
    long long own = 0, held = 0, none = 0;
    for (const Sent& s : sent_) {
      (s.elevation_from == 0 ? own : s.elevation_from == 1 ? held : none) += 1;
    }
    j["elevation_from_flight_level"] = own;
    j["elevation_from_held_flight_level"] = held;
    j["elevation_unknown_sent_as_0"] = none;
    j["first_tod_s"] = sent_.front().r->tod_s;
    j["duration_s"] = sent_.back().t - sent_.front().t;
    j["axes"] = "x north, y east: azimuth and course clockwise from north";
    j["radar_height_m"] = o_.radar_height_m;
    j["turn_period_s"] = turn_period_;
    j["turn_period_from"] = o_.turn_period_s > 0 ? "command line" : "data";
    j["batches_per_turn"] = batches_per_turn;
    j["search_batches"] = batches_sent_;
    j["batches_split_over_150"] = split_batches_;
    j["search_cycles"] = search_cycles_;
    j["gate_messages"] = gate_messages_;
    j["profile_name"] = profile_name_;
    j["profile"] = velmora_tools::profile_to_json(profile_);
    j["params"] = {{"work_mode", params_.work_mode},
                   {"init_speed_min", params_.init_speed_min},
                   {"init_speed_max", params_.init_speed_max},
                   {"revisit_period", params_.revisit_period[0]},
                   {"confirm_plot_count", params_.confirm_plot_count},
                   {"q_model1", params_.q_model1},
                   {"q_model2_fast", params_.q_model2_fast},
                   {"q_model2_slow", params_.q_model2_slow},
                   {"q_model3_fast", params_.q_model3_fast},
                   {"q_model3_slow", params_.q_model3_slow}};
    j["decode_s"] = decode_s;
    j["replay_s"] = replay_s;
    j["search_cycle_ms_mean"] = search_cycle_ms_mean();
    j["search_cycle_ms_max"] = cycle_max_s_ * 1000.0;
    j["library_s"] = library_s_;
    return j;
  }

  // The comparison. For the library's tracks (a track id from creation to deletion) and for the
  // radar's own (a track number, split where it is silent for over 20 s):
  //   per aircraft identity: plots sent, how many tracks took them and the share the main one
  //     and all of them took; the same over its airborne plots within the compare range;
  //   aircraft airborne within range (airborne_min_plots such plots) and how many of them a
  //     track took at least one airborne plot of; track ids per such aircraft (over those plots);
  //   purity: of the plots with an identity in tracks, the share in a track whose main identity
  //     is theirs, over all plots and over airborne plots within range; tracks with no identity
  //     among their plots;
  //   speed and course errors of the track's estimate after the plot against the aircraft's own
  //     BDS 5,0 report in that same plot, over airborne plots within range, and over those of
  //     them flown wings level (BDS 5,0 roll angle below 5 degrees).
  // Counted once, then written as report.json and as the printed table.
  ordered_json compare(std::string* table) {
    assign_radar_lives();
    const Comparison c = count_comparison();
    *table = comparison_table(c);
    return comparison_json(c);
  }

  int search_cycles() const { return search_cycles_; }
  long long reports_sent() const { return reports_sent_; }
  double turn_period() const { return turn_period_; }

 private:
  // What the comparison counts for one side, the library's tracks or the radar's.
  struct SideFigures {
    AirborneCount airborne;
    Purity purity;
    double purity_airborne = 0;
    Stats stats;
  };
  struct Comparison {
    std::vector<PerIdentity> per;  // by identity index
    std::vector<int> order;        // identity indices in name order
    SideFigures library, radar;
    // The fastest row of any library track and of the radar's tracker [m/s]; the library's tracks
    // with a row faster than the fastest target initiation pairs (init_speed_max).
    double library_speed_max = 0, radar_speed_max = 0;
    int library_tracks_above_init_speed_max = 0;
  };

  // Every plot counted once into its identity, its tracks and the velocity errors; then the
  // airborne aircraft and the purities.
  Comparison count_comparison() const {
    const int n_id = static_cast<int>(names_.size());
    Comparison c;
    c.per.resize(static_cast<std::size_t>(n_id));
    TrackIdentities lib_tracks, radar_tracks, lib_air, radar_air;
    for (const Sent& s : sent_) {
      if (s.life >= 0) lib_tracks[s.life][s.identity] += 1;
      if (s.radar_life >= 0) radar_tracks[s.radar_life][s.identity] += 1;
      if (s.airborne && s.life >= 0) lib_air[s.life][s.identity] += 1;
      if (s.airborne && s.radar_life >= 0) radar_air[s.radar_life][s.identity] += 1;
      if (s.identity >= 0) {
        PerIdentity& p = c.per[static_cast<std::size_t>(s.identity)];
        ++p.plots;
        if (s.life >= 0) {
          ++p.lib[s.life];
          ++p.lib_in;
        }
        if (s.radar_life >= 0) ++p.radar[s.radar_life];
        if (s.airborne) {
          ++p.airborne;
          if (s.life >= 0) {
            ++p.lib_air[s.life];
            ++p.lib_air_in;
          }
          if (s.radar_life >= 0) ++p.radar_air[s.radar_life];
        }
      }
      if (s.r->has_track_velocity) {
        c.radar_speed_max = std::max(c.radar_speed_max, s.r->track_speed_mps);
      }
      if (s.airborne && s.r->has_bds50) {
        if (s.has_estimate) c.library.stats.add(s.speed, s.course, *s.r);
        if (s.r->has_track_velocity) {
          c.radar.stats.add(s.r->track_speed_mps, s.r->track_heading_deg, *s.r);
        }
      }
    }
    c.order.resize(static_cast<std::size_t>(n_id));
    for (int i = 0; i < n_id; ++i) c.order[static_cast<std::size_t>(i)] = i;
    std::sort(c.order.begin(), c.order.end(), [&](int a, int b) { return names_[a] < names_[b]; });
    for (int i : c.order) {
      const PerIdentity& p = c.per[static_cast<std::size_t>(i)];
      if (p.airborne < o_.airborne_min_plots) continue;
      c.library.airborne.add(names_[i], p.lib_air);
      c.radar.airborne.add(names_[i], p.radar_air);
    }
    for (const Life& l : lives_) {
      c.library_speed_max = std::max(c.library_speed_max, l.max_speed);
      if (l.max_speed > params_.init_speed_max) ++c.library_tracks_above_init_speed_max;
    }
    c.library.purity = purity_of(lib_tracks);
    c.radar.purity = purity_of(radar_tracks);
    c.library.purity_airborne = purity_of(lib_air).purity;
    c.radar.purity_airborne = purity_of(radar_air).purity;
    return c;
  }

  static ordered_json side_json(const SideFigures& f) {
    const AirborneCount& side = f.airborne;
    const Purity& pur = f.purity;
    const Stats& st = f.stats;
    ordered_json j;
    j["airborne_aircraft_in_range"] = side.airborne;
    j["tracked"] = side.tracked;
    j["untracked"] = side.untracked;
    j["track_ids_per_aircraft_mean"] = number_or_null(side.ids_mean());
    j["track_ids_per_aircraft_max"] = side.ids_max;
    j["tracks"] = pur.tracks;
    j["tracks_without_identity"] = pur.no_identity;
    j["tracks_below_purity_0_99"] = pur.impure;
    j["purity"] = number_or_null(pur.purity);
    j["purity_airborne_in_range"] = number_or_null(f.purity_airborne);
    j["velocity_compared_plots"] = st.speed_err.size();
    j["speed_error_median_mps"] = number_or_null(percentile(st.speed_err, 0.5));
    j["speed_error_p90_mps"] = number_or_null(percentile(st.speed_err, 0.9));
    j["course_error_median_deg"] = number_or_null(percentile(st.course_err, 0.5));
    j["course_error_p90_deg"] = number_or_null(percentile(st.course_err, 0.9));
    j["wings_level_compared_plots"] = st.level_speed_err.size();
    j["wings_level_speed_error_median_mps"] = number_or_null(percentile(st.level_speed_err, 0.5));
    j["wings_level_speed_error_p90_mps"] = number_or_null(percentile(st.level_speed_err, 0.9));
    j["wings_level_course_error_median_deg"] = number_or_null(percentile(st.level_course_err, 0.5));
    j["wings_level_course_error_p90_deg"] = number_or_null(percentile(st.level_course_err, 0.9));
    return j;
  }

  ordered_json comparison_json(const Comparison& c) const {
    ordered_json aircraft = ordered_json::array();
    for (int i : c.order) {
      const PerIdentity& p = c.per[static_cast<std::size_t>(i)];
      ordered_json a;
      a["identity"] = names_[i];
      a["callsign"] = callsigns_[i];
      a["plots"] = p.plots;
      a["airborne_plots_in_range"] = p.airborne;
      a["airborne_in_range"] = p.airborne >= o_.airborne_min_plots;
      a["library"] = {{"track_ids", p.lib.size()},
                      {"main_share", main_share(p.lib, p.plots)},
                      {"tracked_share", share(p.lib_in, p.plots)},
                      {"airborne_track_ids", p.lib_air.size()},
                      {"airborne_main_share", main_share(p.lib_air, p.airborne)},
                      {"airborne_tracked_share", share(p.lib_air_in, p.airborne)}};
      a["radar"] = {{"track_ids", p.radar.size()},
                    {"main_share", main_share(p.radar, p.plots)},
                    {"tracked_share", share(covered(p.radar), p.plots)},
                    {"airborne_track_ids", p.radar_air.size()},
                    {"airborne_main_share", main_share(p.radar_air, p.airborne)}};
      aircraft.push_back(a);
    }
    ordered_json report;
    report["recording"] = o_.recording;
    report["profile_name"] = profile_name_;
    report["airborne_flight_level_min"] = o_.airborne_fl;
    report["compare_range_m"] = o_.compare_range_m;
    report["airborne_min_plots"] = o_.airborne_min_plots;
    report["identities"] = names_.size();
    report["turn_period_s"] = turn_period_;
    report["search_cycle_ms_mean"] = search_cycle_ms_mean();
    report["search_cycle_ms_max"] = cycle_max_s_ * 1000.0;
    report["wings_level_roll_deg"] = wings_level_roll_deg;
    report["library"] = side_json(c.library);
    report["library"]["speed_max_mps"] = c.library_speed_max;
    report["library"]["tracks_above_init_speed_max"] = c.library_tracks_above_init_speed_max;
    report["radar"] = side_json(c.radar);
    report["radar"]["speed_max_mps"] = c.radar_speed_max;
    report["aircraft"] = aircraft;
    return report;
  }

  // The printed comparison: a line per identity, then the two sides' figures.
  std::string comparison_table(const Comparison& c) const {
    char line[256];
    std::string t;
    std::snprintf(line, sizeof line, "%-8s %-8s %6s %6s | %4s %6s %6s | %4s %6s | %4s %4s\n",
                  "identity", "callsign", "plots", "airb", "ids", "main", "in", "rids", "rmain",
                  "a-id", "a-rid");
    t += line;
    for (int i : c.order) {
      const PerIdentity& p = c.per[static_cast<std::size_t>(i)];
      const bool airborne = p.airborne >= o_.airborne_min_plots;
      std::snprintf(
          line, sizeof line, "%-8s %-8s %6lld %6lld | %4zu %6.3f %6.3f | %4zu %6.3f | %4s %4s\n",
          names_[i].c_str(), callsigns_[i].c_str(), p.plots, p.airborne, p.lib.size(),
          main_share(p.lib, p.plots), share(p.lib_in, p.plots), p.radar.size(),
          main_share(p.radar, p.plots), airborne ? std::to_string(p.lib_air.size()).c_str() : "-",
          airborne ? std::to_string(p.radar_air.size()).c_str() : "-");
      t += line;
    }
    t += "\n";
    std::snprintf(line, sizeof line, "%-40s %16s %16s\n", "", "velmora", "radar tracker");
    t += line;
    auto row = [&](const char* name, const std::string& a, const std::string& b) {
      std::snprintf(line, sizeof line, "%-40s %16s %16s\n", name, a.c_str(), b.c_str());
      t += line;
    };
    // A median and a 90th percentile, as "m/p".
    auto spread = [](const std::vector<double>& v) {
      return fixed(percentile(v, 0.5), "%.2f") + "/" + fixed(percentile(v, 0.9), "%.2f");
    };
    const SideFigures& l = c.library;
    const SideFigures& r = c.radar;
    auto frac = [](int a, int b) { return std::to_string(a) + "/" + std::to_string(b); };
    row("airborne aircraft within range tracked", frac(l.airborne.tracked, l.airborne.airborne),
        frac(r.airborne.tracked, r.airborne.airborne));
    row("track ids per aircraft (mean, max)",
        fixed(l.airborne.ids_mean(), "%.3f") + ", " + std::to_string(l.airborne.ids_max),
        fixed(r.airborne.ids_mean(), "%.3f") + ", " + std::to_string(r.airborne.ids_max));
    row("purity", fixed(l.purity.purity, "%.4f"), fixed(r.purity.purity, "%.4f"));
    row("purity, airborne plots within range", fixed(l.purity_airborne, "%.4f"),
        fixed(r.purity_airborne, "%.4f"));
    row("tracks (without identity)",
        std::to_string(l.purity.tracks) + " (" + std::to_string(l.purity.no_identity) + ")",
        std::to_string(r.purity.tracks) + " (" + std::to_string(r.purity.no_identity) + ")");
    row("speed error vs BDS 5,0 median/p90 m/s", spread(l.stats.speed_err),
        spread(r.stats.speed_err));
    row("course error vs BDS 5,0 median/p90 deg", spread(l.stats.course_err),
        spread(r.stats.course_err));
    row("velocity comparisons", std::to_string(l.stats.speed_err.size()),
        std::to_string(r.stats.speed_err.size()));
    row("wings level: speed error median/p90 m/s", spread(l.stats.level_speed_err),
        spread(r.stats.level_speed_err));
    row("wings level: course error median/p90 deg", spread(l.stats.level_course_err),
        spread(r.stats.level_course_err));
    row("highest track speed m/s", fixed(c.library_speed_max, "%.1f"),
        fixed(c.radar_speed_max, "%.1f"));
    row(("tracks faster than init_speed_max " + fixed(params_.init_speed_max, "%.0f") + " m/s")
            .c_str(),
        std::to_string(c.library_tracks_above_init_speed_max), "");
    row("search cycle ms (mean, max)",
        fixed(search_cycle_ms_mean(), "%.3f") + ", " + fixed(cycle_max_s_ * 1000.0, "%.3f"), "");
    row("turn period s", fixed(turn_period_, "%.3f"), "");
    return t;
  }

  double search_cycle_ms_mean() const {
    return search_cycles_ ? cycle_s_ * 1000.0 / search_cycles_ : 0.0;
  }

  static RadarPara radar_parameters(double turn_period) {
    RadarPara p;
    std::memset(&p, 0, sizeof p);
    p.work_mode = 0;
    // Pairing window: 15 m/s keeps taxiing and parked aircraft from starting tracks, 700 m/s
    // is beyond any airliner's ground speed. [m/s]
    p.init_speed_min = 15;
    p.init_speed_max = 700;
    // The coasting step is one antenna turn.
    const float period = static_cast<float>(turn_period);
    p.revisit_period[0] = p.revisit_period[1] = p.revisit_period[2] = period;
    p.confirm_plot_count = 4;
    // The simulator's Singer intensities (tools/sim): steady flight, gentle and hard manoeuvre.
    p.q_model1 = 0.4f;
    p.q_model2_slow = 3.6f;
    p.q_model2_fast = 25.6f;
    p.q_model3_slow = 10.0f;
    p.q_model3_fast = 150.0f;
    return p;
  }

  // One sixteenth of the turn, reports [first, first + count) of sent_, through the driver (as
  // several batches when it holds more than a batch may); Beam_Ctrl after every batch, as a radar
  // host does, though no tracking beam is ever asked for here.
  void send_sixteenth(std::size_t first, std::size_t count, int counter, double now) {
    std::vector<DataRev>& reports = batch_;
    reports.assign(count, DataRev{});
    if (count > 0) std::memset(reports.data(), 0, sizeof(DataRev) * count);
    for (std::size_t k = 0; k < count; ++k) {
      const Sent& s = sent_[first + k];
      DataRev& d = reports[k];
      d.range = static_cast<float>(s.r->range_m);
      d.azimuth = static_cast<float>(s.r->azimuth_deg);  // x north, y east
      d.elevation = s.elevation;
      d.radial_velocity = 0;
      d.amplitude = 1;
      d.time_ms = s.time_ms;
      // No Doppler: a PRT of 1 us makes the blind speed 8.9 km/s, so nothing ever folds.
      d.prt = 1;
      d.freq_code = 0;
      const int serial = static_cast<int>(first + k);
      std::memcpy(d.passthrough, &serial, sizeof serial);
    }
    const int batches = driver_->send_search_sixteenth(
        reports, counter,
        [&](const velmora_tools::BatchResult& result, std::size_t, std::size_t n) {
          reports_sent_ += static_cast<long long>(n);
          ++batches_sent_;
          ++call_;
          library_s_ += result.seconds();
          if (result.mode == 1) {
            ++search_cycles_;
            cycle_s_ += result.seconds();
            cycle_max_s_ = std::max(cycle_max_s_, result.seconds());
            record_cycle(result.mode, now);
          }
          velmora_tools::RowRoom& room = driver_->room();
          const int before = room.row_count;
          driver_->beam_ctrl();
          if (room.row_count > before) room.clear(before, room.row_count);
        });
    split_batches_ += batches - 1;
  }

  int serial_of(const Track& t) const {
    int serial = -1;
    std::memcpy(&serial, t.passthrough, sizeof serial);
    return serial >= 0 && static_cast<std::size_t>(serial) < sent_.size() ? serial : -1;
  }

  int life_of(int track_id, bool fresh) {
    auto it = live_.find(track_id);
    if (fresh || it == live_.end()) {
      lives_.push_back({track_id, 0});
      const int l = static_cast<int>(lives_.size()) - 1;
      live_[track_id] = l;
      return l;
    }
    return it->second;
  }

  void take(int serial, int life) {
    if (serial < 0) return;
    Sent& s = sent_[serial];
    if (s.life == life) return;
    s.life = life;
    ++lives_[life].plots;
  }

  void record_cycle(int mode, double now) {
    File& f = *rows_csv_;
    const velmora_tools::RowRoom& room = driver_->room();
    f.print("%lld,%d,%.3f,cycle,,,0,,,,,,,,,,,,,,,,,,,,,,,\n", call_, mode, now);
    const int last = room.rows_in_room();
    // Rows of tracks that lived before the cycle first, then the deletions, then the rows of
    // the tracks the cycle started (a new track may take an id deleted in the same cycle).
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        const int n = room.ids_in_room();
        for (int i = 0; i < n; ++i) {
          f.print("%lld,%d,%.3f,deleted,,,%d,,,,,,,,,,,,,,,,,,,,,,,\n", call_, mode, now,
                  room.deleted_id(i));
          live_.erase(room.deleted_id(i));
        }
      }
      for (int r = 0; r < last; ++r) {
        const int n = room.points(r);
        const bool fresh = room.row(r)[0].point_count > 1;
        if (fresh != (pass == 1)) continue;
        const int life = life_of(room.row(r)[0].track_id, fresh);
        for (int e = 0; e < n; ++e) {
          const Track& t = room.row(r)[e];
          const int serial = serial_of(t);
          write_row(mode, now, r, e, t, serial);
          Life& l = lives_[static_cast<std::size_t>(life)];
          if (t.speed > l.max_speed) l.max_speed = t.speed;
          if (t.updated == 1 || fresh) take(serial, life);
          if (!fresh && t.updated == 1 && serial >= 0) {
            Sent& s = sent_[serial];
            s.has_estimate = true;
            s.speed = t.speed;
            s.course = t.course;
          }
        }
      }
    }
    driver_->room().clear(0, last);
  }

  void write_row(int mode, double now, int r, int e, const Track& t, int serial) {
    const char* id =
        serial >= 0 && sent_[serial].identity >= 0 ? names_[sent_[serial].identity].c_str() : "";
    rows_csv_->print(
        "%lld,%d,%.3f,track,%d,%d,%d,%d,%.2f,%.2f,%.1f,%.3f,%.3f,%.2f,%.4f,%.4f,%.3f,"
        "%.2f,%d,%d,%.3f,%d,%.2f,%.4f,%.4f,%.3f,%.0f,%.3f,%s,%d\n",
        call_, mode, now, r, e, t.track_id, t.point_count, t.x, t.y, t.height, t.vx, t.vy, t.range,
        t.azimuth, t.elevation, t.speed, t.amplitude, t.updated, t.beam_tracked, t.course,
        t.beam_cycle_row, t.meas_range, t.meas_azimuth_deg, t.meas_elevation_deg,
        t.meas_radial_velocity, t.prt, t.time_s, id, serial);
  }

  void assign_radar_lives() {
    std::unordered_map<int, std::pair<int, double>> open;  // number -> life, last time
    int next = 0;
    for (Sent& s : sent_) {
      const int n = s.r->track_number;
      if (n < 0) continue;
      auto it = open.find(n);
      if (it == open.end() || s.t - it->second.second > radar_track_gap_s) {
        open[n] = {next++, s.t};
        it = open.find(n);
      }
      it->second.second = s.t;
      s.radar_life = it->second.first;
    }
  }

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
  File* rows_csv_ = nullptr;
  long long call_ = 0, reports_sent_ = 0, batches_sent_ = 0, split_batches_ = 0;
  int search_cycles_ = 0;
  long long gate_messages_ = 0;
  double cycle_s_ = 0, cycle_max_s_ = 0, library_s_ = 0;
  std::vector<Life> lives_;
  std::unordered_map<int, int> live_;  // track id -> current life
};

}  // namespace

ReplaySummary run_replay(const ReplayOptions& options, const Progress& progress) {
  // Before the decode: a profile file that cannot be used, or a destination the replay may not
  // write, stops it at once.
  const ReplayProfile profile = choose_profile(options);
  std::vector<std::string> inputs = {options.recording};
  if (options.profile != "radar" && options.profile != "default") inputs.push_back(options.profile);
  velmora_tools::OutputFolder folder(options.out, "velmora-replay", inputs);

  const auto t_start = Clock::now();
  DecodeOptions decode = options.decode;
  if (progress) {
    decode.progress = [&](long blocks) { progress("decode", -static_cast<double>(blocks)); };
  }
  const Recording rec = decode_recording(options.recording, decode);
  const double decode_s = std::chrono::duration<double>(Clock::now() - t_start).count();

  Replay replay(options, rec, profile);
  replay.prepare();

  const fs::path& tmp = folder.work();
  const auto t_replay = Clock::now();
  replay.run(tmp, progress);
  const double replay_s = std::chrono::duration<double>(Clock::now() - t_replay).count();
  ReplaySummary summary;
  const ordered_json report = replay.compare(&summary.table);
  // The output stage: every file of the replay goes into the work folder here, before the
  // commit lists it in the marker.
  replay.write_plots(tmp / "plots.csv");
  write_json(tmp / "report.json", report);
  write_json(tmp / "run.json", replay.run_record(decode_s, replay_s));
  velmora_tools::throw_if_interrupted();
  folder.commit();
  summary.folder = folder.destination().string();
  summary.reports_sent = replay.reports_sent();
  summary.search_cycles = replay.search_cycles();
  summary.turn_period_s = replay.turn_period();
  summary.decode_s = decode_s;
  summary.replay_s = replay_s;
  return summary;
}

}  // namespace velmora_replay
