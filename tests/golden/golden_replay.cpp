// Golden replay: several long seeded host sessions whose every answer is compared with a
// committed record, so that a change meant to move no output bit is proved not to.
//
// Each run is a scene drawn from its own seed: targets that appear, manoeuvre and vanish, clutter,
// the same echo reported twice (merging), tracking-beam requests and dwells (some of them empty),
// operator deletions and parameter changes. The host uses only the public headers. Per host call
// (one batch filed and processed, then Beam_Ctrl) it records a digest of everything the library
// answered: the mode, every row up to rowCount with its point_count elements, the deleted ids, the
// beam answer and the grant row. A few calls are also recorded in full, as text, so that a
// difference can be read and not only detected.
//
// The scene is formed without the C maths library (its sin, cos and atan2 may differ in the last
// bit between builds): targets move at constant range and azimuth rates between manoeuvres, noise
// is a sum of uniforms, and every input comes from exactly rounded operations.
//
// Usage:
//   golden_replay --check FILE   replays every run and compares with FILE; names the first call
//                                that differs and exits 1
//   golden_replay --write FILE   replays every run and writes FILE (regenerating the record)
//   golden_replay --check FILE --light
//                                leaves out the full-load runs (the last in the table), which an
//                                unoptimised build takes many minutes over; the record's part up
//                                to them is compared
// A run may set a tracking profile first; add a run by adding a line to the runs table.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/host_params.h"
#include "velmora.h"
#include "velmora_profile.h"

namespace {

// ---- deterministic randomness ----

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  double uniform() {  // [0, 1)
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }
  double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // Approximately standard normal: twelve uniforms less six.
  double normal() {
    double sum = -6;
    for (int i = 0; i < 12; ++i) sum += uniform();
    return sum;
  }
  int below(int n) { return static_cast<int>(uniform() * n); }

 private:
  std::uint64_t state_;
};

// ---- digests ----

class Digest {
 public:
  void add(const void* data, std::size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      hash_ ^= p[i];
      hash_ *= 0x100000001B3ull;
    }
  }
  void add_int(int v) { add(&v, sizeof v); }
  // 32 bits are plenty for one call: a change moves the digests of many calls.
  std::uint32_t value() const { return static_cast<std::uint32_t>(hash_ ^ (hash_ >> 32)); }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// ---- the runs ----

// defaults: never set a profile field; radar: velmora_profile_for_radar for the run's own noise;
// radar_no_doppler: the same for a radar without Doppler (its reports still carry a radial
// velocity, which the profile ignores).
enum class ProfileKind { defaults, radar, radar_no_doppler };

struct RunSettings {
  const char* name;
  std::uint64_t seed;
  int scans;
  int targets;
  double clutter_per_batch;
  double range_noise_m, azimuth_noise_deg, radial_velocity_noise_mps;
  int start_ms;  // host clock at the first scan
  ProfileKind profile;
  // Full load: every target lives from the first scan to the last, the scan is sixteen batches of
  // 22.5 degrees whose last asks for the search cycle, and each batch's clutter stays within 15 %
  // of clutter_per_batch, the batch cut at the host's 150 reports.
  bool full_load = false;
};

// Long runs with the default profile, at the accuracy the defaults assume and below it.
const RunSettings runs[] = {
    {"quiet-sky", 11, 220, 6, 1.0, 8, 0.3, 1.5, 0, ProfileKind::defaults},
    {"busy-clutter", 23, 180, 14, 6.0, 8, 0.3, 1.5, 3600000, ProfileKind::defaults},
    {"noisy-radar", 37, 200, 10, 3.0, 10, 1.1, 2.0, 43200000, ProfileKind::defaults},
    // The radar profile's own paths (ground range, inflation, no motion test, chi-square gates,
    // two-component measurement), guarded like the defaults.
    {"radar-profile", 41, 120, 10, 3.0, 10, 1.1, 2.0, 0, ProfileKind::radar},
    {"radar-no-doppler", 43, 120, 8, 2.0, 20, 0.15, 2.0, 0, ProfileKind::radar_no_doppler},
    // Some 500 tracks against some 2000 reports a scan, most batches near 150 reports: the
    // search cycle's full load, in both profiles.
    {"full-load", 53, 9, 500, 100.0, 10, 0.15, 2.0, 0, ProfileKind::defaults, true},
    {"full-load-radar", 59, 9, 500, 100.0, 10, 0.15, 2.0, 0, ProfileKind::radar, true},
};

struct Target {
  double range, azimuth_deg, range_rate, azimuth_rate;  // at birth [m, deg, m/s, deg/s]
  double elevation_deg;
  int birth_scan, death_scan;
  int turn_scan;  // the rates change here
  double turn_range_rate, turn_azimuth_rate;
  bool twin;  // reported twice per scan: once more in the next batch, slightly moved
};

constexpr int batches_per_scan = 4;    // four 90-degree sectors, then the search cycle
constexpr int full_load_batches = 16;  // 22.5-degree sectors, the last one the search cycle
constexpr int max_batch_reports = 150;
constexpr double scan_s = 4;
constexpr int prt_table[3] = {100, 117, 133};
constexpr int freq_table[3] = {0, 20, 40};

double wrap_deg(double a) {
  while (a >= 360) a -= 360;
  while (a < 0) a += 360;
  return a;
}

double blind_speed(int prt, int freq_code) { return 150000 / ((0.02 * freq_code + 16.8) * prt); }

Track rows[VelmoraLimits::max_rows][VelmoraLimits::row_elements];
int deleted[VelmoraLimits::max_deleted_ids];

class Session {
 public:
  Session(const RunSettings& settings, std::ostream& out)
      : settings_(settings), rng_(settings.seed), out_(out) {}

  void run() {
    VelmoraProfile p{};
    velmora_profile_defaults(&p);
    if (settings_.profile != ProfileKind::defaults) {
      const double azimuth_rad = settings_.azimuth_noise_deg / 180 * 3.14159265358979;
      const double rv =
          settings_.profile == ProfileKind::radar ? settings_.radial_velocity_noise_mps : -1;
      velmora_profile_for_radar(&p, settings_.range_noise_m, azimuth_rad, rv);
    }
    velmora_set_profile(&p);
    std::memset(rows, 0, sizeof rows);
    std::memset(deleted, 0, sizeof deleted);
    make_targets();
    lib_ = Data_Process_Factory::GetB();
    RadarPara params = base_params();
    lib_->track_process_parameters_initial(params);
    out_ << "run " << settings_.name << "\n";

    for (int k = 0; k < settings_.scans; ++k) {
      operator_actions(k, params);
      const int scan_ms = settings_.start_ms + k * 4000;
      const int waveform = k % 3;
      std::vector<DataRev> twins;  // second reports, sent with the next batch
      const int batches = settings_.full_load ? full_load_batches : batches_per_scan;
      const double sector_deg = 360.0 / batches;
      const int batch_step_ms = settings_.full_load ? 250 : 1000;
      TrackingBeam beam;
      for (int b = 0; b < batches; ++b) {
        std::vector<DataRev> batch = twins;
        twins.clear();
        const int batch_ms = scan_ms + b * batch_step_ms;
        const double batch_s = k * scan_s + b * (batch_step_ms / 1000.0);
        for (const Target& t : targets_) {
          if (k < t.birth_scan || k >= t.death_scan) continue;
          double range, azimuth, range_rate;
          position(t, batch_s, range, azimuth, range_rate);
          if (static_cast<int>(azimuth / sector_deg) != b) continue;
          if (rng_.uniform() > 0.9) continue;  // missed detection
          batch.push_back(
              report(range, azimuth, t.elevation_deg, range_rate, batch_ms + 100, waveform));
          if (t.twin) {
            twins.push_back(report(range + 20, azimuth + 0.2, t.elevation_deg, range_rate,
                                   batch_ms + 150, waveform));
          }
        }
        int clutter = static_cast<int>(settings_.clutter_per_batch * 2 * rng_.uniform() + 0.5);
        if (settings_.full_load) {
          clutter = static_cast<int>(settings_.clutter_per_batch * (0.85 + 0.3 * rng_.uniform()));
          const int room = max_batch_reports - static_cast<int>(batch.size());
          clutter = clutter < room ? clutter : room < 0 ? 0 : room;
        }
        for (int c = 0; c < clutter; ++c) {
          const double range = rng_.between(3000, 80000);
          const double azimuth = b * sector_deg + rng_.between(0, sector_deg);
          const double v = blind_speed(prt_table[waveform], freq_table[waveform]);
          DataRev r = report(range, azimuth, rng_.between(0, 8), 0, batch_ms + 300, waveform);
          r.radial_velocity = static_cast<float>(rng_.between(-v / 2, v / 2));
          batch.push_back(r);
        }
        if (settings_.full_load && batch.size() > max_batch_reports)
          batch.resize(max_batch_reports);
        beam = call(std::move(batch), 0, 16 * k + b + 1, 0);
      }
      if (!settings_.full_load) beam = call({}, 0, 16 * k + 16, 0);
      // Up to three dwells between scans on whatever holds the beam.
      for (int d = 1; d <= 3 && beam.valid == 1; ++d) {
        std::vector<DataRev> dwell;
        const Target* t = nearest_target(k * scan_s + 0.33 * d, beam);
        if (t != nullptr && rng_.uniform() < 0.8) {
          double range, azimuth, range_rate;
          position(*t, k * scan_s + 0.33 * d, range, azimuth, range_rate);
          dwell.push_back(
              report(range, azimuth, t->elevation_deg, range_rate, scan_ms + 330 * d, waveform));
        }
        beam = call(std::move(dwell), 1, 16 * k + 16, beam.track_id);
      }
    }
    Data_Process_Factory::Destroy();
    flush_digests();
    out_ << "end " << settings_.name << " calls " << call_ << " most_rows " << most_rows_
         << " new_tracks " << new_tracks_ << " deleted " << deleted_total_ << " dwells " << dwells_
         << "\n";
  }

 private:
  void make_targets() {
    for (int i = 0; i < settings_.targets; ++i) {
      Target t;
      t.range = rng_.between(8000, 70000);
      t.azimuth_deg = rng_.between(0, 360);
      t.range_rate = rng_.between(-250, 250);
      t.azimuth_rate = rng_.between(-0.4, 0.4);
      t.elevation_deg = rng_.between(0.5, 8);
      t.birth_scan = rng_.below(settings_.scans / 2);
      t.death_scan = t.birth_scan + 20 + rng_.below(settings_.scans);
      t.turn_scan = t.birth_scan + 5 + rng_.below(40);
      t.turn_range_rate = rng_.between(-250, 250);
      t.turn_azimuth_rate = rng_.between(-0.6, 0.6);
      t.twin = rng_.uniform() < 0.3;
      if (settings_.full_load) {
        t.birth_scan = 0;
        t.death_scan = settings_.scans;
      }
      targets_.push_back(t);
    }
    // Two targets that cross: the same range, converging in azimuth.
    if (targets_.size() >= 2) {
      Target& a = targets_[0];
      Target& b = targets_[1];
      a.range = b.range = 30000;
      a.range_rate = b.range_rate = -60;
      a.azimuth_deg = 40;
      b.azimuth_deg = 50;
      a.azimuth_rate = 0.05;
      b.azimuth_rate = -0.05;
      a.birth_scan = b.birth_scan = 0;
      a.turn_scan = b.turn_scan = settings_.scans;
    }
  }

  // Polar position at time s [s] of a target that moves at constant rates in each leg.
  void position(const Target& t, double s, double& range, double& azimuth, double& range_rate) {
    const double birth = t.birth_scan * scan_s;
    const double turn = t.turn_scan * scan_s;
    if (s < turn) {
      range = t.range + t.range_rate * (s - birth);
      azimuth = t.azimuth_deg + t.azimuth_rate * (s - birth);
      range_rate = t.range_rate;
    } else {
      range = t.range + t.range_rate * (turn - birth) + t.turn_range_rate * (s - turn);
      azimuth = t.azimuth_deg + t.azimuth_rate * (turn - birth) + t.turn_azimuth_rate * (s - turn);
      range_rate = t.turn_range_rate;
    }
    if (range < 2000) range = 2000;
    azimuth = wrap_deg(azimuth);
  }

  const Target* nearest_target(double s, const TrackingBeam& beam) {
    const Target* best = nullptr;
    double best_d = 3000;
    for (const Target& t : targets_) {
      const int k = static_cast<int>(s / scan_s);
      if (k < t.birth_scan || k >= t.death_scan) continue;
      double range, azimuth, range_rate;
      position(t, s, range, azimuth, range_rate);
      double da = azimuth - beam.azimuth;
      if (da > 180) da -= 360;
      if (da < -180) da += 360;
      // Azimuth difference as an arc at the target's range (small-angle).
      const double d = (range - beam.range < 0 ? beam.range - range : range - beam.range) +
                       (da < 0 ? -da : da) / 180 * 3.14159265 * range;
      if (d < best_d) {
        best_d = d;
        best = &t;
      }
    }
    return best;
  }

  DataRev report(double range,
                 double azimuth,
                 double elevation,
                 double range_rate,
                 int time_ms,
                 int waveform) {
    DataRev r;
    std::memset(&r, 0, sizeof r);
    const int prt = prt_table[waveform];
    const int freq = freq_table[waveform];
    const double v = blind_speed(prt, freq);
    double radial = -range_rate + settings_.radial_velocity_noise_mps * rng_.normal();
    while (radial >= v / 2) radial -= v;
    while (radial < -v / 2) radial += v;
    r.range = static_cast<float>(range + settings_.range_noise_m * rng_.normal());
    r.azimuth = static_cast<float>(wrap_deg(azimuth + settings_.azimuth_noise_deg * rng_.normal()));
    r.elevation = static_cast<float>(elevation + 0.2 * rng_.normal());
    r.radial_velocity = static_cast<float>(radial);
    r.amplitude = static_cast<float>(10 + 5 * rng_.uniform());
    r.attribute1 = static_cast<float>(rng_.uniform());
    r.attribute3 = serial_++;
    std::memcpy(r.passthrough, &serial_, sizeof serial_);
    r.time_ms = time_ms;
    r.prt = prt;
    r.freq_code = freq;
    return r;
  }

  RadarPara base_params() {
    RadarPara p = velmora_tools::host_params({4, 20, 700, 3, velmora_tools::moderate_noise});
    p.height_offset = 10;
    p.output_lead_time = 0.5f;
    // One initiation zone and one beam zone.
    p.init_zone_count = 1;
    p.init_zone_range_min[0] = 3000;
    p.init_zone_range_max[0] = 9000;
    p.init_zone_azimuth_min[0] = 200;
    p.init_zone_azimuth_max[0] = 250;
    p.beam_zone_count = 1;
    p.beam_zone_range_min[0] = 60000;
    p.beam_zone_range_max[0] = 90000;
    p.beam_zone_azimuth_min[0] = 0;
    p.beam_zone_azimuth_max[0] = 360;
    return p;
  }

  // Operator actions between scans: beam requests, deletions, parameter changes.
  void operator_actions(int k, RadarPara& params) {
    if (last_rows_.empty()) return;
    if (k % 37 == 10) lib_->tracking_start(last_rows_[rng_.below(last_rows_.size())]);
    if (k % 53 == 30) {
      int ids[2] = {last_rows_[rng_.below(last_rows_.size())], 777};
      lib_->track_delete(2, ids);
    }
    if (k % 61 == 40) {
      params.work_mode = (params.work_mode + 1) % 3;
      params.output_lead_time = static_cast<float>(rng_.between(0, 2));
      params.q_model3_fast = static_cast<float>(rng_.between(20, 60));
      params.confirm_plot_count = 3 + rng_.below(2);
      lib_->track_process_parameters_modify(params);
    }
  }

  TrackingBeam call(std::vector<DataRev> reports, int type, int counter, int beam_track_id) {
    const int count = static_cast<int>(reports.size());
    if (reports.empty()) {
      DataRev header;
      std::memset(&header, 0, sizeof header);
      reports.push_back(header);
    }
    reports[0].report_type = type;
    reports[0].cycle_counter = counter;
    reports[0].report_count = count;
    reports[0].beam_track_id = beam_track_id;
    const int mode = lib_->data_preprocess(reports.data());
    lib_->track_process(rows, &rowCount_, deleted, &deletedCount_, mode);

    Digest d;
    d.add_int(mode);
    const bool wrote = mode == 1 || mode == 3;
    if (wrote) {
      d.add_int(rowCount_);
      for (int i = 0; i < rowCount_; ++i) add_row(d, i);
      for (int i = 0; i < rowCount_; ++i) new_tracks_ += rows[i][0].point_count > 1 ? 1 : 0;
      if (rowCount_ > most_rows_) most_rows_ = rowCount_;
      deleted_total_ += deletedCount_;
      dwells_ += mode == 3 ? 1 : 0;
      d.add_int(deletedCount_);
      d.add(deleted, sizeof(int) * static_cast<std::size_t>(deletedCount_));
      if (mode == 1) {
        last_rows_.clear();
        for (int i = 0; i < rowCount_; ++i) last_rows_.push_back(rows[i][0].track_id);
      }
    }
    TrackingBeam beam;
    std::memset(&beam, 0, sizeof beam);
    const int before = rowCount_;
    lib_->Beam_Ctrl(&beam, rows, &rowCount_);
    d.add(&beam, sizeof beam);
    d.add_int(rowCount_);
    for (int i = before; i < rowCount_; ++i) add_row(d, i);
    digests_.push_back(d.value());

    if (wrote && call_ % 97 == 0) sample(mode);
    ++call_;
    return beam;
  }

  static int points(int row) {
    const int n = rows[row][0].point_count;
    return n >= 1 && n <= 10 ? n : 1;
  }

  static void add_row(Digest& d, int row) {
    d.add(rows[row], sizeof(Track) * static_cast<std::size_t>(points(row)));
  }

  // A readable copy of one call: its first rows, every float to the last bit (%.9g).
  void sample(int mode) {
    flush_digests();
    out_ << "sample call " << call_ << " mode " << mode << " rows " << rowCount_ << " deleted "
         << deletedCount_ << "\n";
    char line[512];
    for (int i = 0; i < rowCount_ && i < 3; ++i) {
      for (int e = 0; e < points(i); ++e) {
        const Track& t = rows[i][e];
        std::snprintf(line, sizeof line,
                      "  %d.%d id %d n %d upd %d beam %d/%d x %.9g y %.9g h %.9g vx %.9g vy %.9g "
                      "r %.9g az %.9g el %.9g spd %.9g crs %.9g t %.9g\n",
                      i, e, t.track_id, t.point_count, t.updated, t.beam_tracked, t.beam_cycle_row,
                      t.x, t.y, t.height, t.vx, t.vy, t.range, t.azimuth, t.elevation, t.speed,
                      t.course, t.time_s);
        out_ << line;
      }
    }
  }

  // Digests, sixteen calls to a line, each line led by its first call's number.
  void flush_digests() {
    for (std::size_t i = 0; i < digests_.size(); i += 16) {
      out_ << "calls " << first_pending_ + i;
      char hex[16];
      for (std::size_t j = i; j < digests_.size() && j < i + 16; ++j) {
        std::snprintf(hex, sizeof hex, " %08x", static_cast<unsigned>(digests_[j]));
        out_ << hex;
      }
      out_ << "\n";
    }
    first_pending_ += digests_.size();
    digests_.clear();
  }

  const RunSettings& settings_;
  Random rng_;
  std::ostream& out_;
  Velmora* lib_ = nullptr;
  std::vector<Target> targets_;
  std::vector<int> last_rows_;
  std::vector<std::uint32_t> digests_;
  std::size_t first_pending_ = 0;
  int call_ = 0;
  int serial_ = 1;
  int rowCount_ = 0, deletedCount_ = 0;
  int most_rows_ = 0, new_tracks_ = 0, deleted_total_ = 0, dwells_ = 0;
};

// The record of every run, or of the runs before the full-load ones (`light`).
std::string replay_all(bool light) {
  std::ostringstream out;
  out << "# golden replay: one digest per host call, a few calls in full; regenerate with\n"
         "# golden_replay --write FILE\n";
  for (const RunSettings& settings : runs) {
    if (light && settings.full_load) break;
    Session(settings, out).run();
  }
  VelmoraProfile p{};
  velmora_profile_defaults(&p);
  velmora_set_profile(&p);
  return out.str();
}

// The first differing line, named by run and call.
int compare(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string le, la, run = "?";
  for (int line = 1;; ++line) {
    const bool has_e = static_cast<bool>(std::getline(e, le));
    const bool has_a = static_cast<bool>(std::getline(a, la));
    if (!has_e && !has_a) return 0;
    if (has_e && le.compare(0, 4, "run ") == 0) run = le.substr(4);
    if (has_e == has_a && le == la) continue;
    std::cerr << "golden replay differs at line " << line << " (run " << run << ")\n";
    if (has_e && has_a && le.compare(0, 6, "calls ") == 0 && la.compare(0, 6, "calls ") == 0) {
      std::istringstream te(le), ta(la);
      std::string word, we, wa;
      long first = 0;
      te >> word >> first;
      ta >> word >> word;
      for (long call = first; te >> we; ++call) {
        if (!(ta >> wa) || we != wa) {
          std::cerr << "first differing call: " << call << " (expected " << we << ", got "
                    << (wa.empty() ? "nothing" : wa) << ")\n";
          break;
        }
      }
    }
    std::cerr << "expected: " << (has_e ? le : "end of file") << "\n"
              << "actual:   " << (has_a ? la : "end of output") << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool light = argc == 4 && std::strcmp(argv[3], "--light") == 0;
  const bool check = argc >= 3 && std::strcmp(argv[1], "--check") == 0;
  const bool write = argc == 3 && std::strcmp(argv[1], "--write") == 0;
  if (!(write || (check && (argc == 3 || light)))) {
    std::cerr << "usage: golden_replay --check FILE [--light] | --write FILE\n";
    return 2;
  }
  const std::string actual = replay_all(light);
  if (std::strcmp(argv[1], "--write") == 0) {
    std::ofstream f(argv[2], std::ios::binary);
    f << actual;
    if (!f) {
      std::cerr << "cannot write " << argv[2] << "\n";
      return 2;
    }
    std::cout << "wrote " << argv[2] << "\n";
    return 0;
  }
  std::ifstream f(argv[2], std::ios::binary);
  if (!f) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }
  std::stringstream record;
  record << f.rdbuf();
  std::string expected = record.str();
  if (light) {
    // The full-load runs close the record; the light replay is the part before them.
    const std::size_t heavy = expected.find("\nrun full-load");
    if (heavy != std::string::npos) expected.resize(heavy + 1);
  }
  if (compare(expected, actual) != 0) return 1;
  std::cout << "golden replay identical\n";
  return 0;
}
