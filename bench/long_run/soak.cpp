// Soak run: weeks of radar operation driven through the library as fast as the machine allows,
// to show that memory stays flat and cycle times stay put.
//
// The world: a surveillance radar turning every --turn seconds, --targets aircraft in straight
// flight (one that leaves 3..80 km is replaced by a new one elsewhere, so tracks end and start
// all the time), Poisson clutter, and an operator who every ten minutes puts the tracking beam
// on a track for two minutes and then deletes it, deletes a random track every five minutes,
// changes the parameters every hour and the tracking profile every six hours. The host clock is
// a free-running 32-bit millisecond counter (it wraps after 24.9 days); both profiles the host
// sets declare it.
//
// Prints one line per simulated day: resident memory at the end of the day, percentiles of the
// search-cycle track_process wall time, tracks alive (what the rows show), candidate chains
// (internal: no host sees them), tracks started and removed, beam grants and dwells.
//
//   velmora-soak [--days D] [--targets N] [--clutter PER_TURN] [--turn SECONDS] [--seed S]
//                [--reference-hours H] [--max-rss-growth PERCENT] [--start-hours H]
//
// --start-hours sets the host clock at the start, for example to pass its wrap at 596.5 h.
// With --max-rss-growth the run fails (exit 1) when the peak resident memory at the end exceeds
// the peak after the first H simulated hours (default 24) by more than PERCENT. The peak, not the
// current size: the current size moves by a few percent from hour to hour as the allocator trims
// and regrows the heap's free top, and a leak grows the peak as surely.
#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdlib>
#include <string>

#include "bench/long_run/sim_world.h"
#include "common/cli_checks.h"

using namespace velmora_long_run;

namespace {

struct Options {
  double days = 30;
  int targets = 200;
  double clutter_per_turn = 100;
  double turn_s = 2.0;
  unsigned seed = 20261223;
  double reference_hours = 24;
  double max_rss_growth = -1;  // [%], negative: no check
  double start_hours = 0;      // host clock at the start [h]
};

// Declares the command line into o; returns the exit code for a bad one (0 for --help), or -1.
int parse(int argc, char** argv, Options& o) {
  CLI::App app{"velmora-soak: weeks of radar operation through the library, a line per day",
               "velmora-soak"};
  app.failure_message(CLI::FailureMessage::help);
  using velmora_tools::quantity;
  using velmora_tools::whole_number;
  // Up to ten years of operation; the turn of a real antenna (the simulator's 0.16 .. 60 s).
  app.add_option("--days", o.days, "simulated days")->check(quantity(1e-6, 3650, "days"));
  app.add_option("--targets", o.targets, "aircraft in the air")
      ->check(whole_number(0, 100000, "aircraft"));
  app.add_option("--clutter", o.clutter_per_turn, "clutter plots per antenna turn (mean)")
      ->check(quantity(0, 100000, "plots per turn"));
  app.add_option("--turn", o.turn_s, "antenna turn [s]")->check(velmora_tools::antenna_turn(""));
  app.add_option("--seed", o.seed, "the world's random seed")
      ->check(whole_number(0, 4294967295.0, ""));
  app.add_option("--reference-hours", o.reference_hours,
                 "simulated hours after which memory is taken as the reference")
      ->check(quantity(0, 87600, "h"));
  app.add_option(
         "--max-rss-growth", o.max_rss_growth,
         "fail when peak memory at the end exceeds the reference peak by more than this [%]")
      ->check(quantity(-1, 1e6, "%"));
  app.add_option("--start-hours", o.start_hours, "the host clock at the start [h]")
      ->check(quantity(0, 87600, "h"));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  return -1;
}

// What one simulated day saw. The cycle times' room for a whole day is taken and touched at the
// start, so that the program's own record does not show as memory growth.
struct DayStats {
  explicit DayStats(std::size_t cycles_per_day) {
    cycle_ms.resize(cycles_per_day + 16);
    clear();
  }
  std::vector<double> cycle_ms;
  double tracks_sum = 0;
  int tracks_max = 0;
  double chains_sum = 0;
  long long chains_max = 0;
  long long started = 0, removed = 0, grants = 0, dwells = 0;
  void clear() {
    cycle_ms.clear();  // keeps its room
    tracks_sum = chains_sum = 0;
    tracks_max = 0;
    chains_max = started = removed = grants = dwells = 0;
  }
};

class World {
 public:
  World(const Options& o) : o_(o), random_(o.seed) {
    aircraft_.resize(static_cast<std::size_t>(o.targets));
    for (Aircraft& a : aircraft_) spawn(a);
  }

  void step(double dt) {
    for (Aircraft& a : aircraft_) {
      a.x += a.vx * dt;
      a.y += a.vy * dt;
      const double r = std::hypot(a.x, a.y);
      if (r < 3000 || r > 80000) spawn(a);
    }
  }

  // The reports of the sector [az0, az1) degrees at time t_ms.
  void sector_reports(double az0, double az1, int time_ms, int prt, std::vector<DataRev>& out) {
    const int freq_code = 10;
    const double blind = blind_speed(prt, freq_code);
    for (const Aircraft& a : aircraft_) {
      double az = std::atan2(a.y, a.x) * 180 / pi;
      if (az < 0) az += 360;
      if (az < az0 || az >= az1 || uniform_(random_) > 0.9) continue;
      out.push_back(measure(a, time_ms, prt, freq_code, blind));
    }
    std::poisson_distribution<int> clutter(o_.clutter_per_turn / batches_per_turn);
    for (int n = clutter(random_); n > 0; --n) {
      const double r2min = 5000.0 * 5000.0, r2max = 80000.0 * 80000.0;
      const double range = std::sqrt(r2min + uniform_(random_) * (r2max - r2min));
      const double az = az0 + uniform_(random_) * (az1 - az0);
      out.push_back(make_report(range, az, 3 * uniform_(random_), blind * (uniform_(random_) - 0.5),
                                3, time_ms, prt, freq_code, 0));
    }
    if (out.size() > static_cast<std::size_t>(max_search_batch)) out.resize(max_search_batch);
  }

  // The aircraft nearest to the horizontal point (range [m], azimuth [deg]) if within 3 km.
  const Aircraft* near(double range, double azimuth_deg) const {
    const double x = range * std::cos(azimuth_deg * pi / 180);
    const double y = range * std::sin(azimuth_deg * pi / 180);
    const Aircraft* best = nullptr;
    double best_d = 3000;
    for (const Aircraft& a : aircraft_) {
      const double d = std::hypot(a.x - x, a.y - y);
      if (d < best_d) {
        best_d = d;
        best = &a;
      }
    }
    return best;
  }

  DataRev measure(const Aircraft& a, int time_ms, int prt, int freq_code, double blind) {
    const double R = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    double az = std::atan2(a.y, a.x) * 180 / pi + noise_(random_) * 0.02 * 180 / pi;
    if (az < 0) az += 360;
    if (az >= 360) az -= 360;
    const double vr = -(a.x * a.vx + a.y * a.vy + a.z * a.vz) / R + 2 * noise_(random_);
    return make_report(R + 10 * noise_(random_), az, std::asin(a.z / R) * 180 / pi, fold(vr, blind),
                       20, time_ms, prt, freq_code, a.id);
  }

  double uniform() { return uniform_(random_); }

 private:
  void spawn(Aircraft& a) {
    a.id = ++last_id_;
    const double r = 10000 + 60000 * uniform_(random_);
    const double az = 2 * pi * uniform_(random_);
    const double heading = 2 * pi * uniform_(random_);
    const double speed = 100 + 200 * uniform_(random_);
    a.x = r * std::cos(az);
    a.y = r * std::sin(az);
    a.z = 500 + 9500 * uniform_(random_);
    a.vx = speed * std::cos(heading);
    a.vy = speed * std::sin(heading);
    a.vz = 0;
  }

  Options o_;
  std::mt19937_64 random_;
  std::uniform_real_distribution<double> uniform_{0.0, 1.0};
  std::normal_distribution<double> noise_{0.0, 1.0};
  std::vector<Aircraft> aircraft_;
  int last_id_ = 0;
};

// Both profiles the operator switches between declare the host's 32-bit millisecond clock.
VelmoraProfile profile_number(int k) {
  VelmoraProfile p{};
  if (k % 2 == 0) {
    velmora_profile_defaults(&p);
  } else {
    velmora_profile_for_radar(&p, 10, 0.02, 2);
  }
  p.clock_period_ms = std::int64_t{1} << 32;
  return p;
}

// The soak run's host: a batch of the turn, the operator, the tracking beam and the daily line,
// each a step of its own.
class Soak {
 public:
  Soak(const Options& o, const VelmoraProfile& first_profile)
      : o_(o),
        batch_ms_(static_cast<std::uint64_t>(std::llround(o.turn_s * 1000 / batches_per_turn))),
        start_ms_(static_cast<std::uint64_t>(o.start_hours * hour_ms)),
        end_ms_(start_ms_ + static_cast<std::uint64_t>(o.days * day_ms)),
        reference_ms_(start_ms_ + static_cast<std::uint64_t>(o.reference_hours * hour_ms)),
        world_(o),
        params_(surveillance_params(static_cast<float>(o.turn_s))),
        host_(&first_profile, params_),
        day_(static_cast<std::size_t>(std::ceil(day_ms / (o.turn_s * 1000)))) {
    batch_.reserve(max_search_batch + 1);
  }

  // Runs every batch of the simulated days; returns the exit status.
  int run() {
    print_header();
    wall_start_ = std::chrono::steady_clock::now();
    for (std::uint64_t now = start_ms_ + batch_ms_; now <= end_ms_; now += batch_ms_) {
      world_.step(static_cast<double>(batch_ms_) / 1000);
      search_batch(now);
      if (!operator_actions(now)) return 1;
      tracking_beam(now);
      if (reference_peak_ < 0 && now >= reference_ms_) {
        reference_rss_ = resident_bytes();
        reference_peak_ = peak_resident_bytes();
      }
      if ((now - start_ms_) % hour_ms == 0) print_hour(now);
      if ((now - start_ms_) % day_ms == 0 || now + batch_ms_ > end_ms_) print_day(now);
    }
    return finish();
  }

 private:
  static constexpr std::uint64_t day_ms = 86400000;
  static constexpr std::uint64_t hour_ms = 3600000;

  void print_header() const {
    std::printf("soak: %d targets, %.0f clutter plots per %.1f s turn, %.2f simulated days\n",
                o_.targets, o_.clutter_per_turn, o_.turn_s, o_.days);
    std::printf("%4s %9s %9s %9s %9s %9s %9s %7s %7s %9s %9s %8s %8s %6s %7s %8s\n", "day",
                "RSS[MiB]", "p50[ms]", "p90[ms]", "p99[ms]", "p99.9[ms]", "max[ms]", "tracks",
                "tr.max", "chains", "ch.max", "started", "removed", "grants", "dwells", "wall[s]");
  }

  // One sixteenth of the turn; after its search cycle, what the rows show.
  void search_batch(std::uint64_t now) {
    static const int prts[3] = {100, 110, 125};
    ++counter_;
    const int sector = counter_ % batches_per_turn;
    const int turn = counter_ / batches_per_turn;
    prt_ = prts[turn % 3];
    const double az0 = 360.0 * ((sector + 15) % batches_per_turn) / batches_per_turn;
    batch_.clear();
    world_.sector_reports(az0, az0 + 360.0 / batches_per_turn, host_clock_ms(now), prt_, batch_);
    host_.driver.send_search_sixteenth(
        batch_, counter_, [&](const velmora_tools::BatchResult& result, std::size_t, std::size_t) {
          if (result.mode == 1) search_cycle(result.process_s * 1000);
        });
  }

  void search_cycle(double ms) {
    const velmora_tools::RowRoom& room = host_.room();
    day_.cycle_ms.push_back(ms);
    const int alive = room.row_count - room.deleted_count;
    day_.tracks_sum += alive;
    day_.tracks_max = std::max(day_.tracks_max, alive);
    const long long chains = host_.chain_count();
    day_.chains_sum += static_cast<double>(chains);
    day_.chains_max = std::max(day_.chains_max, chains);
    day_.removed += room.deleted_count;
    live_ids_.clear();
    for (int r = 0; r < room.row_count; ++r) {
      if (room.row(r)[0].point_count > 1) ++day_.started;
      live_ids_.push_back(room.row(r)[0].track_id);
    }
  }

  // The operator: the beam on a track every ten minutes for two, a deletion every five minutes,
  // new parameters every hour, a new profile every six hours. False when a profile is refused.
  bool operator_actions(std::uint64_t now) {
    Velmora& lib = host_.lib();
    if (now % 600000 == 0 && beam_id_ == 0 && !live_ids_.empty()) {
      beam_id_ = live_ids_[static_cast<std::size_t>(world_.uniform() * live_ids_.size())];
      lib.tracking_start(beam_id_);
      beam_started_ = now;
    }
    if (beam_id_ != 0 && now - beam_started_ >= 120000) {
      lib.track_delete(1, &beam_id_);
      beam_id_ = 0;
    }
    if (now % 300000 == 0 && !live_ids_.empty()) {
      int id = live_ids_[static_cast<std::size_t>(world_.uniform() * live_ids_.size())];
      lib.track_delete(1, &id);
    }
    if (now % 3600000 == 0) {
      ++parameter_changes_;
      params_.confirm_plot_count = parameter_changes_ % 2 == 0 ? 3 : 4;
      params_.output_lead_time = parameter_changes_ % 2 == 0 ? 1.0f : 0.5f;
      lib.track_process_parameters_modify(params_);
    }
    if (now % 21600000 == 0) {
      const VelmoraProfile p = profile_number(++profile_changes_);
      if (velmora_set_profile(&p) != 0) {
        std::fprintf(stderr, "velmora_set_profile refused profile %d\n", profile_changes_);
        return false;
      }
    }
    return true;
  }

  // Beam_Ctrl after every track_process; a dwell at most every 0.33 s.
  void tracking_beam(std::uint64_t now) {
    velmora_tools::RowRoom& room = host_.room();
    const int rows_before = room.row_count;
    const TrackingBeam beam = host_.driver.beam_ctrl();
    if (room.row_count > rows_before) ++day_.grants;
    if (beam.valid != 1 || now - last_dwell_ < 330) return;
    last_dwell_ = now;
    std::vector<DataRev> dwell;
    const Aircraft* a = world_.near(beam.range, beam.azimuth);
    const int dwell_ms = host_clock_ms(now + 40);
    if (a != nullptr && world_.uniform() < 0.9) {
      dwell.push_back(world_.measure(*a, dwell_ms, prt_, 10, blind_speed(prt_, 10)));
    }
    host_.driver.send_dwell(dwell, beam.track_id);
    ++day_.dwells;
    day_.removed += room.deleted_count;
    host_.driver.beam_ctrl();
  }

  void print_hour(std::uint64_t now) const {
    std::fprintf(stderr, "hour %.0f: RSS %.1f MiB, peak %.1f MiB, %zu cycles this day\n",
                 static_cast<double>(now - start_ms_) / hour_ms,
                 static_cast<double>(resident_bytes()) / (1 << 20),
                 static_cast<double>(peak_resident_bytes()) / (1 << 20), day_.cycle_ms.size());
  }

  void print_day(std::uint64_t now) {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();
    const double cycles = static_cast<double>(std::max<std::size_t>(day_.cycle_ms.size(), 1));
    const int day_number = static_cast<int>((now - start_ms_ + day_ms - 1) / day_ms);
    std::printf(
        "%4d %9.1f %9.3f %9.3f %9.3f %9.3f %9.3f %7.1f %7d %9.0f %9lld %8lld %8lld %6lld "
        "%7lld %8.0f\n",
        day_number, static_cast<double>(resident_bytes()) / (1 << 20),
        percentile(day_.cycle_ms, 50), percentile(day_.cycle_ms, 90), percentile(day_.cycle_ms, 99),
        percentile(day_.cycle_ms, 99.9), percentile(day_.cycle_ms, 100), day_.tracks_sum / cycles,
        day_.tracks_max, day_.chains_sum / cycles, day_.chains_max, day_.started, day_.removed,
        day_.grants, day_.dwells, wall);
    std::fflush(stdout);
    day_.clear();
    wall_start_ = std::chrono::steady_clock::now();
  }

  // The peak memory at the end against the reference; the exit status.
  int finish() {
    const long long final_rss = resident_bytes(), final_peak = peak_resident_bytes();
    if (reference_peak_ < 0) {
      reference_rss_ = final_rss;
      reference_peak_ = final_peak;
    }
    const auto mib = [](long long bytes) { return static_cast<double>(bytes) / (1 << 20); };
    const double growth = 100.0 * static_cast<double>(final_peak - reference_peak_) /
                          static_cast<double>(reference_peak_);
    std::printf(
        "RSS after %.1f h: %.1f MiB, peak %.1f MiB; at the end: %.1f MiB, peak %.1f MiB "
        "(peak %+.2f %%)\n",
        o_.reference_hours, mib(reference_rss_), mib(reference_peak_), mib(final_rss),
        mib(final_peak), growth);
    if (o_.max_rss_growth >= 0 && growth > o_.max_rss_growth) {
      std::printf("FAIL: peak resident memory grew by more than %.1f %%\n", o_.max_rss_growth);
      return 1;
    }
    return 0;
  }

  const Options o_;
  const std::uint64_t batch_ms_, start_ms_, end_ms_, reference_ms_;
  World world_;
  RadarPara params_;
  Host host_;
  std::vector<DataRev> batch_;
  DayStats day_;
  long long reference_rss_ = -1, reference_peak_ = -1;
  std::vector<int> live_ids_;       // ids of the last search cycle's tracks
  int beam_id_ = 0;                 // track the operator put the beam on, 0 for none
  std::uint64_t beam_started_ = 0;  // [ms]
  std::uint64_t last_dwell_ = 0;    // [ms]
  int counter_ = 0;
  int prt_ = 100;
  int parameter_changes_ = 0, profile_changes_ = 0;
  std::chrono::steady_clock::time_point wall_start_;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const int refused = parse(argc, argv, o);
  if (refused >= 0) return refused;
  // The library's per-pair debug message would cost more than the tracking.
  setenv("QT_LOGGING_RULES", "*.debug=false", 0);
  try {
    Soak soak(o, profile_number(0));
    return soak.run();
  } catch (const velmora_tools::ProfileRefused& e) {
    std::fprintf(stderr, "velmora-soak: %s\n", e.what());
    return 1;
  }
}
