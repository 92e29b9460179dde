/*
 * Measures how well two sets of tracks, the library's and the radar's own, follow the identified
 * aircraft of a replay, and reports the result as JSON and as text. One pass over the session's
 * sent plots fills two views of the same counts, identity to tracks and track to identities, along
 * with the velocity errors against the aircraft's own reports. Per-aircraft shares and track ids
 * come from the first view, purity from the second. Both outputs are written from that single set
 * of counts, so they cannot disagree. The session is only read, through references that must not
 * outlive it.
 */
#include "replay/comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "common/search_batches.h"

namespace velmora_replay {
namespace {

using nlohmann::ordered_json;
using velmora_tools::percentile;

// The comparison's straight flight: a roll angle (BDS 5,0) below this. [deg]
constexpr double wings_level_roll_deg = 5.0;

// Brings an angle difference into [-180, 180), so that courses either side of north compare as
// close. For 10 - 350 = -340, fmod(-160, 360) stays -160 because fmod keeps the sign of its first
// argument; adding 360 gives 200 and the result is 20. Exactly 180 becomes -180, which makes no
// difference to a caller that takes the absolute value.
double wrap180(double deg) {
  double d = std::fmod(deg + 180.0, 360.0);
  if (d < 0) d += 360.0;
  return d - 180.0;
}

// JSON has no NaN or infinity, so a figure with nothing behind it, such as a mean over no
// aircraft, is written as null.
ordered_json number_or_null(double v) { return std::isfinite(v) ? ordered_json(v) : nullptr; }

// Absolute errors of one side, an entry per compared plot. The speed and course lists grow
// together; the level lists hold the subset flown without much bank.
struct Stats {
  std::vector<double> speed_err, course_err;
  // Wings level by the aircraft's own roll angle: a filter's lag in turns stays out.
  std::vector<double> level_speed_err, level_course_err;
  // The caller must have checked has_bds50: without it the report's speed and track are just their
  // zero defaults and would be taken as real.
  void add(double speed, double course, const AsterixReport& r) {
    const double es = std::fabs(speed - r.bds50_speed_mps);
    const double ec = std::fabs(wrap180(course - r.bds50_track_deg));
    speed_err.push_back(es);
    course_err.push_back(ec);
    // A NaN roll makes this false, so a plot with no valid roll angle counts in the overall errors
    // but not in the wings-level ones. The sign does not matter: -4.9 degrees is level, 5.0 is
    // not.
    if (std::fabs(r.bds50_roll_deg) < wings_level_roll_deg) {
      level_speed_err.push_back(es);
      level_course_err.push_back(ec);
    }
  }
};

// One identity's plots and the tracks that took them (track life -> plots), over all its plots
// and over its airborne plots within the compare range.
struct PerIdentity {
  // The size of a map is the number of different tracks that took the identity's plots. Untracked
  // plots are in plots and airborne but in no map, so the map's counts may add up to less.
  long long plots = 0, airborne = 0;
  std::map<int, long long> lib, radar, lib_air, radar_air;
  // Running sums of the counts in lib and lib_air, raised together with them. The radar's maps
  // have no such sums; covered adds them up when needed.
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
  // The total is all the identity's plots, not just the tracked ones, so gaps lower the share as
  // much as splits do. With 10 plots, 6 in one track, 2 in another and 2 in none, the main share
  // is 0.6 while the tracked share is 0.8. An empty map gives 0.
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
  // An aircraft that no track took still counts in airborne and adds 0 to ids_sum, so it pulls the
  // mean down. Aircraft with 1, 2 and 0 track ids give a mean of 1.0, a maximum of 2 and 2
  // tracked; a mean near 1 therefore has to be read along with tracked.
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

// Each track's main identity is the one with most of its plots, and purity weighs tracks by their
// identified plots. A track with 98 plots of one aircraft and 2 of another, and a second with 50
// of one aircraft, give 148/150, about 0.987, and the first is impure since 98 is below 99% of
// 100. An aircraft split over several tracks costs no purity; that shows in the track ids per
// aircraft.
Purity purity_of(const TrackIdentities& tracks) {
  Purity out;
  long long main_sum = 0, identified = 0;
  for (const auto& [life, counts] : tracks) {
    ++out.tracks;
    long long best = 0, with_id = 0;
    for (const auto& [id, n] : counts) {
      // A negative identity marks a plot that names no aircraft. It neither helps nor harms the
      // purity, but a track made of nothing else is counted in no_identity.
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
  // The format must take exactly one double. Text beyond 31 characters would be cut off by the
  // buffer below.
  if (!std::isfinite(v)) return "-";
  char b[32];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

class Comparer {
 public:
  // Mostly binds references into the session, so a Comparer is meant to be short-lived; compare at
  // the end of the file uses a temporary one.
  explicit Comparer(const ReplaySession& s)
      : o_(s.options()),
        sent_(s.sent()),
        names_(s.names()),
        callsigns_(s.callsigns()),
        lives_(s.lives()),
        params_(s.params()),
        profile_name_(s.profile_name()),
        turn_period_(s.turn_period()),
        cycle_max_s_(s.cycle_max_s()),
        session_(s) {}

  // The table is written unconditionally, so the pointer must not be null.
  ordered_json compare(std::string* table) const {
    const Comparison c = count_comparison();
    *table = comparison_table(c);
    return comparison_json(c);
  }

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
      // Plots without an identity go into the track maps too, under their negative index.
      // purity_of needs them to see tracks that have no identified plot at all.
      if (s.life >= 0) lib_tracks[s.life][s.identity] += 1;
      if (s.radar_life >= 0) radar_tracks[s.radar_life][s.identity] += 1;
      if (s.airborne && s.life >= 0) lib_air[s.life][s.identity] += 1;
      if (s.airborne && s.radar_life >= 0) radar_air[s.radar_life][s.identity] += 1;
      // A negative identity cannot index per, and such a plot belongs to no aircraft's line.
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
      // Taken over every sent plot, airborne or not and identified or not, so it may come from a
      // plot that none of the error figures include.
      if (s.r->has_track_velocity) {
        c.radar_speed_max = std::max(c.radar_speed_max, s.r->track_speed_mps);
      }
      // The two sides are tested separately: a plot may have a library estimate but no radar
      // velocity, or the reverse. The lists can thus differ in length, which is why both outputs
      // give the number of comparisons. No identity is needed here.
      if (s.airborne && s.r->has_bds50) {
        if (s.has_estimate) c.library.stats.add(s.speed, s.course, *s.r);
        if (s.r->has_track_velocity) {
          c.radar.stats.add(s.r->track_speed_mps, s.r->track_heading_deg, *s.r);
        }
      }
    }
    // Indices are sorted rather than the names, since per, names_ and callsigns_ all share the
    // identity index and must stay aligned.
    c.order.resize(static_cast<std::size_t>(n_id));
    for (int i = 0; i < n_id; ++i) c.order[static_cast<std::size_t>(i)] = i;
    std::sort(c.order.begin(), c.order.end(), [&](int a, int b) { return names_[a] < names_[b]; });
    for (int i : c.order) {
      const PerIdentity& p = c.per[static_cast<std::size_t>(i)];
      // Aircraft with too few airborne plots are left out of the airborne figures of both sides
      // alike, so the two are judged on the same aircraft. They still get their own line in the
      // table and the JSON.
      if (p.airborne < o_.airborne_min_plots) continue;
      // Only airborne plots are passed on: an aircraft whose track took nothing but its other
      // plots counts as untracked.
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

  // Both sides go through this one function, so their objects have the same keys and can be
  // compared key by key; what only one side has is added by the caller.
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
      // The same test that count_comparison uses to pick aircraft, so the entries marked true are
      // exactly those behind the airborne totals. The table repeats it to choose between a count
      // and "-".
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
    // Must follow the assignment of side_json's result, which replaces the whole object and would
    // drop keys added earlier.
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
    // The column widths here match those of the row format in the loop below; change them
    // together. The four groups are plot counts, the library's tracks, the radar's tracks, and the
    // track ids over airborne plots.
    std::snprintf(line, sizeof line, "%-8s %-8s %6s %6s | %4s %6s %6s | %4s %6s | %4s %4s\n",
                  "identity", "callsign", "plots", "airb", "ids", "main", "in", "rids", "rmain",
                  "a-id", "a-rid");
    t += line;
    for (int i : c.order) {
      const PerIdentity& p = c.per[static_cast<std::size_t>(i)];
      const bool airborne = p.airborne >= o_.airborne_min_plots;
      // The strings made by to_string are temporaries that live until the end of this whole call,
      // so their c_str pointers stay valid while snprintf reads them.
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
    // Formats into the line buffer shared with the code above and appends at once, so each row may
    // overwrite the last.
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
    // The label is built at run time because it shows the limit from the profile in use. The radar
    // column is left blank, as in the rows after it, because the figure exists only for the
    // library.
    row(("tracks faster than init_speed_max " + fixed(params_.init_speed_max, "%.0f") + " m/s")
            .c_str(),
        std::to_string(c.library_tracks_above_init_speed_max), "");
    // The mean already comes in milliseconds, while the maximum is kept in seconds and is scaled
    // here, as in the JSON.
    row("search cycle ms (mean, max)",
        fixed(search_cycle_ms_mean(), "%.3f") + ", " + fixed(cycle_max_s_ * 1000.0, "%.3f"), "");
    row("turn period s", fixed(turn_period_, "%.3f"), "");
    return t;
  }

  double search_cycle_ms_mean() const { return session_.search_cycle_ms_mean(); }

  const ReplayOptions& o_;
  const std::vector<Sent>& sent_;
  const std::vector<std::string>& names_;
  const std::vector<std::string>& callsigns_;
  const std::vector<Life>& lives_;
  const RadarPara& params_;
  const std::string& profile_name_;
  const double turn_period_;
  const double cycle_max_s_;
  const ReplaySession& session_;
};

}  // namespace

ordered_json compare(const ReplaySession& session, std::string* table) {
  return Comparer(session).compare(table);
}

}  // namespace velmora_replay
