// velmora-live's latency in process: from a datagram's hand-over to the tracker until the last
// CAT062 datagram its processing sends has left (the send callback), for every datagram that
// makes output (the one that closes a turn's last batch). Two loads:
//   recording  the one-hour CAT048 recording (argument 1, or VELMORA_ASTERIX_RECORDING), as it
//              was recorded: one record a datagram, about 12 reports a second, 50 tracks
//   full       the contract's full load: 500 aircraft and clutter, 2350 reports a turn (of at most
//              16 x 150), one record a datagram, 60 turns
// Prints per load the turns measured, p50, p99 and the worst (max) latency, and the time of every
// other datagram (p99): what a datagram costs that makes no output.
//
//   live_latency [RECORDING]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/gate_messages.h"
#include "common/search_batches.h"
#include "live/live_tracker.h"
#include "replay/test_recording.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace rt = velmora_replay_test;

struct Figures {
  std::vector<double> output_ms, quiet_ms;
  velmora_live::LiveCounters counters;
};

Figures measure(const std::vector<std::string>& feed, double turn_s) {
  velmora_live::LiveOptions o;
  o.turn_period_s = turn_s;
  o.source.site = {41.297, 2.078, 30};
  Clock::time_point sent;
  bool any = false;
  Figures f;
  velmora_live::LiveTracker live(o, [&](const std::string&) {
    sent = Clock::now();
    any = true;
  });
  for (const std::string& d : feed) {
    any = false;
    const Clock::time_point start = Clock::now();
    live.datagram(reinterpret_cast<const std::uint8_t*>(d.data()), d.size());
    const Clock::time_point end = Clock::now();
    if (any) {
      f.output_ms.push_back(std::chrono::duration<double, std::milli>(sent - start).count());
    } else {
      f.quiet_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
  }
  live.finish();
  f.counters = live.counters();
  return f;
}

void print(const char* name, const Figures& f, double sector_ms) {
  using velmora_tools::percentile;
  std::printf(
      "%-10s %6zu turns  p50 %8.3f ms  p99 %8.3f ms  worst %8.3f ms  (sector %.0f ms)"
      "  other datagrams p99 %.4f ms\n",
      name, f.output_ms.size(), percentile(f.output_ms, 0.5), percentile(f.output_ms, 0.99),
      f.output_ms.empty() ? 0.0 : *std::max_element(f.output_ms.begin(), f.output_ms.end()),
      sector_ms, percentile(f.quiet_ms, 0.99));
  const velmora_live::LiveCounters& c = f.counters;
  const double cycles = c.search_cycles ? static_cast<double>(c.search_cycles) : 1.0;
  std::printf("%-10s %.0f reports and %.0f track records a turn, %lld dropped (flood %lld)\n", "",
              c.sent / cycles, c.track_records / cycles, c.flood_dropped + c.late_dropped,
              c.flood_dropped);
}

std::vector<std::string> recording_feed(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> feed;
  for (std::size_t at = 0; at + 3 <= data.size();) {
    const std::size_t len =
        (static_cast<unsigned char>(data[at + 1]) << 8) | static_cast<unsigned char>(data[at + 2]);
    if (len < 3 || at + len > data.size()) break;
    feed.push_back(data.substr(at, len));
    at += len;
  }
  return feed;
}

// 500 aircraft on a ring of 20 to 100 km at 150 to 250 m/s, and clutter to 2350 reports a turn,
// every report at the time the beam crosses it.
std::vector<std::string> full_feed(int turns, double turn_s) {
  std::mt19937 random(20270105);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<rt::Aircraft> aircraft;
  for (int i = 0; i < VelmoraLimits::max_tracks; ++i) {
    const double az = u(random) * 2 * 3.14159265358979, r = 20000 + 80000 * u(random);
    const double course = u(random) * 2 * 3.14159265358979, v = 150 + 100 * u(random);
    aircraft.push_back({0x300000 + i, r * std::cos(az), r * std::sin(az), v * std::cos(course),
                        v * std::sin(course), 50 + 300 * u(random)});
  }
  std::vector<rt::Cat048> reports = rt::scans(aircraft, turns, turn_s, 30000.0, 30.0);
  const int clutter = 2350 - VelmoraLimits::max_tracks;
  for (int k = 0; k < turns; ++k) {
    for (int c = 0; c < clutter; ++c) {
      rt::Cat048 r;
      r.azimuth_deg = 360.0 * u(random);
      r.tod_s = 30000.0 + k * turn_s + r.azimuth_deg / 360.0 * turn_s;
      r.range_m = 5000 + 95000 * u(random);
      r.typ = 1;  // a primary plot: no code, no address
      reports.push_back(r);
    }
  }
  std::stable_sort(reports.begin(), reports.end(),
                   [](const rt::Cat048& a, const rt::Cat048& b) { return a.tod_s < b.tod_s; });
  std::vector<std::string> feed;
  for (const rt::Cat048& r : reports) feed.push_back(rt::block(48, {rt::encode(r)}));
  return feed;
}

}  // namespace

int main(int argc, char** argv) {
  velmora_tools::install_message_counter();
  const char* env = std::getenv("VELMORA_ASTERIX_RECORDING");
  const std::string path = argc > 1 ? argv[1] : env ? env : "";
  const double turn_s = 4.0;
  const double sector_ms = turn_s / velmora_tools::batches_per_turn * 1000.0;
  if (!path.empty() && std::ifstream(path)) {
    print("recording", measure(recording_feed(path), turn_s), sector_ms);
  } else {
    std::printf("recording  skipped: give the recording as the argument\n");
  }
  print("full", measure(full_feed(60, turn_s), turn_s), sector_ms);
  return 0;
}
