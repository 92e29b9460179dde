/*
 * Turns a finished replay session into its two records: a CSV with one row per sent report, and a
 * JSON object of counts, settings and timings. Both functions only read the session through const
 * accessors, so run_replay calls them after the run and the comparison. The CSV goes straight to
 * the path given, while the JSON object is returned for the caller to write. Both walk the same
 * list of sent reports, so the CSV's row count matches the list behind the elevation tallies.
 */
#include "replay/outputs.h"

#include <cmath>

#include "common/file.h"
#include "common/host_driver.h"
#include "common/profile_json.h"

namespace velmora_replay {

using nlohmann::ordered_json;
using velmora_tools::batches_per_turn;
using velmora_tools::File;

void write_plots(const ReplaySession& session, const std::filesystem::path& file) {
  const std::vector<Sent>& sent = session.sent();
  const std::vector<std::string>& names = session.names();
  const std::vector<Life>& lives = session.lives();
  File f(file);
  // The names here and the prints in the loop must stay in step: 21 columns, so each branch below
  // emits the same number of commas whether or not its value exists. A missing value is an empty
  // cell, not a zero.
  f.print(
      "serial,block,time_ms,tod_s,range,azimuth,elevation,elevation_from,"
      "flight_level,identity,callsign,track_id,radar_track,radar_speed,"
      "radar_heading,bds50_speed,bds50_track,bds50_roll,x,y,mode3a\n");
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Sent& s = sent[i];
    const AsterixReport& r = *s.r;
    const double a = r.azimuth_deg * pi / 180.0;
    // The slant range is projected onto the horizontal before it is split into x and y: 10000 m at
    // 60 degrees elevation gives 5000 m.
    const double ground = r.range_m * std::cos(s.elevation * pi / 180.0);
    f.print("%zu,%ld,%d,%.4f,%.2f,%.4f,%.4f,%d,", i, r.block, s.time_ms, r.tod_s, r.range_m,
            r.azimuth_deg, s.elevation, s.elevation_from);
    if (r.has_flight_level) {
      f.print("%.2f,", r.flight_level);
    } else {
      f.print(",");
    }
    // identity is an index into names; a negative one means the report has none and leaves the
    // cell empty.
    f.print("%s,%s,", s.identity >= 0 ? names[s.identity].c_str() : "", r.callsign.c_str());
    if (s.life >= 0) {
      f.print("%d,", lives[s.life].track_id);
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
      // The roll can be NaN while speed and track are valid, so it is tested on its own and its
      // comma is printed either way.
      if (std::isfinite(r.bds50_roll_deg)) f.print("%.2f", r.bds50_roll_deg);
      f.print(",");
    } else {
      f.print(",,,");
    }
    // x north, y east
    f.print("%.2f,%.2f,", ground * std::cos(a), ground * std::sin(a));
    // Printed as four octal digits, the usual way to write these codes: the integer 2052 becomes
    // 4004. As the last column it takes no comma.
    if (r.mode3a >= 0) f.print("%04o", r.mode3a);
    f.print("\n");
  }
  f.close();
}

ordered_json run_record(const ReplaySession& session, double decode_s, double replay_s) {
  const ReplayOptions& o = session.options();
  const Recording& rec = session.recording();
  const std::vector<Sent>& sent = session.sent();
  const RadarPara& params = session.params();
  // The ordered type keeps keys in insertion order, so the assignments below set the layout of the
  // output.
  ordered_json j;
  j["recording"] = o.recording;
  j["format"] = rec.format;
  j["blocks"] = rec.blocks;
  j["reports_decoded"] = rec.reports.size();
  j["reports_not_sent"] = session.not_sent();
  j["other_category_records"] = rec.other_category_records;
  j["cat001_blocks_cut_at_a_track_record"] = rec.cat001_blocks_cut;
  j["cat001_truncated_time"] = rec.truncated_time;
  j["reports_sent"] = session.reports_sent();
  long long own = 0, held = 0, none = 0;
  // The conditional picks which counter to increment: 0 is own, 1 is held, and any other value
  // falls to none, so the three add up to the number of sent reports.
  for (const Sent& s : sent) {
    (s.elevation_from == 0 ? own : s.elevation_from == 1 ? held : none) += 1;
  }
  j["elevation_from_flight_level"] = own;
  j["elevation_from_held_flight_level"] = held;
  j["elevation_unknown_sent_as_0"] = none;
  // front() and back() need at least one sent report.
  j["first_tod_s"] = sent.front().r->tod_s;
  // Taken from t, not tod_s, because the time of day restarts at midnight: 86390 to 10 would give
  // -86380.
  j["duration_s"] = sent.back().t - sent.front().t;
  j["axes"] = "x north, y east: azimuth and course clockwise from north";
  j["radar_height_m"] = o.radar_height_m;
  j["turn_period_s"] = session.turn_period();
  j["turn_period_from"] = o.turn_period_s > 0 ? "command line" : "data";
  j["batches_per_turn"] = batches_per_turn;
  j["search_batches"] = session.batches_sent();
  j["batches_split_over_150"] = session.split_batches();
  j["search_cycles"] = session.search_cycles();
  j["gate_messages"] = session.gate_messages();
  j["profile_name"] = session.profile_name();
  j["profile"] = velmora_tools::profile_to_json(session.profile());
  // Only the first element of revisit_period is recorded.
  j["params"] = {{"work_mode", params.work_mode},
                 {"init_speed_min", params.init_speed_min},
                 {"init_speed_max", params.init_speed_max},
                 {"revisit_period", params.revisit_period[0]},
                 {"confirm_plot_count", params.confirm_plot_count},
                 {"q_model1", params.q_model1},
                 {"q_model2_fast", params.q_model2_fast},
                 {"q_model2_slow", params.q_model2_slow},
                 {"q_model3_fast", params.q_model3_fast},
                 {"q_model3_slow", params.q_model3_slow}};
  j["decode_s"] = decode_s;
  j["replay_s"] = replay_s;
  j["search_cycle_ms_mean"] = session.search_cycle_ms_mean();
  j["search_cycle_ms_max"] = session.cycle_max_s() * 1000.0;
  j["library_s"] = session.library_s();
  return j;
}

}  // namespace velmora_replay
