#include "sim/builtin_scenarios.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>

namespace velmora_sim {
namespace {

// Three aircraft whose paths meet at one point at t = 60 s, at different heights.
const char* const crossing = R"({
  "name": "crossing",
  "description": "Three aircraft cross at one point: id continuity through a close encounter",
  "duration": 120,
  "seed": 11,
  "clutter": {"rate": 1},
  "targets": [
    {"id": 1, "position": [12000, -9000, 1500], "speed": 150, "course": 90},
    {"id": 2, "position": [5636, -6364, 2000], "speed": 150, "course": 45},
    {"id": 3, "position": [18364, -6364, 1000], "speed": 150, "course": 135}
  ]
})";

// A fighter through 6 g turns, a zoom climb and a dash, next to a steady airliner.
const char* const fighter = R"({
  "name": "fighter",
  "description": "A fighter pulls 6 g turns, accelerates, climbs and dives beside a steady airliner",
  "duration": 150,
  "seed": 12,
  "clutter": {"rate": 1},
  "targets": [
    {"id": 1, "position": [24000, 6000, 1500], "speed": 250, "course": 200,
     "legs": [
       {"duration": 20},
       {"duration": 8, "turn_g": 6},
       {"duration": 15},
       {"duration": 6, "accel": 15, "climb_rate": 80},
       {"duration": 12, "turn_g": -4},
       {"duration": 15},
       {"duration": 6, "turn_g": 6, "climb_rate": -60},
       {"duration": 8, "accel": -12},
       {"duration": 10, "turn_g": -3}
     ]},
    {"id": 2, "position": [-5000, -20000, 2000], "speed": 220, "course": 75}
  ]
})";

// Fast targets whose radial velocity is folded several times over a three-PRT stagger.
const char* const doppler = R"({
  "name": "doppler",
  "description": "Fast targets, radial velocity ambiguous: three PRTs and carriers staggered by batch",
  "duration": 150,
  "seed": 14,
  "radar": {"prt_us": [100, 117, 133], "freq_code": [0, 20, 40]},
  "clutter": {"rate": 1},
  "targets": [
    {"id": 1, "position": [32000, 3000, 1000], "speed": 450, "course": 182},
    {"id": 2, "position": [6000, -18000, 1500], "speed": 380, "course": 65},
    {"id": 3, "position": [-6000, 24000, 2000], "speed": 320, "course": 300,
     "legs": [{"duration": 40}, {"duration": 10, "turn_g": 3}]},
    {"id": 4, "position": [-20000, -8000, 800], "speed": 450, "course": 25}
  ]
})";

// The operator puts the tracking beam on a manoeuvring aircraft, then deletes another track.
const char* const beam = R"({
  "name": "beam",
  "description": "The operator puts the tracking beam on a manoeuvring aircraft and deletes a track",
  "duration": 120,
  "seed": 15,
  "clutter": {"rate": 1},
  "targets": [
    {"id": 1, "position": [15000, -8000, 1200], "speed": 200, "course": 100,
     "legs": [{"duration": 40}, {"duration": 10, "turn_g": 3}, {"duration": 20},
              {"duration": 8, "turn_g": -4}]},
    {"id": 2, "position": [-12000, 6000, 1800], "speed": 180, "course": 350},
    {"id": 3, "position": [4000, 16000, 2500], "speed": 230, "course": 240}
  ],
  "actions": [
    {"time": 25, "type": "tracking_start", "target": 1},
    {"time": 70, "type": "track_delete", "target": 2}
  ]
})";

// An initiation exclusion zone that a target leaves, and a beam exclusion zone that holds back
// an operator's beam request until the target is out of it.
const char* const zones = R"({
  "name": "zones",
  "description": "No track starts inside the initiation zone; the beam waits for its target to leave the beam zone",
  "duration": 120,
  "seed": 16,
  "clutter": {"rate": 1},
  "params": {
    "init_zones": [{"range_min": 8000, "range_max": 20000, "azimuth_min": 20, "azimuth_max": 50}],
    "beam_zones": [{"range_min": 5000, "range_max": 25000, "azimuth_min": 120, "azimuth_max": 160}]
  },
  "targets": [
    {"id": 1, "position": [9000, 9000, 1500], "speed": 200, "course": 300},
    {"id": 2, "position": [-12000, 12000, 1000], "speed": 180, "course": 180},
    {"id": 3, "position": [15000, -5000, 2000], "speed": 160, "course": 120}
  ],
  "actions": [
    {"time": 15, "type": "tracking_start", "target": 2},
    {"time": 60, "type": "set_params", "params": {"confirm_plot_count": 5}}
  ]
})";

// A secondary-style surveillance radar: no Doppler, a 4.5 s turn, a narrow beam (0.002 rad), a
// long reach; airliners cruising, climbing and descending at 3 to 12 km, three of them passing
// within 10 km of the radar, where the elevation is steep and slant and ground range differ most.
const char* const secondary = R"({
  "name": "secondary",
  "description": "A radar without Doppler turning every 4.5 s, 0.002 rad: aircraft at 3 to 12 km, three pass within 10 km",
  "duration": 270,
  "seed": 17,
  "radar": {"revisit_period": 4.5, "doppler": false, "range_max": 100000, "range_noise": 20,
            "azimuth_noise": 0.002, "elevation_noise": 0.003},
  "clutter": {"rate": 0.5, "range_min": 5000, "range_max": 90000},
  "targets": [
    {"id": 1, "position": [4000, -40000, 10000], "speed": 230, "course": 90, "pd": 0.95},
    {"id": 2, "position": [-30000, 6000, 6000], "speed": 200, "course": 0, "pd": 0.95},
    {"id": 3, "position": [-60000, 20000, 9000], "speed": 200, "course": 345, "pd": 0.95,
     "legs": [{"duration": 270, "climb_rate": -15}]},
    {"id": 4, "position": [2000, 3000, 3000], "speed": 150, "course": 45, "pd": 0.95,
     "legs": [{"duration": 200, "climb_rate": 12}]},
    {"id": 5, "position": [30000, 30000, 7000], "speed": 220, "course": 200, "pd": 0.95,
     "legs": [{"duration": 60}, {"duration": 40, "turn_rate": 1.5}]},
    {"id": 6, "position": [70000, -20000, 12000], "speed": 250, "course": 160, "pd": 0.95},
    {"id": 7, "position": [-50000, -40000, 8000], "speed": 210, "course": 40, "pd": 0.95},
    {"id": 8, "position": [-50000, -43000, 8600], "speed": 210, "course": 40, "pd": 0.95}
  ]
})";

// 100 aircraft in moderate clutter: a seeded draw of positions, headings, speeds and gentle turns.
std::string mass_document() {
  using nlohmann::ordered_json;
  std::mt19937 rng(2024);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  ordered_json doc;
  doc["name"] = "mass";
  doc["description"] = "100 aircraft in moderate clutter (4 false plots per batch, 64 per turn)";
  doc["duration"] = 150;
  doc["seed"] = 13;
  doc["clutter"] = {{"rate", 4}};
  ordered_json targets = ordered_json::array();
  constexpr double pi = 3.14159265358979323846;
  for (int i = 1; i <= 100; ++i) {
    // Start 6 to 28 km out, uniform in area, heading inwards within 60 degrees of the radial
    // so most stay in cover for the whole run.
    const double r = std::sqrt(uniform(6000.0 * 6000.0, 28000.0 * 28000.0));
    const double az = uniform(0, 360);
    const double course = std::fmod(az + 180 + uniform(-60, 60) + 360, 360);
    const double speed = uniform(80, 260);
    ordered_json t;
    t["id"] = i;
    t["start_time"] = std::round(uniform(0, 30));
    t["position"] = {std::round(r * std::cos(az * pi / 180)),
                     std::round(r * std::sin(az * pi / 180)), std::round(uniform(300, 3000))};
    t["speed"] = std::round(speed);
    t["course"] = std::round(course);
    if (i % 4 == 0) {
      t["legs"] = {{{"duration", std::round(uniform(20, 60))}},
                   {{"duration", 10}, {"turn_g", (i % 8 == 0 ? 2 : -2)}}};
    }
    targets.push_back(t);
  }
  doc["targets"] = targets;
  return doc.dump(2);
}

}  // namespace

std::vector<std::string> builtin_names() {
  return {"crossing", "fighter", "mass", "doppler", "beam", "zones", "secondary"};
}

std::string builtin_document(const std::string& name) {
  if (name == "crossing") return crossing;
  if (name == "fighter") return fighter;
  if (name == "mass") return mass_document();
  if (name == "doppler") return doppler;
  if (name == "beam") return beam;
  if (name == "zones") return zones;
  if (name == "secondary") return secondary;
  return {};
}

}  // namespace velmora_sim
