// Dense clutter: the heaviest load the intake can deliver, fifteen full batches of 150 plots per
// antenna turn, all inside one 10 km x 10 km patch, cycle after cycle. Measures how far the
// candidate chains (internal: no host sees them), the resident memory and the wall time of the
// search cycle grow. Stops early when a cycle takes longer than --stop-cycle-s or memory passes
// --stop-rss-mib, since either already answers the question.
//
//   velmora-dense-clutter [--minutes M] [--profile default|radar] [--turn S] [--seed S]
//                         [--stop-cycle-s S] [--stop-rss-mib MIB] [--max-chains N]
//                         [--confirm N] [--zone]
//
// --confirm sets confirm_plot_count (default 3); --zone puts an initiation exclusion zone over
// the patch, as a host does over known clutter, so that no chain there ends as a track.
// --max-chains sets the profile's candidate-chain bound (0, the default: the library's budget).
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/long_run/sim_world.h"
#include "common/cli_checks.h"

using namespace velmora_long_run;

int main(int argc, char** argv) {
  double minutes = 60, turn_s = 2, stop_cycle_s = 60, stop_rss_mib = 12000;
  long long max_chains = 0;
  int confirm = 3;
  bool zone = false;
  unsigned seed = 20261223;
  std::string profile_name = "default";
  CLI::App app{"velmora-dense-clutter: the heaviest clutter the intake takes, in one patch",
               "velmora-dense-clutter"};
  app.failure_message(CLI::FailureMessage::help);
  using velmora_tools::quantity;
  using velmora_tools::whole_number;
  app.add_option("--minutes", minutes, "simulated minutes")
      ->check(quantity(1e-3, 525600, "min"));  // a year at most
  app.add_option("--profile", profile_name, "the tracking profile")
      ->check(CLI::IsMember({"default", "radar"}));
  app.add_option("--turn", turn_s, "antenna turn [s]")->check(velmora_tools::antenna_turn(""));
  app.add_option("--seed", seed, "the clutter's random seed")
      ->check(whole_number(0, 4294967295.0, ""));
  app.add_option("--stop-cycle-s", stop_cycle_s, "stop after a search cycle longer than this [s]")
      ->check(quantity(0, 86400, "s"));
  app.add_option("--stop-rss-mib", stop_rss_mib, "stop once resident memory passes this [MiB]")
      ->check(quantity(1, 1e7, "MiB"));
  // confirm_plot_count: a chain of 3 to row_elements plots.
  app.add_option("--confirm", confirm, "confirm_plot_count")
      ->check(whole_number(3, VelmoraLimits::row_elements, "plots"));
  app.add_flag("--zone", zone, "an initiation exclusion zone over the patch");
  app.add_option("--max-chains", max_chains, "max_candidate_chains (0: the library's budget)")
      ->check(whole_number(0, 1e15, "chains"));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  setenv("QT_LOGGING_RULES", "*.debug=false", 0);

  VelmoraProfile profile{};
  if (profile_name == "radar") {
    velmora_profile_for_radar(&profile, 10, 0.02, 2);
  } else {
    velmora_profile_defaults(&profile);
  }
  profile.max_candidate_chains = max_chains;

  RadarPara params = surveillance_params(static_cast<float>(turn_s));
  params.confirm_plot_count = confirm;
  if (zone) {  // an initiation exclusion zone over the patch, as a host puts on known clutter
    params.init_zone_count = 3;
    for (int i = 1; i <= 2; ++i) {
      params.init_zone_range_min[i] = 24000;
      params.init_zone_range_max[i] = 36000;
    }
    params.init_zone_azimuth_min[1] = -1;  // the patch spans 348.6 to 11.4 degrees
    params.init_zone_azimuth_max[1] = 12;
    params.init_zone_azimuth_min[2] = 348;
    params.init_zone_azimuth_max[2] = 361;
  }
  std::unique_ptr<Host> opened;
  try {
    opened.reset(new Host(&profile, params));
  } catch (const velmora_tools::ProfileRefused& e) {
    std::fprintf(stderr, "profile refused at field %d\n", e.field);
    return 1;
  }
  Host& host = *opened;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);

  // The patch: 10 km x 10 km centred 30 km east of the radar.
  const double cx = 30000, cy = 0, half = 5000;
  const int prt = 100, freq_code = 10;
  const double blind = blind_speed(prt, freq_code);
  const int batch_ms = static_cast<int>(std::lround(turn_s * 1000 / batches_per_turn));
  const int turns = static_cast<int>(minutes * 60 / turn_s);

  std::printf(
      "dense clutter: 15 x 150 plots per %.1f s turn in 10 km x 10 km, profile %s, "
      "%d turns\n",
      turn_s, profile_name.c_str(), turns);
  std::printf("%6s %8s %10s %10s %8s %9s %10s %10s\n", "turn", "time[s]", "chains", "records",
              "tracks", "RSS[MiB]", "cycle[ms]", "max[ms]");
  double max_ms = 0, sum_ms = 0, max_rss_mib = 0;
  long long max_chain_count = 0;
  int counter = 0;
  std::vector<DataRev> batch;
  for (int turn = 1; turn <= turns; ++turn) {
    double cycle_ms = 0;
    for (int b = 0; b < batches_per_turn; ++b) {
      ++counter;
      const int time_ms = counter * batch_ms;
      batch.clear();
      // The sixteenth batch of each turn asks for the search cycle and carries no plot.
      if (counter % batches_per_turn != 0) {
        for (int k = 0; k < max_search_batch; ++k) {
          const double x = cx + half * (2 * uniform(random) - 1);
          const double y = cy + half * (2 * uniform(random) - 1);
          double az = std::atan2(y, x) * 180 / pi;
          if (az < 0) az += 360;
          batch.push_back(make_report(std::hypot(x, y), az, 3 * uniform(random),
                                      blind * (uniform(random) - 0.5), 3, time_ms, prt, freq_code,
                                      0));
        }
      }
      host.driver.send_search_sixteenth(
          batch, counter, [&](const velmora_tools::BatchResult& result, std::size_t, std::size_t) {
            if (result.mode == 1) cycle_ms = result.process_s * 1000;
          });
    }
    max_ms = std::max(max_ms, cycle_ms);
    sum_ms += cycle_ms;
    const double rss_mib = static_cast<double>(resident_bytes()) / (1 << 20);
    max_rss_mib = std::max(max_rss_mib, rss_mib);
    max_chain_count = std::max(max_chain_count, host.chain_count());
    const bool stop = cycle_ms > stop_cycle_s * 1000 || rss_mib > stop_rss_mib;
    if (turn <= 10 || turn % 30 == 0 || turn == turns || stop) {
      std::printf("%6d %8.0f %10lld %10lld %8d %9.1f %10.1f %10.1f\n", turn, turn * turn_s,
                  host.chain_count(), host.chain_records(),
                  host.room().row_count - host.room().deleted_count, rss_mib, cycle_ms, max_ms);
      std::fflush(stdout);
    }
    if (stop) {
      std::printf("stopped: a search cycle took %.1f s, resident memory %.0f MiB\n",
                  cycle_ms / 1000, rss_mib);
      return 0;
    }
  }
  std::printf("mean search cycle %.1f ms, max %.1f ms; at most %lld chains and %.1f MiB\n",
              sum_ms / turns, max_ms, max_chain_count, max_rss_mib);
  return 0;
}
