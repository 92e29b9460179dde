// velmora-live: the library as a real-time tracker on an ASTERIX feed.
//
//   velmora-live --listen ADDR:PORT --cat062 ADDR:PORT --site LAT,LON,HEIGHT [--http PORT]
//
// CAT048 target reports (and CAT034 north markers) in over UDP, unicast or a multicast group
// (--listen GROUP:PORT, --interface ADDR); system tracks out as CAT062 over UDP every turn
// (live/live_tracker.h); with --http, the live page on 127.0.0.1:PORT. SIGINT or SIGTERM (and
// --idle-exit, --exit-after) end it cleanly: what is held is tracked, every live track's end is
// sent, and the counters go to --stats FILE. Exit status 0 then, 1 when a socket cannot be
// opened, 2 on a bad command line.
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/cli_checks.h"
#include "common/gate_messages.h"
#include "common/udp.h"
#include "live/latency.h"
#include "live/live_page.h"
#include "live/live_tracker.h"

namespace {

using Clock = std::chrono::steady_clock;

// SIGINT and SIGTERM end the loop; the tracker then finishes as at any other end (its last
// turn, every track's end), so a signal here is an orderly stop.
volatile std::sig_atomic_t stop_signal = 0;
// The handler does no more than store the signal's number, since little else is allowed at the
// arbitrary moment it runs. The main loop tests the value on each pass, and its wait for a
// datagram is bounded at 100 ms, so a stop is noticed without any traffic.
void on_signal(int s) { stop_signal = s; }
void catch_stop_signals() {
  // The empty braces leave sa_flags at 0, without SA_RESTART, so a blocking system call that one
  // of these signals interrupts can return with EINTR instead of being resumed.
  struct sigaction a {};
  a.sa_handler = on_signal;
  sigemptyset(&a.sa_mask);
  sigaction(SIGINT, &a, nullptr);
  sigaction(SIGTERM, &a, nullptr);
}

// Reads number, separator, number, separator, number, and checks both separators afterwards. The
// fields of site are written while reading, so after a false return they may hold part of the
// text; main then exits without using them.
bool parse_site(const std::string& text, velmora_live::Site* site) {
  std::stringstream in(text);
  char c1 = 0, c2 = 0;
  if (!(in >> site->lat_deg >> c1 >> site->lon_deg >> c2 >> site->height_m) || c1 != ',' ||
      c2 != ',') {
    return false;
  }
  // Whatever follows the height makes the text invalid: "47.5,8.5,430" passes, while
  // "47.5,8.5,430m" leaves "m" here and is refused.
  std::string rest;
  in >> rest;
  return rest.empty() && site->lat_deg >= -90 && site->lat_deg <= 90 && site->lon_deg >= -180 &&
         site->lon_deg <= 180 && site->height_m >= -500 && site->height_m <= 9000;
}

// The second number in statm is the resident set in pages, so 2560 pages of 4096 bytes give 2560 *
// 4 = 10240 KiB. If the file cannot be read, the zeros stand and the result is 0.
long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  // The options write straight into this struct and the locals below it, so an option that is not
  // given keeps the default already stored there, which is also what capture_default_str shows in
  // the help.
  velmora_live::LiveOptions o;
  std::string listen, cat062, site_text, interface_address, stats_file;
  int http_port = 0;
  double idle_exit_s = 0, exit_after_s = 0;
  bool quiet = false;
  CLI::App app{
      "A real-time tracker on an ASTERIX feed: CAT048 target reports (and CAT034 north markers) "
      "in over UDP, the library's tracks out as ASTERIX CAT062 every antenna turn, and a live "
      "page. Axes of the page: x north, y east."};
  app.add_option("--listen", listen,
                 "Where the feed arrives: ADDR:PORT (0.0.0.0 for every address of this host, or "
                 "a multicast group)")
      ->required();
  app.add_option("--interface", interface_address,
                 "A multicast --listen or --cat062: the address of the interface to use");
  app.add_option("--cat062", cat062, "Where the CAT062 system tracks go: ADDR:PORT")->required();
  app.add_option("--site", site_text,
                 "The radar's site: latitude and longitude [deg, WGS-84] and height above the "
                 "ellipsoid [m], as LAT,LON,HEIGHT (the reference of I062/100 and I062/105)")
      ->required();
  using velmora_tools::quantity;
  using velmora_tools::whole_number;
  // The check refuses an explicit 0, so http_port is 0 exactly when the option is absent, and that
  // is what later decides whether a page is made.
  app.add_option("--http", http_port, "Serve the live page on 127.0.0.1:PORT")
      ->check(whole_number(1, 65535, "(TCP port)"));
  app.add_option("--turn-period", o.turn_period_s,
                 "Antenna turn period [s]; 0 takes it from the north markers or the revisits")
      ->check(quantity(0, 60, "s"))
      ->capture_default_str();
  app.add_option("--reorder-window", o.reorder_window_s,
                 "Reports are put in time order over this much of the feed's time [s]")
      ->check(quantity(0, 60, "s"))
      ->capture_default_str();
  app.add_option("--range-sigma", o.radar.range_sigma_m, "Range accuracy, one sigma [m]")
      ->check(quantity(0.001, 5000, "m"))
      ->capture_default_str();
  app.add_option("--azimuth-sigma", o.radar.azimuth_sigma_deg, "Azimuth accuracy [deg]")
      ->check(quantity(1e-5, 10, "deg"))
      ->capture_default_str();
  app.add_option("--radar-height", o.radar.radar_height_m,
                 "Antenna height above mean sea level [m], for the elevation from flight level")
      ->check(quantity(-500, 9000, "m"))
      ->capture_default_str();
  app.add_option("--sac", o.source.sac, "The tracker's SAC (I062/010)")
      ->check(whole_number(0, 255, "(SAC)"))
      ->capture_default_str();
  app.add_option("--sic", o.source.sic, "The tracker's SIC (I062/010)")
      ->check(whole_number(0, 255, "(SIC)"))
      ->capture_default_str();
  app.add_option("--idle-exit", idle_exit_s,
                 "End once the feed has been silent this long after its first datagram [s]; 0 "
                 "never")
      ->check(quantity(0, 86400, "s"));
  app.add_option("--exit-after", exit_after_s, "End after this long [s]; 0 never")
      ->check(quantity(0, 1e7, "s"));
  app.add_option("--stats", stats_file, "Write the counters and latencies here at the end (JSON)");
  app.add_flag("--quiet", quiet, "No summary at the end");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help also arrives as a ParseError, with exit code 0, and is passed on as
    // success. Every other parse failure becomes 2, whatever code CLI11 gives it.
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (!parse_site(site_text, &o.source.site)) {
    std::fprintf(stderr,
                 "velmora-live: --site %s: not LAT,LON,HEIGHT (degrees within +-90 and +-180, "
                 "metres within -500 .. 9000)\n",
                 site_text.c_str());
    return 2;
  }

  // The handlers are in place before the sockets and the reader thread exist. A signal during the
  // set-up is remembered in stop_signal, so the loop below is not entered and the orderly end
  // still runs.
  catch_stop_signals();
  // The library's per-pair debug message is counted, not printed.
  velmora_tools::install_message_counter();
  try {
    // The sockets, the page and the flags are declared before the tracker because its callbacks
    // hold references to them. Locals are destroyed in reverse order, so they outlive it.
    velmora_tools::UdpReceiver in(listen, interface_address);
    velmora_tools::UdpSender out(cat062, interface_address);
    std::unique_ptr<velmora_live::LivePage> page;
    if (http_port > 0) page.reset(new velmora_live::LivePage(http_port));

    velmora_live::LatencyHistogram output_latency, datagram_latency;
    long long refused = 0;
    bool sent_now = false;
    Clock::time_point sent_at;
    velmora_live::LiveTracker tracker(
        o,
        [&](const std::string& d) {
          // A datagram that cannot be sent is counted and tracking goes on. The time is taken all
          // the same, and when one input causes several sends the last one overwrites sent_at.
          if (!out.send(d.data(), d.size())) ++refused;
          sent_now = true;
          sent_at = Clock::now();
        },
        [&](const std::vector<velmora_live::SystemTrack>& library,
            const std::vector<velmora_live::SystemTrack>& radar, double tod) {
          // This runs on the main thread, inside tracker.datagram() or tracker.finish(), so the
          // time it takes is part of the measured datagram latency.
          if (page) page->update(library, radar, tod);
        });

    // The socket is drained by a thread of its own into a queue of at most queue_bytes, so that
    // a search cycle never leaves datagrams to the kernel's smaller buffer; a datagram that finds
    // the queue full is lost (counted).
    struct Arrival {
      std::vector<std::uint8_t> bytes;
      // Taken by the reader as soon as the datagram is received, so latencies measured from it
      // include the wait in the queue.
      Clock::time_point at;
    };
    // 64 MiB, counted in payload bytes; the overhead of the vectors and the deque comes on top.
    constexpr std::size_t queue_bytes = 64u << 20;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Arrival> queue;
    std::size_t queued_bytes = 0;
    long long queue_lost = 0;
    std::atomic<bool> stopping{false};
    std::thread reader([&] {
      // A UDP payload is shorter than 65536 bytes, so one buffer holds any datagram whole. Its
      // content is copied into an Arrival of the right size before the next receive overwrites it.
      std::vector<std::uint8_t> buffer(65536);
      while (!stopping) {
        const long n = in.receive(buffer.data(), buffer.size(), 100);
        // Nothing was received: go back to the loop condition, which is where the thread notices
        // that stopping has been set.
        if (n <= 0) continue;
        Arrival a{std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n), Clock::now()};
        std::lock_guard<std::mutex> lock(mutex);
        // The newest datagram is the one given up, so those already queued keep their order and
        // their place.
        if (queued_bytes + a.bytes.size() > queue_bytes) {
          ++queue_lost;
          continue;
        }
        queued_bytes += a.bytes.size();
        queue.push_back(std::move(a));
        ready.notify_one();
      }
    });
    const Clock::time_point start = Clock::now();
    Clock::time_point last_datagram = start;
    bool any = false;
    long peak_kib = 0;
    while (stop_signal == 0) {
      Arrival a;
      bool got = false;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a datagram queued before the wait began, as well as a spurious
        // wake-up. The time limit lets the loop reach its stop, idle and duration tests when the
        // feed is silent.
        ready.wait_for(lock, std::chrono::milliseconds(100), [&] { return !queue.empty(); });
        if (!queue.empty()) {
          a = std::move(queue.front());
          queue.pop_front();
          // The bytes have moved into a, so their size is read from there. The lock ends with this
          // block, before the tracker runs, and the reader can go on queueing during a long search
          // cycle.
          queued_bytes -= a.bytes.size();
          got = true;
        }
      }
      const Clock::time_point now = Clock::now();
      if (got) {
        any = true;
        // Silence is counted from when a datagram is taken off the queue, not from its arrival, so
        // working through a backlog does not look like an idle feed.
        last_datagram = now;
        sent_now = false;
        tracker.datagram(a.bytes.data(), a.bytes.size());
        const Clock::time_point done = Clock::now();
        datagram_latency.add(std::chrono::duration<double>(done - a.at).count());
        // Most useful as the delay from the input that completed a cycle to the last output it
        // caused; inputs that sent nothing are left out of this histogram.
        if (sent_now) output_latency.add(std::chrono::duration<double>(sent_at - a.at).count());
        // The mask is true at multiples of 4096, which keeps the reading of /proc rare. A peak
        // between two samples can be missed; max_rss_kib below comes from the kernel's own record.
        if ((tracker.counters().datagrams & 4095) == 0) {
          peak_kib = std::max(peak_kib, resident_kib());
        }
      }
      const double idle = std::chrono::duration<double>(now - last_datagram).count();
      const double up = std::chrono::duration<double>(now - start).count();
      // The idle limit needs a first datagram, so a tracker started before its feed waits for it.
      // The limit on the whole run applies either way.
      if ((idle_exit_s > 0 && any && idle > idle_exit_s) ||
          (exit_after_s > 0 && up > exit_after_s)) {
        break;
      }
    }
    stopping = true;
    // After the join no other thread touches the queue or the receiver, so what follows reads the
    // queue, queue_lost and in.dropped() without the lock.
    reader.join();
    // What arrived before the end is still tracked.
    for (const Arrival& a : queue) tracker.datagram(a.bytes.data(), a.bytes.size());
    queue.clear();
    // This can still send datagrams and change counters, so it comes after the last queued
    // datagram and before the counters are written out.
    tracker.finish();
    peak_kib = std::max(peak_kib, resident_kib());
    const velmora_live::LiveCounters& c = tracker.counters();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The ordered variant keeps the keys in the order of insertion, so the report reads in the
    // same order on every run.
    nlohmann::ordered_json j;
    j["datagrams"] = c.datagrams;
    j["bytes"] = c.bytes;
    // Sums two places of loss: what the receiver reports as dropped and what found the queue full.
    j["lost_datagrams"] = in.dropped() + queue_lost;
    j["malformed_datagrams"] = c.malformed_datagrams;
    j["malformed_blocks"] = c.malformed_blocks;
    j["other_category_blocks"] = c.other_category_blocks;
    j["reports"] = c.reports;
    j["not_plots"] = c.not_plots;
    j["late_dropped"] = c.late_dropped;
    j["flood_dropped"] = c.flood_dropped;
    j["strays"] = c.strays;
    j["timeline_restarts"] = c.timeline_restarts;
    j["north_markers"] = c.north_markers;
    j["sent"] = c.sent;
    j["search_cycles"] = c.search_cycles;
    j["track_records"] = c.track_records;
    j["end_records"] = c.end_records;
    j["cat062_datagrams"] = c.cat062_datagrams;
    j["cat062_refused"] = refused;
    j["turn_period_s"] = tracker.turn_period();
    j["gate_messages"] = velmora_tools::gate_message_count();
    j["output_latency_count"] = output_latency.count();
    j["output_latency_p50_ms"] = output_latency.quantile(0.5) * 1e3;
    j["output_latency_p99_ms"] = output_latency.quantile(0.99) * 1e3;
    j["output_latency_max_ms"] = output_latency.max_s() * 1e3;
    j["datagram_latency_p50_ms"] = datagram_latency.quantile(0.5) * 1e3;
    j["datagram_latency_p99_ms"] = datagram_latency.quantile(0.99) * 1e3;
    j["resident_kib_end"] = resident_kib();
    j["resident_kib_peak_sampled"] = peak_kib;
    j["max_rss_kib"] = usage.ru_maxrss;
    // The key is present only when a page was served.
    if (page) j["page_events"] = page->events();
    if (!stats_file.empty()) {
      std::ofstream f(stats_file);
      f << j.dump(2) << "\n";
    }
    // --quiet silences this line alone; the file named by --stats is written in either case.
    if (!quiet) std::fprintf(stderr, "%s\n", j.dump().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora-live: %s\n", e.what());
    return 1;
  }
  return 0;
}
