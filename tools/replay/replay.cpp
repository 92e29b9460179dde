#include "replay/replay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/interrupt.h"
#include "common/output_folder.h"
#include "common/profile_json.h"
#include "replay/comparison.h"
#include "replay/outputs.h"
#include "replay/session.h"
#include "velmora_profile.h"

namespace velmora_replay {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr double earth_radius_m = 6371000.0;
constexpr double effective_earth_radius_m = earth_radius_m * 4.0 / 3.0;  // standard refraction
constexpr double metres_per_fl = 30.48;                                  // 100 ft

void write_json(const fs::path& file, const ordered_json& j) {
  velmora_tools::write_text_file(file, j.dump(2));
}

// The tracking profile of a replay and the name run.json and report.json give it.
struct ReplayProfile {
  VelmoraProfile record{};
  std::string name;
};

// "radar", "default", or a profile file over either base, named by its file name.
ReplayProfile choose_profile(const ReplayOptions& o) {
  ReplayProfile chosen;
  if (o.profile == "radar") {
    chosen.record = replay_radar_profile(o);
  } else if (o.profile == "default") {
    velmora_profile_defaults(&chosen.record);
  } else {
    chosen.record =
        velmora_tools::parse_profile(velmora_tools::read_profile_file(o.profile), o.profile,
                                     [&](const std::string&) { return replay_radar_profile(o); });
    chosen.name = fs::path(o.profile).filename().string();
    return chosen;
  }
  chosen.name = o.profile;
  return chosen;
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

VelmoraProfile replay_radar_profile(const ReplayOptions& o) {
  VelmoraProfile p{};
  velmora_profile_for_radar(&p, o.range_sigma_m, o.azimuth_sigma_deg * pi / 180.0, -1.0);
  p.clock_period_ms = day_ms;
  return p;
}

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

  ReplaySession replay(options, rec, profile.record, profile.name);
  replay.prepare();

  const fs::path& tmp = folder.work();
  const auto t_replay = Clock::now();
  replay.run(tmp, progress);
  const double replay_s = std::chrono::duration<double>(Clock::now() - t_replay).count();
  ReplaySummary summary;
  replay.assign_radar_lives();
  const ordered_json report = compare(replay, &summary.table);
  // The output stage: every file of the replay goes into the work folder here, before the
  // commit lists it in the marker.
  write_plots(replay, tmp / "plots.csv");
  write_json(tmp / "report.json", report);
  write_json(tmp / "run.json", run_record(replay, decode_s, replay_s));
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
