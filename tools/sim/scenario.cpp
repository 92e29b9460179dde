/*
 * Turns the JSON text of a scenario into a checked Scenario and stops at the first problem with a
 * ScenarioError that names the place in the document. Small typed readers fetch one field each,
 * and the section parsers combine them with limits and cross-checks. The order in parse_scenario
 * matters: the duration bounds the targets, the radar supplies the default coasting step and the
 * noise of a profile, and the actions need both the target ids and the finished parameters. Fields
 * left out take the value already held by the structure being filled, or a fallback given at the
 * call.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

#include "common/antenna_turn.h"
#include "common/host_params.h"
#include "sim/profile_json.h"

namespace velmora_sim {
namespace {

using nlohmann::json;

// The longest scenario: a day keeps every host time in the 32-bit millisecond clock.
constexpr double max_duration = 86400.0;  // [s]

// Builds messages such as "file.radar.prt_us: must be an integer". Since it never returns, callers
// can go on using a value right after its check without an else branch.
[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw ScenarioError(path + ": " + problem);
}

// Rejects every key of `obj` that is not in `allowed`, so that a misspelt field is an error.
void check_fields(const json& obj, const std::string& path, const std::set<std::string>& allowed) {
  // This test must come before the loop, because only an object's iterator has keys to ask for.
  if (!obj.is_object()) fail(path, "must be an object");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (allowed.count(it.key()) == 0) fail(path, "unknown field \"" + it.key() + "\"");
  }
}

// Paths grow by one dotted key per level, and list entries add their index, as in
// "file.targets[2].legs[0].duration".
std::string field_path(const std::string& path, const std::string& key) { return path + "." + key; }

// Reads a finite number. Only a missing key yields the fallback; a key that is present with null
// or a string is an error. The fallback itself is returned unchecked, which leaves range checks to
// the wrappers below.
double number(const json& obj,
              const std::string& path,
              const std::string& key,
              double fallback,
              bool required = false) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    if (required) fail(path, "missing field \"" + key + "\"");
    return fallback;
  }
  if (!it->is_number()) fail(field_path(path, key), "must be a number");
  const double v = it->get<double>();
  if (!std::isfinite(v)) fail(field_path(path, key), "must be finite");
  return v;
}

// A time or duration: not negative and not beyond the longest scenario.
double time_value(const json& obj,
                  const std::string& path,
                  const std::string& key,
                  double fallback,
                  bool required = false) {
  const double v = number(obj, path, key, fallback, required);
  // Both limits are inclusive: 0 and 86400 pass, so callers that need a positive time test for
  // that themselves. Printing through json gives the short form, -0.5 rather than -0.500000.
  if (v < 0) fail(field_path(path, key), "negative time " + json(v).dump());
  if (v > max_duration)
    fail(field_path(path, key), "time beyond " + json(max_duration).dump() + " s");
  return v;
}

// The check covers the fallback too. A call with fallback 0 therefore makes the field mandatory: a
// target without "speed" is refused as not positive.
double positive(const json& obj, const std::string& path, const std::string& key, double fallback) {
  const double v = number(obj, path, key, fallback);
  if (!(v > 0)) fail(field_path(path, key), "must be positive");
  return v;
}

// As positive(), but 0 is allowed, so a noise or a lower range limit can be switched off with 0.
double non_negative(const json& obj,
                    const std::string& path,
                    const std::string& key,
                    double fallback) {
  const double v = number(obj, path, key, fallback);
  if (v < 0) fail(field_path(path, key), "must not be negative");
  return v;
}

// Reads a 32-bit integer. The JSON library stores 5.0 and 1e3 as floating point, so these are
// refused even though their values are whole.
int integer(const json& obj,
            const std::string& path,
            const std::string& key,
            int fallback,
            bool required = false) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    if (required) fail(path, "missing field \"" + key + "\"");
    return fallback;
  }
  if (!it->is_number_integer()) fail(field_path(path, key), "must be an integer");
  // Read into a wider type first, so that 3000000000 is reported as out of range and not narrowed
  // to some other number.
  const auto v = it->get<long long>();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    fail(field_path(path, key), "out of the 32-bit range");
  }
  return static_cast<int>(v);
}

// Accepts JSON booleans alone; 0, 1 or "true" in quotes is an error.
bool flag(const json& obj, const std::string& path, const std::string& key, bool fallback) {
  auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (!it->is_boolean()) fail(field_path(path, key), "must be true or false");
  return it->get<bool>();
}

// A string that is present but empty is returned as it is, not replaced by the fallback; a caller
// that needs content checks for it.
std::string text(const json& obj,
                 const std::string& path,
                 const std::string& key,
                 const std::string& fallback,
                 bool required = false) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    if (required) fail(path, "missing field \"" + key + "\"");
    return fallback;
  }
  if (!it->is_string()) fail(field_path(path, key), "must be a string");
  return it->get<std::string>();
}

// An integer or a non-empty list of integers, each within [lo, hi].
std::vector<int> int_list(const json& obj,
                          const std::string& path,
                          const std::string& key,
                          std::vector<int> fallback,
                          int lo,
                          int hi) {
  auto it = obj.find(key);
  // The fallback is not held against lo and hi.
  if (it == obj.end()) return fallback;
  const std::string p = field_path(path, key);
  std::vector<int> out;
  // A single integer is treated as a list of one, so 100 and [100] read the same. With the empty
  // list refused below, a result read from the document has at least one entry.
  const json items = it->is_array() ? *it : json::array({*it});
  if (items.empty()) fail(p, "must not be empty");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& v = items[i];
    if (!v.is_number_integer()) fail(p, "must be an integer or a list of integers");
    const auto n = v.get<long long>();
    // Compared in the wide type, before the value is narrowed to int.
    if (n < lo || n > hi) {
      fail(p, "value " + std::to_string(n) + " outside " + std::to_string(lo) + " .. " +
                  std::to_string(hi));
    }
    out.push_back(static_cast<int>(n));
  }
  return out;
}

// Limits are checked in double, and the value is narrowed to the parameter block's float only when
// it is stored.
float to_float(double v) { return static_cast<float>(v); }

// The antenna turns a scenario may give, as its refusals name them.
std::string turn_range() {
  // snprintf cuts the text to the buffer if it were ever longer.
  char text[64];
  std::snprintf(text, sizeof text, "%g .. %g s", velmora_tools::shortest_antenna_turn_s,
                velmora_tools::longest_antenna_turn_s);
  return text;
}

// Fills one zone table, kept as a count and four parallel arrays. A missing key leaves the table
// as it was; a list that is present replaces it whole, so an empty list removes the zones.
void read_zones(const json& obj,
                const std::string& path,
                const std::string& key,
                int* count,
                float* range_max,
                float* range_min,
                float* az_max,
                float* az_min) {
  auto it = obj.find(key);
  if (it == obj.end()) return;
  const std::string p = field_path(path, key);
  if (!it->is_array()) fail(p, "must be a list of zones");
  // The loops below write up to 30 entries in each array, so a longer list must be stopped before
  // the first write.
  if (it->size() > 30) fail(p, "at most 30 zones, got " + std::to_string(it->size()));
  *count = static_cast<int>(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    const json& z = (*it)[i];
    const std::string zp = p + "[" + std::to_string(i) + "]";
    check_fields(z, zp, {"range_min", "range_max", "azimuth_min", "azimuth_max"});
    // range_min may be left out and starts at the radar. range_max has the fallback 0, which
    // positive() refuses, so it must be given, as must both azimuths.
    const double rmin = non_negative(z, zp, "range_min", 0);
    const double rmax = positive(z, zp, "range_max", 0);
    const double amin = number(z, zp, "azimuth_min", 0, true);
    const double amax = number(z, zp, "azimuth_max", 0, true);
    if (!(rmax > rmin)) fail(zp, "range_max must exceed range_min");
    // A sector from 350 to 10 degrees has to be written as 350 .. 360 and 0 .. 10.
    if (!(amax > amin)) {
      fail(zp, "azimuth_max must exceed azimuth_min (a zone across 0 degrees is two zones)");
    }
    range_min[i] = to_float(rmin);
    range_max[i] = to_float(rmax);
    az_min[i] = to_float(amin);
    az_max[i] = to_float(amax);
  }
  // Clears the slots behind the last zone, so nothing of an earlier, longer list remains: after
  // two zones, slots 2 to 29 are 0.
  for (std::size_t i = it->size(); i < 30; ++i) {
    range_min[i] = range_max[i] = az_min[i] = az_max[i] = 0;
  }
}

// Reads one manoeuvre. The limits apply to magnitudes, so signs are kept: a negative turn goes
// towards decreasing azimuth angle, a negative accel slows down and a negative climb_rate
// descends.
Leg parse_leg(const json& j, const std::string& path) {
  check_fields(j, path, {"duration", "turn_g", "turn_rate", "accel", "climb_rate"});
  Leg leg;
  leg.duration = time_value(j, path, "duration", 0, true);
  // time_value lets 0 through, but a leg has to last some time.
  if (!(leg.duration > 0)) fail(field_path(path, "duration"), "must be positive");
  // The two describe the same turn in different ways. turn_g gives a rate that depends on speed: 6
  // g at 200 m/s is 58.8 / 200 = 0.294 rad/s, about 16.9 degrees per second. turn_rate holds the
  // rate whatever the speed.
  if (j.contains("turn_g") && j.contains("turn_rate")) {
    fail(path, "give turn_g or turn_rate, not both");
  }
  leg.turn_g = number(j, path, "turn_g", 0);
  if (std::fabs(leg.turn_g) > 12) fail(field_path(path, "turn_g"), "beyond 12 g");
  // Records that the key is present, not that it is non-zero; the path integration uses this flag
  // to choose between the two forms, so a turn_rate of 0 is a valid straight leg.
  leg.has_turn_rate = j.contains("turn_rate");
  leg.turn_rate = number(j, path, "turn_rate", 0);
  if (std::fabs(leg.turn_rate) > 90) fail(field_path(path, "turn_rate"), "beyond 90 deg/s");
  leg.accel = number(j, path, "accel", 0);
  if (std::fabs(leg.accel) > 100) fail(field_path(path, "accel"), "beyond 100 m/s^2");
  leg.climb_rate = number(j, path, "climb_rate", 0);
  if (std::fabs(leg.climb_rate) > 500) fail(field_path(path, "climb_rate"), "beyond 500 m/s");
  return leg;
}

// A sampled trajectory: [[t, x, y, z, vx, vy, vz], ...] at strictly increasing times.
std::vector<TrajectorySample> parse_trajectory(const json& j, const std::string& path) {
  // Trajectory::state_at interpolates between a pair of samples, so one sample alone cannot be
  // read.
  if (!j.is_array() || j.size() < 2) fail(path, "must be a list of at least two samples");
  std::vector<TrajectorySample> out;
  out.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) {
    const std::string sp = path + "[" + std::to_string(i) + "]";
    const json& row = j[i];
    if (!row.is_array() || row.size() != 7) fail(sp, "must be [t, x, y, z, vx, vy, vz]");
    double v[7];
    for (int k = 0; k < 7; ++k) {
      // The type is tested first because get<double>() on a string would throw the JSON library's
      // own exception instead of a ScenarioError.
      if (!row[k].is_number() || !std::isfinite(row[k].get<double>())) {
        fail(sp, "must be [t, x, y, z, vx, vy, vz], finite numbers");
      }
      v[k] = row[k].get<double>();
    }
    TrajectorySample s{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    if (s.t < 0 || s.t > max_duration) fail(sp, "time outside 0 .. " + json(max_duration).dump());
    // Equal times are refused as well, since the interpolation divides by the interval between
    // neighbours.
    if (!out.empty() && !(s.t > out.back().t)) fail(sp, "times must increase");
    // Distance is horizontal and the speed below is the length of the full three-dimensional
    // vector. Distance and height have the same limits as a target's "position".
    if (std::hypot(s.x, s.y) > 1e6) fail(sp, "beyond 1000 km");
    if (s.z < 0 || s.z > 30000) fail(sp, "height outside 0 .. 30000 m");
    if (std::sqrt(s.vx * s.vx + s.vy * s.vy + s.vz * s.vz) > 2000) fail(sp, "beyond 2000 m/s");
    out.push_back(s);
  }
  return out;
}

// Reads a target in one of two forms: a sampled trajectory, or a start position with speed, course
// and optional legs. `duration` is the scenario's length and cuts off the target's life in both.
TargetSpec parse_target(const json& j, const std::string& path, double duration) {
  check_fields(j, path,
               {"id", "start_time", "end_time", "position", "speed", "course", "pd", "rcs", "legs",
                "trajectory"});
  TargetSpec t;
  t.id = integer(j, path, "id", 0, true);
  if (t.id < 1) fail(field_path(path, "id"), "must be 1 or more (0 marks clutter)");
  t.pd = number(j, path, "pd", 0.9);
  if (t.pd < 0 || t.pd > 1) fail(field_path(path, "pd"), "must lie in 0 .. 1");
  t.rcs = positive(j, path, "rcs", 5);
  if (auto tr = j.find("trajectory"); tr != j.end()) {
    // These keys describe the other form. Refusing them here keeps them from being silently
    // ignored, as this branch returns without reading them.
    for (const char* key : {"position", "speed", "course", "legs"}) {
      if (j.contains(key)) fail(path, std::string("give trajectory or ") + key + ", not both");
    }
    t.trajectory = parse_trajectory(*tr, field_path(path, "trajectory"));
    // Its life is the samples' span unless narrowed, and within the scenario.
    t.start_time = time_value(j, path, "start_time", t.trajectory.front().t);
    t.end_time = time_value(j, path, "end_time", t.trajectory.back().t);
    // Tested before the cut to the scenario's length, so an explicit end_time past the last sample
    // is an error even when the scenario ends earlier.
    if (t.start_time < t.trajectory.front().t || t.end_time > t.trajectory.back().t) {
      fail(path, "start_time and end_time must lie within the trajectory's samples");
    }
    // Samples over 0 .. 120 s in a 60 s scenario give a life of 0 .. 60 s. If the first sample
    // comes at 70 s, the next check refuses the target because nothing of it would be left.
    if (t.end_time > duration) t.end_time = duration;
    if (!(t.end_time > t.start_time)) fail(path, "end_time must follow start_time");
    // Position, speed and legs keep their defaults; Trajectory looks at the samples first and does
    // not use those fields when there are any.
    return t;
  }
  t.start_time = time_value(j, path, "start_time", 0);
  t.end_time = time_value(j, path, "end_time", duration);
  // An end_time past the scenario is shortened, not refused, while a start at or after the end is
  // an error.
  if (t.end_time > duration) t.end_time = duration;
  if (!(t.end_time > t.start_time)) fail(path, "end_time must follow start_time");
  auto pos = j.find("position");
  if (pos == j.end()) fail(path, "missing field \"position\"");
  // The size is settled here so that the three elements can be indexed below.
  if (!pos->is_array() || pos->size() != 3) {
    fail(field_path(path, "position"), "must be [x, y, height] in metres");
  }
  for (const auto& v : *pos) {
    if (!v.is_number()) fail(field_path(path, "position"), "must be [x, y, height] in metres");
  }
  t.x = (*pos)[0].get<double>();
  t.y = (*pos)[1].get<double>();
  t.z = (*pos)[2].get<double>();
  if (std::hypot(t.x, t.y) > 1e6) fail(field_path(path, "position"), "beyond 1000 km");
  if (t.z < 0 || t.z > 30000) fail(field_path(path, "position"), "height outside 0 .. 30000 m");
  // The horizontal speed; a leg's climb_rate comes on top of it. The fallback 0 makes the field
  // mandatory.
  t.speed = positive(j, path, "speed", 0);
  if (t.speed > 2000) fail(field_path(path, "speed"), "beyond 2000 m/s");
  // No limit is needed, because the course enters the path only through sine and cosine: 370 and
  // 10 degrees fly the same way.
  t.course = number(j, path, "course", 0);
  auto legs = j.find("legs");
  // Without legs the target flies straight and level for its whole life.
  if (legs != j.end()) {
    if (!legs->is_array()) fail(field_path(path, "legs"), "must be a list");
    for (std::size_t i = 0; i < legs->size(); ++i) {
      t.legs.push_back(parse_leg((*legs)[i], path + ".legs[" + std::to_string(i) + "]"));
    }
  }
  return t;
}

}  // namespace

VelmoraProfile library_default_profile() {
  VelmoraProfile p{};
  velmora_profile_defaults(&p);
  return p;
}

// The parameters a scenario starts from before its own "params" are applied. The radar's turn is
// passed in because the coasting step follows it.
RadarPara default_params(double revisit_period) {
  RadarPara p;
  // Zeroes every field, which also leaves both zone counts at 0, so no zones apply until a
  // document gives some.
  std::memset(&p, 0, sizeof p);
  p.height_offset = 0;     // the antenna is the height reference [m]
  p.output_lead_time = 0;  // rows report the estimate at its own time [s]
  p.work_mode = 0;
  // Pairing window: 15 m/s keeps birds and drifting clutter out, 700 m/s admits a Mach-2
  // fighter. [m/s]
  p.init_speed_min = 15;
  p.init_speed_max = 700;
  // The coasting step is one antenna turn: a track missed in this turn is next seen a turn on.
  const float period = to_float(revisit_period);
  p.revisit_period[0] = p.revisit_period[1] = p.revisit_period[2] = period;  // [s]
  // Four plots: with Pd 0.9 a real target confirms in about four turns, while a false chain
  // must survive the speed, gate, turn and Doppler-sign tests three times.
  p.confirm_plot_count = 4;
  // The airliner radar's Singer intensities (common/host_params.h).
  velmora_tools::set_model_noise(p, velmora_tools::airliner_noise);
  return p;
}

// Lays the given fields over `p`: each one falls back to the value `p` already holds, so a
// document may change a single parameter. Values are stored as they are read, so after an
// exception `p` may be partly changed; a caller that must keep the old values passes a copy.
void apply_params(const json& fields, const std::string& path, RadarPara& p) {
  check_fields(
      fields, path,
      {"height_offset", "output_lead_time", "work_mode", "init_speed_min", "init_speed_max",
       "revisit_period", "confirm_plot_count", "q_model1", "q_model2_fast", "q_model2_slow",
       "q_model3_fast", "q_model3_slow", "init_zones", "beam_zones"});
  p.height_offset = to_float(number(fields, path, "height_offset", p.height_offset));
  p.output_lead_time = to_float(non_negative(fields, path, "output_lead_time", p.output_lead_time));
  p.work_mode = integer(fields, path, "work_mode", p.work_mode);
  p.init_speed_min = to_float(non_negative(fields, path, "init_speed_min", p.init_speed_min));
  p.init_speed_max = to_float(positive(fields, path, "init_speed_max", p.init_speed_max));
  // Compares the merged values, not just those in the document. Over the defaults of 15 and 700, a
  // lone init_speed_min of 800 is refused.
  if (!(p.init_speed_max > p.init_speed_min)) {
    fail(path, "init_speed_max must exceed init_speed_min");
  }
  auto rp = fields.find("revisit_period");
  if (rp != fields.end()) {
    const std::string pp = field_path(path, "revisit_period");
    // One number is repeated for all three entries, so 2 reads as [2, 2, 2].
    const json items = rp->is_array() ? *rp : json::array({*rp, *rp, *rp});
    if (items.size() != 3) fail(pp, "must be a number or a list of three numbers");
    for (int i = 0; i < 3; ++i) {
      if (!items[i].is_number() || !velmora_tools::is_antenna_turn(items[i].get<double>())) {
        fail(pp, "must hold antenna turns of " + turn_range() + " (the coasting step)");
      }
      p.revisit_period[i] = to_float(items[i].get<double>());
    }
  }
  p.confirm_plot_count = integer(fields, path, "confirm_plot_count", p.confirm_plot_count);
  // Checked on the merged value, so a count already in `p` must also lie in this range.
  if (p.confirm_plot_count < 3 || p.confirm_plot_count > 10) {
    fail(field_path(path, "confirm_plot_count"), "must lie in 3 .. 10");
  }
  p.q_model1 = to_float(non_negative(fields, path, "q_model1", p.q_model1));
  p.q_model2_fast = to_float(non_negative(fields, path, "q_model2_fast", p.q_model2_fast));
  p.q_model2_slow = to_float(non_negative(fields, path, "q_model2_slow", p.q_model2_slow));
  p.q_model3_fast = to_float(non_negative(fields, path, "q_model3_fast", p.q_model3_fast));
  p.q_model3_slow = to_float(non_negative(fields, path, "q_model3_slow", p.q_model3_slow));
  read_zones(fields, path, "init_zones", &p.init_zone_count, p.init_zone_range_max,
             p.init_zone_range_min, p.init_zone_azimuth_max, p.init_zone_azimuth_min);
  read_zones(fields, path, "beam_zones", &p.beam_zone_count, p.beam_zone_range_max,
             p.beam_zone_range_min, p.beam_zone_azimuth_max, p.beam_zone_azimuth_min);
}

namespace {

// The radar object: turn, waveforms, coverage, noise, clock, echo strength.
void parse_radar(const json& r, const std::string& rp, RadarSpec& radar) {
  // Missing fields keep the values `radar` came in with.
  check_fields(r, rp,
               {"revisit_period", "prt_us", "freq_code", "range_min", "range_max", "range_noise",
                "azimuth_noise", "elevation_noise", "radial_velocity_noise", "doppler",
                "start_azimuth", "clock_start_ms", "reference_snr", "reference_range"});
  radar.revisit_period = positive(r, rp, "revisit_period", radar.revisit_period);
  // Zero and negative turns are already refused above as not positive; this test adds the shared
  // limits for an antenna turn.
  if (!velmora_tools::is_antenna_turn(radar.revisit_period)) {
    fail(field_path(rp, "revisit_period"), "must be an antenna turn of " + turn_range());
  }
  // The limits on these two lists keep the divisor of blind_speed above zero: the PRT is at least
  // 1, and codes of -100 .. 1000 put the carrier at 14.8 .. 36.8 GHz.
  radar.prt_us = int_list(r, rp, "prt_us", radar.prt_us, 1, 100000);
  radar.freq_code = int_list(r, rp, "freq_code", radar.freq_code, -100, 1000);
  radar.range_min = non_negative(r, rp, "range_min", radar.range_min);
  radar.range_max = positive(r, rp, "range_max", radar.range_max);
  // Comes after both reads so that giving one limit alone is checked against the default of the
  // other.
  if (!(radar.range_max > radar.range_min)) fail(rp, "range_max must exceed range_min");
  radar.range_noise = non_negative(r, rp, "range_noise", radar.range_noise);
  radar.azimuth_noise = non_negative(r, rp, "azimuth_noise", radar.azimuth_noise);
  radar.elevation_noise = non_negative(r, rp, "elevation_noise", radar.elevation_noise);
  radar.radial_velocity_noise =
      non_negative(r, rp, "radial_velocity_noise", radar.radial_velocity_noise);
  radar.doppler = flag(r, rp, "doppler", radar.doppler);
  // Any finite angle will do, since antenna_azimuth reduces it to one turn.
  radar.start_azimuth = number(r, rp, "start_azimuth", radar.start_azimuth);
  radar.clock_start_ms = integer(r, rp, "clock_start_ms", radar.clock_start_ms);
  radar.reference_snr = number(r, rp, "reference_snr", radar.reference_snr);
  // Must be positive because echo_amplitude divides the range by it inside a logarithm.
  radar.reference_range = positive(r, rp, "reference_range", radar.reference_range);
}

// The clutter object: the Poisson rate per batch and the annulus the false plots fall in.
void parse_clutter(const json& c, const std::string& cp, ClutterSpec& clutter) {
  check_fields(c, cp, {"rate", "range_min", "range_max", "elevation_max"});
  clutter.rate = non_negative(c, cp, "rate", clutter.rate);
  // The rate may be 0, which gives no clutter; the upper limit bounds the expected number of false
  // plots in a batch.
  if (clutter.rate > 500) fail(field_path(cp, "rate"), "beyond 500 per batch");
  clutter.range_min = non_negative(c, cp, "range_min", clutter.range_min);
  clutter.range_max = positive(c, cp, "range_max", clutter.range_max);
  if (!(clutter.range_max > clutter.range_min)) fail(cp, "range_max must exceed range_min");
  clutter.elevation_max = non_negative(c, cp, "elevation_max", clutter.elevation_max);
}

// The tracking beam's dwells.
void parse_beam(const json& b, const std::string& bp, BeamSpec& beam) {
  check_fields(b, bp,
               {"dwell_delay", "azimuth_halfwidth", "range_gate", "pd", "prt_us", "freq_code"});
  beam.dwell_delay = time_value(b, bp, "dwell_delay", beam.dwell_delay);
  // time_value accepts 0, but a dwell needs some delay.
  if (!(beam.dwell_delay > 0)) fail(field_path(bp, "dwell_delay"), "must be positive");
  beam.azimuth_halfwidth = positive(b, bp, "azimuth_halfwidth", beam.azimuth_halfwidth);
  beam.range_gate = positive(b, bp, "range_gate", beam.range_gate);
  beam.pd = number(b, bp, "pd", beam.pd);
  if (beam.pd < 0 || beam.pd > 1) fail(field_path(bp, "pd"), "must lie in 0 .. 1");
  // The beam has one waveform, yet goes through int_list for its type and range checks. The
  // fallback is wrapped as a list of one and an empty list is refused, so entry 0 exists; of a
  // longer list the first value is taken.
  beam.prt_us = int_list(b, bp, "prt_us", {beam.prt_us}, 1, 100000)[0];
  beam.freq_code = int_list(b, bp, "freq_code", {beam.freq_code}, -100, 1000)[0];
}

// The targets, each id used once; returns the ids.
std::set<int> parse_targets(const json& root, const std::string& path, Scenario& s) {
  // Needs s.duration to be set already, as it limits the life of each target.
  auto targets = root.find("targets");
  if (targets == root.end()) fail(path, "missing field \"targets\"");
  if (!targets->is_array()) fail(field_path(path, "targets"), "must be a list");
  if (targets->empty()) fail(field_path(path, "targets"), "no target: give at least one");
  std::set<int> ids;
  for (std::size_t i = 0; i < targets->size(); ++i) {
    const std::string tp = path + ".targets[" + std::to_string(i) + "]";
    TargetSpec t = parse_target((*targets)[i], tp, s.duration);
    // insert reports false for an id already in the set. Ids must be unique because actions name
    // their target by id.
    if (!ids.insert(t.id).second)
      fail(field_path(tp, "id"), "id " + std::to_string(t.id) + " is used twice");
    s.targets.push_back(t);
  }
  return ids;
}

// The operator's actions, in time order; a target named must be one of `ids`.
void parse_actions(const json& list, const std::string& ap, const std::set<int>& ids, Scenario& s) {
  // Needs the final s.params as well as the ids, because parameter changes are tried out here.
  if (!list.is_array()) fail(ap, "must be a list");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& a = list[i];
    const std::string p = ap + "[" + std::to_string(i) + "]";
    check_fields(a, p, {"time", "type", "target", "params"});
    Action act;
    act.time = time_value(a, p, "time", 0, true);
    const std::string type = text(a, p, "type", "", true);
    if (type == "tracking_start" || type == "track_delete") {
      act.type = type == "tracking_start" ? ActionType::tracking_start : ActionType::track_delete;
      // A field of another action type is refused rather than ignored, just as a misspelt one is.
      if (a.contains("params")) fail(p, "params belongs to set_params only");
      act.target = integer(a, p, "target", 0, true);
      if (ids.count(act.target) == 0) {
        fail(field_path(p, "target"), "no target with id " + std::to_string(act.target));
      }
    } else if (type == "set_params") {
      if (a.contains("target")) fail(p, "target belongs to tracking_start and track_delete");
      auto pp = a.find("params");
      if (pp == a.end()) fail(p, "missing field \"params\"");
      // A trial run on a copy: a bad parameter stops the parse with its path in the message, while
      // the scenario's starting parameters stay untouched. The result is thrown away.
      RadarPara check = s.params;
      apply_params(*pp, field_path(p, "params"), check);
      act.type = ActionType::set_params;
      // Keeps the fields as written, not the merged block, so the action still says which
      // parameters it names.
      act.params = *pp;
    } else {
      fail(field_path(p, "type"),
           "unknown action \"" + type + "\" (tracking_start, track_delete or set_params)");
    }
    s.actions.push_back(act);
  }
  // Stable, so actions with the same time keep the order of the document: of two at 5 s, the one
  // written first stays first.
  std::stable_sort(s.actions.begin(), s.actions.end(),
                   [](const Action& a, const Action& b) { return a.time < b.time; });
}

}  // namespace

// `origin` names the document and becomes the root of the paths in the error messages, such as a
// file name before ".radar". The result is complete or an exception is thrown; no partly read
// scenario is returned.
Scenario parse_scenario(const std::string& document, const std::string& origin) {
  json root;
  try {
    root = json::parse(document);
  } catch (const json::parse_error& e) {
    // Syntax errors are rethrown as ScenarioError, so callers see them in the same form as a bad
    // field.
    throw ScenarioError(origin + ": not valid JSON: " + e.what());
  }
  const std::string path = origin;
  check_fields(root, path,
               {"name", "description", "duration", "seed", "radar", "clutter", "beam", "params",
                "profile", "targets", "actions"});
  Scenario s;
  // Keeps the whole document as parsed, before defaults are filled in.
  s.source = root;
  s.name = text(root, path, "name", "", true);
  // Empty needs its own test, since the character search finds nothing wrong in an empty name. The
  // allowed set has no dot, slash or space, so "a/b" and ".." are refused.
  if (s.name.empty() ||
      s.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos) {
    fail(field_path(path, "name"), "must be letters, digits, '_' or '-' (it names the folder)");
  }
  s.description = text(root, path, "description", "");
  s.duration = time_value(root, path, "duration", 0, true);
  if (!(s.duration > 0)) fail(field_path(path, "duration"), "must be positive");
  // Read as a signed int and then checked, so the largest seed is 2147483647 and -1 is an error
  // instead of a huge unsigned value.
  const int seed = integer(root, path, "seed", 1);
  if (seed < 0) fail(field_path(path, "seed"), "must not be negative");
  s.seed = static_cast<unsigned>(seed);

  if (auto it = root.find("radar"); it != root.end()) {
    parse_radar(*it, field_path(path, "radar"), s.radar);
  }
  // Every report time must fit the host's 32-bit millisecond clock.
  if (static_cast<double>(s.radar.clock_start_ms) + s.duration * 1000.0 + 1000.0 >
      static_cast<double>(std::numeric_limits<int>::max())) {
    // The sum is formed in double, so it cannot overflow itself, and includes one spare second.
    // For a scenario of 86400 s the latest start accepted is 2061082647 ms.
    fail(path, "clock_start_ms + duration overflows the 32-bit millisecond clock");
  }
  if (auto it = root.find("clutter"); it != root.end()) {
    parse_clutter(*it, field_path(path, "clutter"), s.clutter);
  }
  if (auto it = root.find("beam"); it != root.end()) {
    parse_beam(*it, field_path(path, "beam"), s.beam);
  }

  // Must follow the radar section: a radar turning in 2 s gives a coasting step of 2 s unless
  // "params" sets revisit_period itself.
  s.params = default_params(s.radar.revisit_period);
  if (auto it = root.find("params"); it != root.end()) {
    apply_params(*it, field_path(path, "params"), s.params);
  }

  // After the radar: a "radar" base takes the radar's noise.
  if (auto it = root.find("profile"); it != root.end()) {
    // Without a "profile" object, both s.profile and s.profile_source keep their initial values.
    s.profile = parse_profile(*it, field_path(path, "profile"), s.radar);
    s.profile_source = "scenario";
  }

  // The ids are kept to check the actions, which is why the targets are read first even if the
  // document lists them later.
  const std::set<int> ids = parse_targets(root, path, s);
  if (auto it = root.find("actions"); it != root.end()) {
    parse_actions(*it, field_path(path, "actions"), ids, s);
  }
  return s;
}

}  // namespace velmora_sim
