// velmora-replay: replays a recording of ASTERIX radar reports (CAT048, CAT001) through
// libvelmora and compares its tracks with the aircraft's own reports and the radar's tracker.
//
//   velmora-replay RECORDING --out DIR [options]     (--help lists them)
//   velmora-replay RECORDING --send udp://ADDR:PORT [--speed N] [--loops N]
//
// With --send it replays nothing: it plays a raw recording onto the wire (replay/sender.h), each
// data block one UDP datagram at its time scaled by --speed, for velmora-live.
// Writes DIR (see replay/replay.h) and then, unless --no-view, DIR/view.html (view/view_page.h:
// a Python page writer run as a child process), and prints the comparison. Exit status 0 on
// success, 1 on a recording or profile file that cannot be read or used, an output folder it may
// not write, a failed run or a page that could not be written, 2 on a bad command line (a
// --profile that is neither radar, default nor a file among them); SIGINT and SIGTERM remove
// every temporary file and end it by that signal.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "common/cli_checks.h"
#include "common/interrupt.h"
#include "common/udp.h"
#include "replay/replay.h"
#include "replay/sender.h"
#include "view/view_page.h"

int main(int argc, char** argv) {
  velmora_replay::ReplayOptions o;
  bool quiet = false, no_view = false;
  CLI::App app{
      "Replays a recording of ASTERIX target reports (CAT048, CAT001; a raw .ast file of data "
      "blocks or a pcap/pcapng capture of UDP datagrams, decoded by tshark) through libvelmora "
      "and compares its tracks with the aircraft's Mode S identities and BDS 5,0 velocities and "
      "with the radar's own tracker. Axes: x north, y east (azimuth and course clockwise from "
      "north)."};
  app.add_option("recording", o.recording, "The recording (.ast, .pcap, .pcapng)")
      ->required()
      ->check(CLI::ExistingFile);
  velmora_replay::SendOptions send;
  auto* out = app.add_option("--out", o.out,
                             "Output folder: a new one, an empty one, or an earlier replay's "
                             "that holds only what it wrote (tools/README.md)");
  auto* send_to =
      app.add_option("--send", send.address,
                     "Play the recording (raw .ast) onto the wire instead: udp://ADDR:PORT, each "
                     "data block one datagram at its time of day")
          ->excludes(out);
  app.add_option("--speed", send.speed, "--send: the recording's time divided by this")
      ->check(velmora_tools::quantity(0.01, 10000, "x"))
      ->needs(send_to)
      ->capture_default_str();
  app.add_option("--loops", send.loops, "--send: play the recording this many times in a row")
      ->check(velmora_tools::whole_number(1, 100000, "loops"))
      ->needs(send_to)
      ->capture_default_str();
  app.add_option("--interface", send.interface_address,
                 "--send to a multicast group: the address of the interface to send through")
      ->needs(send_to);
  app.add_option("--profile", o.profile,
                 "radar: velmora_profile_for_radar without Doppler and the accuracy below, clock "
                 "of one day; default: the library's defaults; or a JSON file of profile fields "
                 "by name over a \"base\" of either, like velmora-sim's --profile FILE")
      ->check(CLI::IsMember({"radar", "default"}) | CLI::ExistingFile)
      ->capture_default_str();
  using velmora_tools::quantity;
  using velmora_tools::whole_number;
  // The bounds are what a radar can be: a range accuracy beyond 5 km or an azimuth accuracy
  // beyond 10 degrees tracks nothing, an antenna is not below the Dead Sea or above 9 km.
  app.add_option("--range-sigma", o.range_sigma_m, "Range accuracy, one sigma [m]")
      ->check(quantity(0.001, 5000, "m"))
      ->capture_default_str();
  app.add_option("--azimuth-sigma", o.azimuth_sigma_deg, "Azimuth accuracy, one sigma [deg]")
      ->check(quantity(1e-5, 10, "deg"))
      ->capture_default_str();
  app.add_option("--radar-height", o.radar_height_m,
                 "Antenna height above mean sea level [m], for the elevation from flight level")
      ->check(quantity(-500, 9000, "m"))
      ->capture_default_str();
  app.add_option("--turn-period", o.turn_period_s,
                 "Antenna turn period [s]; 0 finds it from the data")
      ->check(velmora_tools::antenna_turn("find it from the data"))
      ->capture_default_str();
  app.add_option("--udp-port", o.decode.udp_port,
                 "Captures: decode only this UDP port as ASTERIX; 0 decodes every port")
      ->check(whole_number(0, 65535, "(UDP port)"))
      ->capture_default_str();
  app.add_option("--tshark", o.decode.tshark, "The tshark program")->capture_default_str();
  // Flight levels from below sea level (FL -10, 1000 ft under it) to FL 1000 (100,000 ft).
  app.add_option("--airborne-fl", o.airborne_fl,
                 "Comparison: lowest flight level of an airborne plot [FL, 100 ft]")
      ->check(quantity(-10, 1000, "FL"))
      ->capture_default_str();
  app.add_option("--compare-range", o.compare_range_m,
                 "Comparison: farthest slant range of an airborne plot [m]")
      ->check(quantity(1, 1e6, "m"))
      ->capture_default_str();
  app.add_option("--airborne-min-plots", o.airborne_min_plots,
                 "Comparison: airborne plots within range that make an aircraft count")
      ->check(whole_number(1, 1e9, "plots"))
      ->capture_default_str();
  app.add_flag("--quiet", quiet, "No progress and no table");
  app.add_flag("--no-view", no_view,
               "No view.html (the interactive page, written by velmora_view.py with Debian's "
               "python3 and python3-plotly)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help is a parse "error" of exit code 0; every real one exits 2.
    return app.exit(e) == 0 ? 0 : 2;
  }

  if (send_to->count() == 0 && out->count() == 0) {
    std::fprintf(stderr, "velmora-replay: --out or --send is required\n%s", app.help().c_str());
    return 2;
  }
  if (send_to->count() > 0) {
    const std::string scheme = "udp://";
    if (send.address.compare(0, scheme.size(), scheme) != 0) {
      std::fprintf(stderr, "velmora-replay: --send takes udp://ADDR:PORT, not %s\n",
                   send.address.c_str());
      return 2;
    }
    send.address = send.address.substr(scheme.size());
    send.recording = o.recording;
    velmora_tools::catch_interrupts();
    try {
      const auto s = velmora_replay::send_recording(send);
      if (!quiet) {
        std::printf("%lld datagrams sent (%lld refused) in %.1f s\n", s.datagrams, s.refused,
                    s.seconds);
      }
    } catch (const std::exception& e) {
      velmora_tools::die_if_interrupted();
      std::fprintf(stderr, "velmora-replay: %s\n", e.what());
      return 1;
    }
    velmora_tools::die_if_interrupted();
    return 0;
  }
  const bool tty = !quiet && isatty(fileno(stderr));
  auto progress = [&](const char* stage, double v) {
    if (quiet) return;
    if (v < 0) {
      std::fprintf(stderr, tty ? "\r  %s: %.0f blocks" : "  %s: %.0f blocks\n", stage, -v);
    } else {
      std::fprintf(stderr, tty ? "\r  %s: %3.0f%%      " : "  %s: %3.0f%%\n", stage, v * 100.0);
    }
  };
  velmora_tools::catch_interrupts();
  try {
    const auto s = velmora_replay::run_replay(o, progress);
    if (tty) std::fprintf(stderr, "\r%*s\r", 40, "");
    if (!quiet) {
      std::printf("%s\n", s.table.c_str());
      std::printf(
          "%lld reports, %d search cycles, turn %.3f s; decoding %.1f s, replay %.1f s "
          "-> %s\n",
          s.reports_sent, s.search_cycles, s.turn_period_s, s.decode_s, s.replay_s,
          s.folder.c_str());
    }
    if (!no_view && !velmora_view::write_page(s.folder, "velmora-replay")) return 1;
  } catch (const std::exception& e) {
    // Interrupted: the temporary folder and pcap are gone by now; die of the signal.
    velmora_tools::die_if_interrupted();
    if (tty) std::fprintf(stderr, "\n");
    std::fprintf(stderr, "velmora-replay: %s\n", e.what());
    return 1;
  }
  velmora_tools::die_if_interrupted();
  return 0;
}
