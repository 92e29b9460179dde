/*
 * Plays a scenario against the tracking library in the place of a radar and its operator. Session
 * moves the targets, turns beam crossings and clutter into search batches, sends them through
 * HostDriver, reads back rows, deletions and beam grants, and answers a grant with a dwell. Its
 * records go to a Sink that streams them to CSV files or keeps them in memory, and write_outputs
 * can later put a kept result into the same files. run() has to come before run_record(), which
 * reports the totals that run() gathers.
 */
#include "sim/host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "common/file.h"
#include "common/gate_messages.h"
#include "common/host_driver.h"
#include "common/output_folder.h"
#include "sim/profile_json.h"
#include "sim/radar_model.h"
#include "velmora.h"
#include "velmora_profile.h"

namespace velmora_sim {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using velmora_tools::batches_per_turn;
using velmora_tools::BatchResult;
using velmora_tools::File;
using velmora_tools::HostDriver;

constexpr double truth_step = 0.5;  // [s]
// The name an output folder's marker gives its writer.
const char* const output_tool = "velmora-sim";
constexpr double pi = 3.14159265358979323846;

// The names have to stay in step with the format string in the RowRecord version of write_line,
// which places values by position.
const char* const rows_header =
    "call,mode,sim_time_s,kind,row,element,track_id,point_count,x,y,height,vx,vy,range,azimuth,"
    "elevation,speed,amplitude,updated,beam_tracked,course,beam_cycle_row,meas_range,"
    "meas_azimuth_deg,meas_elevation_deg,meas_radial_velocity,prt,time_s,truth_id,plot_serial\n";
// cli_test.cpp reads plots.csv by column number, with range as number 5 counted from 0, so moving
// or inserting a column changes those indices as well as the format in write_line.
const char* const plots_header =
    "call,report_type,time_ms,truth_id,serial,range,azimuth,elevation,radial_velocity,amplitude,"
    "prt,freq_code,true_radial_velocity,x,y\n";
const char* const truth_header = "time_s,target_id,x,y,z,vx,vy,vz\n";

void write_line(File& f, const RowRecord& r) {
  const char* kind = row_kind_name(r.kind);
  // These two kinds describe no track point, so the point columns stay empty and a reader cannot
  // take default values for measurements. The commas remain to keep the line in step with the
  // header.
  if (r.kind == RowKind::cycle || r.kind == RowKind::deleted) {
    f.print("%lld,%d,%.3f,%s,,,%d,,,,,,,,,,,,,,,,,,,,,,,\n", r.call, r.mode, r.sim_time_s, kind,
            r.track_id);
    return;
  }
  f.print(
      "%lld,%d,%.3f,%s,%d,%d,%d,%d,%.2f,%.2f,%.1f,%.3f,%.3f,%.2f,%.4f,%.4f,%.3f,%.2f,%d,"
      "%d,%.3f,%d,%.2f,%.4f,%.4f,%.3f,%.0f,%.3f,%d,%d\n",
      r.call, r.mode, r.sim_time_s, kind, r.row, r.element, r.track_id, r.point_count, r.x, r.y,
      r.height, r.vx, r.vy, r.range, r.azimuth, r.elevation, r.speed, r.amplitude, r.updated,
      r.beam_tracked, r.course, r.beam_cycle_row, r.meas_range, r.meas_azimuth_deg,
      r.meas_elevation_deg, r.meas_radial_velocity, r.prt, r.time_s, r.truth_id, r.plot_serial);
}

void write_line(File& f, const PlotRecord& p) {
  f.print("%lld,%d,%d,%d,%d,%.2f,%.4f,%.4f,%.3f,%.2f,%d,%d,%.3f,%.2f,%.2f\n", p.call, p.report_type,
          p.time_ms, p.truth_id, p.serial, p.range, p.azimuth, p.elevation, p.radial_velocity,
          p.amplitude, p.prt, p.freq_code, p.true_radial_velocity, p.x, p.y);
}

void write_line(File& f, const TruthRecord& t) {
  const TruthState& st = t.state;
  f.print("%.3f,%d,%.3f,%.3f,%.3f,%.4f,%.4f,%.4f\n", t.time_s, t.target_id, st.x, st.y, st.z, st.vx,
          st.vy, st.vz);
}

// Where a session's records go: streamed to the files, or kept in memory.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void row(const RowRecord& r) = 0;
  virtual void plot(const PlotRecord& p) = 0;
  virtual void truth(const TruthRecord& t) = 0;
};

class FileSink : public Sink {
 public:
  explicit FileSink(const fs::path& dir)
      : rows_(dir / "rows.csv"), plots_(dir / "plots.csv"), truth_(dir / "truth.csv") {
    rows_.put(rows_header);
    plots_.put(plots_header);
    truth_.put(truth_header);
  }
  void row(const RowRecord& r) override { write_line(rows_, r); }
  void plot(const PlotRecord& p) override { write_line(plots_, p); }
  void truth(const TruthRecord& t) override { write_line(truth_, t); }
  // run_scenario calls this before it writes run.json and before the folder is committed, so the
  // CSV files are closed by then.
  void close() {
    rows_.close();
    plots_.close();
    truth_.close();
  }

 private:
  File rows_, plots_, truth_;
};

// Appends to a RunResult that it does not own and that has to outlive it.
class MemorySink : public Sink {
 public:
  explicit MemorySink(RunResult* out) : out_(out) {}
  void row(const RowRecord& r) override { out_->rows.push_back(r); }
  void plot(const PlotRecord& p) override { out_->plots.push_back(p); }
  void truth(const TruthRecord& t) override { out_->truth.push_back(t); }

 private:
  RunResult* out_;
};

// A JSON document and its newline; a failed write is an error, not a short file.
void write_json(const fs::path& path, const std::string& text) {
  velmora_tools::write_text_file(path, text);
}

// Host-clock milliseconds of scenario time t, rounded to the millisecond.
int host_ms(const Scenario& s, double t) {
  // With clock_start_ms 5000, t = 0.2222 s becomes 5222. The result is an int, so start plus
  // elapsed time has to stay below 2^31 ms, about 24.8 days.
  return s.radar.clock_start_ms + static_cast<int>(std::llround(t * 1000.0));
}

// Reads four parallel arrays by index. The count is capped at 30, and zero or less gives an empty
// array.
ordered_json zones_json(
    int count, const float* rmin, const float* rmax, const float* amin, const float* amax) {
  ordered_json zones = ordered_json::array();
  for (int i = 0; i < std::min(count, 30); ++i) {
    zones.push_back({{"range_min", rmin[i]},
                     {"range_max", rmax[i]},
                     {"azimuth_min", amin[i]},
                     {"azimuth_max", amax[i]}});
  }
  return zones;
}

// What the host knows of a live track: its last reported position, for the operator's choice.
struct KnownTrack {
  // time_s is on the host clock, clock start included, which is why nearest_track converts the
  // scenario time before it subtracts.
  double x = 0, y = 0, vx = 0, vy = 0, time_s = 0;
};

// One simulated run of one scenario. It keeps references to the scenario and the sink, so both
// have to outlive it. run() does not clear the counters or the known tracks, so a session serves a
// single run.
class Session {
 public:
  // paths_ is built in the order of s.targets, and the code below relies on it: paths_[i] flies
  // s_.targets[i]. Seeding from the scenario makes the sequence of random draws repeatable.
  Session(const Scenario& s, Sink& sink) : s_(s), sink_(sink), rng_(s.seed) {
    for (const TargetSpec& t : s.targets) paths_.emplace_back(t);
  }

  void record_truth() {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      const Trajectory& p = paths_[i];
      // Steps along the path from its start and clamps the last sample to the end. A path from 0
      // to 1.2 s gives 0, 0.5, 1.0 and 1.2; one that ends at 1.0 gives three samples and no
      // duplicate.
      for (double t = p.start();; t += truth_step) {
        const double tt = std::min(t, p.end());
        TruthRecord rec;
        p.state_at(tt, &rec.state);
        rec.time_s = host_ms(s_, tt) / 1000.0;
        rec.target_id = s_.targets[i].id;
        sink_.truth(rec);
        if (tt >= p.end()) break;
      }
    }
  }

  // Goes from event to event in time order. An event is either the next search batch or the one
  // pending dwell, and operator actions that have fallen due go in ahead of it.
  RunSummary run(const Progress& progress) {
    params_ = s_.params;
    std::unique_ptr<HostDriver> driver;
    try {
      driver.reset(new HostDriver(&s_.profile, params_));
    } catch (const velmora_tools::ProfileRefused& e) {
      throw std::runtime_error("the library refuses the tracking profile's field " +
                               profile_field_name(e.field));
    }
    // The helpers reach the driver through this plain pointer while the unique_ptr owns it. It is
    // cleared after close() so that it does not outlast the driver.
    driver_ = driver.get();
    const long long messages_before = velmora_tools::gate_message_count();

    const double batch_period = s_.radar.revisit_period / batches_per_turn;
    long long batch = 0;
    std::size_t next_action = 0;
    double last_progress = -1;
    for (;;) {
      // A batch goes out when its sector has been swept: batch b covers the time from b to b + 1
      // periods. With a period of 0.1 s, batch 0 is sent at 0.1 s and batch 9 at 1.0 s.
      const double t_search = static_cast<double>(batch + 1) * batch_period;
      // On a tie the dwell goes first. A dwell does not advance the batch counter, so the search
      // batch it preceded is still there in the next pass.
      const bool dwell_first = dwell_pending_ && dwell_time_ <= t_search;
      const double now = dwell_first ? dwell_time_ : t_search;
      // now is the earliest event left, so once it lies past the duration nothing else is due, and
      // a dwell still pending is dropped.
      if (now > s_.duration) break;
      // The loop stops at the first action still in the future, so s_.actions has to be in time
      // order. An action takes effect at the first event at or after its time, before that batch
      // is sent.
      while (next_action < s_.actions.size() && s_.actions[next_action].time <= now) {
        operator_action(s_.actions[next_action++], now);
      }
      if (dwell_first) {
        dwell(now);
      } else {
        search_batch(batch, now);
        ++batch;
      }
      if (progress && now - last_progress >= s_.duration / 50) {
        last_progress = now;
        progress(now / s_.duration);
      }
    }
    driver->close();
    driver_ = nullptr;

    summary_.gate_messages = velmora_tools::gate_message_count() - messages_before;
    summary_.search_cycle_ms =
        summary_.search_cycles ? search_cycle_seconds_ * 1000.0 / summary_.search_cycles : 0;
    return summary_;
  }

  ordered_json run_record() const {
    ordered_json j;
    j["name"] = s_.name;
    j["description"] = s_.description;
    j["duration_s"] = s_.duration;
    j["clock_start_s"] = s_.radar.clock_start_ms / 1000.0;
    j["revisit_period_s"] = s_.radar.revisit_period;
    j["batches_per_turn"] = batches_per_turn;
    j["range_min_m"] = s_.radar.range_min;
    j["range_max_m"] = s_.radar.range_max;
    j["doppler"] = s_.radar.doppler;
    j["profile_source"] = s_.profile_source;
    j["profile"] = profile_to_json(s_.profile);
    j["search_cycles"] = summary_.search_cycles;
    j["search_batches"] = search_batches_;
    j["dwells"] = summary_.dwells;
    j["reports_sent"] = summary_.reports;
    j["clutter_reports"] = clutter_reports_;
    j["reports_dropped_over_150"] = dropped_reports_;
    j["gate_messages"] = summary_.gate_messages;
    j["search_cycle_ms_mean"] = summary_.search_cycle_ms;
    j["search_cycle_ms_max"] = search_cycle_max_s_ * 1000.0;
    // Time spent on batches of every mode, dwells included, is spread over the search cycles here,
    // while the two search_cycle_ms values count just the mode 1 calls.
    j["processing_ms_per_turn"] =
        summary_.search_cycles ? total_process_s_ * 1000.0 / summary_.search_cycles : 0.0;
    ordered_json targets = ordered_json::array();
    for (const TargetSpec& t : s_.targets) {
      targets.push_back({{"id", t.id},
                         {"start_s", host_ms(s_, t.start_time) / 1000.0},
                         {"end_s", host_ms(s_, t.end_time) / 1000.0},
                         {"pd", t.pd}});
    }
    j["targets"] = targets;
    // These are the zones the scenario began with. A set_params action changes params_ instead and
    // shows up in the actions list.
    const RadarPara& p = s_.params;
    j["init_zones"] = zones_json(p.init_zone_count, p.init_zone_range_min, p.init_zone_range_max,
                                 p.init_zone_azimuth_min, p.init_zone_azimuth_max);
    j["beam_zones"] = zones_json(p.beam_zone_count, p.beam_zone_range_min, p.beam_zone_range_max,
                                 p.beam_zone_azimuth_min, p.beam_zone_azimuth_max);
    j["actions"] = actions_;
    return j;
  }

 private:
  // Gaussian noise of the given standard deviation.
  double noise(double sigma) {
    // A sigma of zero returns exactly 0 and spends no draw, since normal_distribution needs a
    // positive one. Switching one noise off therefore shifts the random numbers that follow it.
    return sigma > 0 ? std::normal_distribution<double>(0.0, sigma)(rng_) : 0.0;
  }
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }
  bool chance(double p) { return uniform(0.0, 1.0) < p; }

  // A measured report of a target: noise on every coordinate, Doppler folded into the blind
  // speed of the batch's waveform.
  DataRev target_report(
      const TruthState& st, int truth_id, double t, int prt, int freq, double rcs) {
    const RadarSpec& r = s_.radar;
    Measurement m = measure(st);
    const double true_rv = m.radial_velocity;
    m.range += noise(r.range_noise);
    // The noise is in radians and the azimuth in degrees. Adding 360 before fmod brings a small
    // negative sum back into range: -0.1 becomes 359.9.
    m.azimuth = std::fmod(m.azimuth + noise(r.azimuth_noise) * 180.0 / pi + 360.0, 360.0);
    m.elevation += noise(r.elevation_noise) * 180.0 / pi;
    // Noise goes in before folding, so a value near the edge of the unambiguous interval can wrap
    // to the other side. Without Doppler the report carries 0.
    m.radial_velocity =
        r.doppler ? fold_velocity(true_rv + noise(r.radial_velocity_noise), blind_speed(prt, freq))
                  : 0.0;
    const double amp = echo_amplitude(r, m.range, rcs) + noise(1.5);
    // Target id and serial travel in the passthrough, and read_origin recovers them from a plot or
    // a track row. Clutter takes its serials from the same counter.
    DataRev rep = make_report(m, amp, host_ms(s_, t), prt, freq, {truth_id, ++serial_});
    // Callers have to read this right after the call, before the next report overwrites it.
    last_true_rv_ = true_rv;
    return rep;
  }

  void log_plot(const DataRev& r, int type, double true_rv) {
    const PlotOrigin o = read_origin(r.passthrough);
    const double a = r.azimuth * pi / 180.0;
    const double ground = r.range * std::cos(r.elevation * pi / 180.0);
    PlotRecord p;
    // Plots are logged before their batch is sent, and after_batch raises call_ afterwards. Adding
    // 1 gives them the number that the rows of the same batch will carry.
    p.call = call_ + 1;
    p.report_type = type;
    p.time_ms = r.time_ms;
    p.truth_id = o.truth_id;
    p.serial = o.serial;
    p.range = r.range;
    p.azimuth = r.azimuth;
    p.elevation = r.elevation;
    p.radial_velocity = r.radial_velocity;
    p.amplitude = r.amplitude;
    p.prt = r.prt;
    p.freq_code = r.freq_code;
    p.true_radial_velocity = true_rv;
    p.x = ground * std::cos(a);
    p.y = ground * std::sin(a);
    sink_.plot(p);
  }

  void search_batch(long long b, double now) {
    const RadarSpec& r = s_.radar;
    const double period = r.revisit_period / batches_per_turn;
    const double t0 = static_cast<double>(b) * period;
    const double t1 = t0 + period;
    // The PRT and frequency lists repeat independently, so they may differ in length, but neither
    // may be empty. With PRTs 100, 117 and 133, batch 3 uses 100 again.
    const int prt = r.prt_us[static_cast<std::size_t>(b) % r.prt_us.size()];
    const int freq = r.freq_code[static_cast<std::size_t>(b) % r.freq_code.size()];

    struct Pending {
      DataRev report;
      double t;
      double true_rv;
    };
    std::vector<Pending> reports;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      double tc;
      if (!beam_crossing(r, paths_[i], t0, t1, &tc)) continue;
      TruthState st;
      paths_[i].state_at(tc, &st);
      const Measurement m = measure(st);
      // The limits apply to the true range, before noise, so a reported range can lie slightly
      // outside them. A target out of cover spends no random draw.
      if (m.range < r.range_min || m.range > r.range_max) continue;
      if (!chance(s_.targets[i].pd)) continue;
      DataRev rep = target_report(st, s_.targets[i].id, tc, prt, freq, s_.targets[i].rcs);
      reports.push_back({rep, tc, last_true_rv_});
    }
    // Clutter: a Poisson number of false plots, uniform in area over the clutter annulus of the
    // batch's sector, with a random Doppler and a weak echo.
    const ClutterSpec& c = s_.clutter;
    const int n_false = c.rate > 0 ? std::poisson_distribution<int>(c.rate)(rng_) : 0;
    for (int k = 0; k < n_false; ++k) {
      const double tc = uniform(t0, t1);
      Measurement m;
      // Drawing the square of the range makes the density even over area. Between 5 and 90 km,
      // half the false plots lie beyond about 63.7 km; a plain draw of the range would put that
      // middle at 47.5 km.
      const double r2 = uniform(c.range_min * c.range_min, c.range_max * c.range_max);
      m.range = std::sqrt(r2);
      m.azimuth = antenna_azimuth(r, tc);
      m.elevation = uniform(0.0, c.elevation_max);
      const double blind = blind_speed(prt, freq);
      m.radial_velocity = uniform(-blind / 2, blind / 2);
      const double amp = uniform(10.0, 14.0) + std::exponential_distribution<double>(1.0 / 3)(rng_);
      DataRev rep = make_report(m, amp, host_ms(s_, tc), prt, freq, {0, ++serial_});
      reports.push_back({rep, tc, 0.0});
      ++clutter_reports_;
    }
    // A plot extractor sends at most 150 reports a batch: the strongest.
    if (reports.size() > VelmoraLimits::max_search_reports) {
      std::sort(reports.begin(), reports.end(), [](const Pending& p, const Pending& q) {
        return p.report.amplitude > q.report.amplitude;
      });
      // Has to be counted before the resize: with the limit of 150, 160 reports add 10 to the
      // total.
      dropped_reports_ +=
          static_cast<long long>(reports.size()) - VelmoraLimits::max_search_reports;
      reports.resize(VelmoraLimits::max_search_reports);
    }
    // Puts the reports into the order in which the beam met them. Until here they stand with
    // targets before clutter or, after a cut, with the strongest first.
    std::sort(reports.begin(), reports.end(),
              [](const Pending& p, const Pending& q) { return p.t < q.t; });
    std::vector<DataRev> batch;
    for (const Pending& p : reports) {
      batch.push_back(p.report);
      log_plot(p.report, 0, p.true_rv);
    }
    ++search_batches_;
    // cycle_counter counts batches from 1, so that the last batch of every turn asks for the
    // search cycle.
    driver_->send_search_sixteenth(batch, static_cast<int>((b + 1) % 2000000000),
                                   [&](const BatchResult& result, std::size_t, std::size_t count) {
                                     summary_.reports += static_cast<long long>(count);
                                     after_batch(result, now);
                                   });
  }

  void dwell(double now) {
    // Cleared first, because after_batch at the end of this method schedules a new dwell only when
    // none is pending.
    dwell_pending_ = false;
    const BeamSpec& beam = s_.beam;
    std::vector<DataRev> batch;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      TruthState st;
      if (!paths_[i].state_at(now, &st)) continue;
      const Measurement m = measure(st);
      // Wraps the difference into the range from -180 to 180 degrees: a target at 359 and a beam
      // at 1 give 898, then 178, then -2.
      double daz = std::fmod(m.azimuth - dwell_beam_.azimuth + 540.0, 360.0) - 180.0;
      if (std::fabs(daz) > beam.azimuth_halfwidth) continue;
      if (std::fabs(std::hypot(st.x, st.y) - dwell_beam_.range) > beam.range_gate) continue;
      if (m.range < s_.radar.range_min || m.range > s_.radar.range_max) continue;
      if (!chance(beam.pd)) continue;
      DataRev rep =
          target_report(st, s_.targets[i].id, now, beam.prt_us, beam.freq_code, s_.targets[i].rcs);
      batch.push_back(rep);
      log_plot(rep, 1, last_true_rv_);
    }
    // There is no early return for an empty batch, so a dwell that detects nothing is still
    // counted and sent.
    ++summary_.dwells;
    summary_.reports += static_cast<long long>(batch.size());
    after_batch(driver_->send_dwell(batch, dwell_beam_.track_id), now);
  }

  // What the host does after each batch: the rows and deleted ids of modes 1 and 3, then
  // Beam_Ctrl with the same rows, and the dwell a grant asks for.
  void after_batch(const BatchResult& result, double now) {
    const int mode = result.mode;
    const double spent = result.seconds();
    ++call_;
    total_process_s_ += spent;
    if (mode == 1) {
      ++summary_.search_cycles;
      search_cycle_seconds_ += spent;
      search_cycle_max_s_ = std::max(search_cycle_max_s_, spent);
    }
    if (mode == 1 || mode == 3) {
      // A marker line per cycle, so that a cycle that wrote no row still counts.
      RowRecord marker;
      marker.call = call_;
      marker.mode = mode;
      marker.sim_time_s = host_ms(s_, now) / 1000.0;
      marker.kind = RowKind::cycle;
      sink_.row(marker);
      // Rows first, then deletions: record_rows enters a track in known_ and record_deleted takes
      // it out, so an id that appears in both ends up removed.
      record_rows(mode, now, 0, RowKind::track);
      record_deleted(mode, now);
    }
    // The Beam_Ctrl call can add rows behind those already in the room. The count taken before it
    // marks where they begin, and from there on they are written as grant rows.
    const int before = driver_->room().row_count;
    const TrackingBeam beam = driver_->beam_ctrl();
    if (driver_->room().row_count > before) record_rows(mode, now, before, RowKind::grant);
    // One dwell can wait at a time; a grant that comes while one is pending is not queued.
    if (beam.valid == 1 && !dwell_pending_) {
      dwell_pending_ = true;
      dwell_time_ = now + s_.beam.dwell_delay;
      dwell_beam_ = beam;
    }
  }

  void record_rows(int mode, double now, int first, RowKind kind) {
    velmora_tools::RowRoom& room = driver_->room();
    const int last = room.rows_in_room();
    for (int r = std::max(first, 0); r < last; ++r) {
      const int n = room.points(r);
      for (int e = 0; e < n; ++e) {
        const Track& t = room.row(r)[e];
        const PlotOrigin o = read_origin(t.passthrough);
        RowRecord rec;
        rec.call = call_;
        rec.mode = mode;
        rec.sim_time_s = host_ms(s_, now) / 1000.0;
        rec.kind = kind;
        rec.row = r;
        rec.element = e;
        rec.track_id = t.track_id;
        rec.point_count = t.point_count;
        rec.x = t.x;
        rec.y = t.y;
        rec.height = t.height;
        rec.vx = t.vx;
        rec.vy = t.vy;
        rec.range = t.range;
        rec.azimuth = t.azimuth;
        rec.elevation = t.elevation;
        rec.speed = t.speed;
        rec.amplitude = t.amplitude;
        rec.updated = t.updated;
        rec.beam_tracked = t.beam_tracked;
        rec.course = t.course;
        rec.beam_cycle_row = t.beam_cycle_row;
        rec.meas_range = t.meas_range;
        rec.meas_azimuth_deg = t.meas_azimuth_deg;
        rec.meas_elevation_deg = t.meas_elevation_deg;
        rec.meas_radial_velocity = t.meas_radial_velocity;
        rec.prt = t.prt;
        rec.time_s = t.time_s;
        rec.truth_id = o.truth_id;
        rec.plot_serial = o.serial;
        sink_.row(rec);
      }
      const Track& latest = room.row(r)[n - 1];
      // The last point of a row serves as the track's latest position in the operator's view.
      // Grant rows do not update that view.
      if (kind == RowKind::track) {
        known_[latest.track_id] = {latest.x, latest.y, latest.vx, latest.vy, latest.time_s};
      }
    }
    // Rows the library does not fill keep what the host's memory held; zeroed rows keep the
    // files free of another call's values.
    room.clear(first, last);
  }

  void record_deleted(int mode, double now) {
    const velmora_tools::RowRoom& room = driver_->room();
    const int n = room.ids_in_room();
    for (int i = 0; i < n; ++i) {
      RowRecord rec;
      rec.call = call_;
      rec.mode = mode;
      rec.sim_time_s = host_ms(s_, now) / 1000.0;
      rec.kind = RowKind::deleted;
      rec.track_id = room.deleted_id(i);
      sink_.row(rec);
      known_.erase(room.deleted_id(i));
    }
  }

  // The live track nearest to the target's true position now, within 3 km.
  int nearest_track(int target_id, double now) {
    // A result of 0 means no track: for an unknown target id, for a target without a position at
    // this time, and when nothing lies near enough. operator_action then leaves the library alone.
    std::size_t i = 0;
    while (i < s_.targets.size() && s_.targets[i].id != target_id) ++i;
    TruthState st;
    if (i == s_.targets.size() || !paths_[i].state_at(now, &st)) return 0;
    int best = 0;
    // The starting value doubles as the gate. The comparison is strict, so a track at exactly 3000
    // m is not taken, and equal distances go to the lower id because the map is ordered.
    double best_d = 3000;
    const double now_s = host_ms(s_, now) / 1000.0;
    for (const auto& [id, k] : known_) {
      const double dt = now_s - k.time_s;
      // Carries the last report forward in a straight line to the present. A track at 200 m/s seen
      // 1.6 s ago is moved 320 m before the comparison.
      const double d = std::hypot(k.x + k.vx * dt - st.x, k.y + k.vy * dt - st.y);
      if (d < best_d) {
        best_d = d;
        best = id;
      }
    }
    return best;
  }

  void operator_action(const Action& a, double now) {
    ordered_json log;
    log["time_s"] = host_ms(s_, a.time) / 1000.0;
    if (a.type == ActionType::set_params) {
      // The changes go onto params_ as it stands, so earlier set_params actions stay in force, and
      // the library is handed the whole structure.
      apply_params(a.params, "set_params", params_);
      driver_->library().track_process_parameters_modify(params_);
      log["type"] = "set_params";
      log["params"] = a.params;
    } else {
      int id = nearest_track(a.target, now);
      log["type"] = a.type == ActionType::tracking_start ? "tracking_start" : "track_delete";
      log["target"] = a.target;
      // An action that finds no track is still logged, with a null id, so run.json shows that
      // nothing was passed to the library.
      log["track_id"] = id ? ordered_json(id) : ordered_json(nullptr);
      if (id) {
        if (a.type == ActionType::tracking_start) {
          driver_->library().tracking_start(id);
        } else {
          // known_ keeps the id until the library reports the deletion and record_deleted removes
          // it.
          driver_->library().track_delete(1, &id);
        }
      }
    }
    actions_.push_back(log);
  }

  const Scenario& s_;
  Sink& sink_;
  std::mt19937_64 rng_;
  std::vector<Trajectory> paths_;
  HostDriver* driver_ = nullptr;  // while run() lasts
  RadarPara params_;
  long long call_ = 0;
  int serial_ = 0;
  double last_true_rv_ = 0;
  std::map<int, KnownTrack> known_;
  bool dwell_pending_ = false;
  double dwell_time_ = 0;
  TrackingBeam dwell_beam_{};
  long long search_batches_ = 0, clutter_reports_ = 0, dropped_reports_ = 0;
  double search_cycle_seconds_ = 0, search_cycle_max_s_ = 0, total_process_s_ = 0;
  RunSummary summary_;
  ordered_json actions_ = ordered_json::array();
};

// Fills a temporary folder and moves it into place as <root>/<name> when `fill` has finished
// (tools/common/output_folder.h: what may be replaced, and how); on any failure removes it.
template <typename Fill>
std::string complete_folder(const std::string& out_root, const Scenario& scenario, Fill fill) {
  const fs::path final_dir = fs::path(out_root) / scenario.name;
  velmora_tools::OutputFolder folder(final_dir.string(), output_tool);
  fill(folder.work());
  // Every file of a run is written here, into the work folder, before the commit lists it in
  // the marker.
  write_json(folder.work() / "scenario.json", scenario.source.dump(2));
  folder.commit();
  return final_dir.string();
}

}  // namespace

const char* row_kind_name(RowKind kind) {
  switch (kind) {
    case RowKind::cycle:
      return "cycle";
    case RowKind::track:
      return "track";
    case RowKind::grant:
      return "grant";
    case RowKind::deleted:
      return "deleted";
  }
  return "?";
}

// Uses the same path and marker name as complete_folder, so a caller can have a whole set refused
// before its first scenario runs.
void check_output(const Scenario& scenario, const std::string& out_root) {
  velmora_tools::OutputFolder::check((fs::path(out_root) / scenario.name).string(), output_tool);
}

// Streams the records to disk as they arise. The lambda replaces the whole summary with the one
// from run(), and folder is assigned after complete_folder returns, so the path is not
// overwritten.
RunSummary run_scenario(const Scenario& scenario,
                        const std::string& out_root,
                        const Progress& progress) {
  velmora_tools::install_message_counter();
  RunSummary summary;
  summary.folder = complete_folder(out_root, scenario, [&](const fs::path& dir) {
    FileSink sink(dir);
    Session session(scenario, sink);
    session.record_truth();
    summary = session.run(progress);
    sink.close();
    write_json(dir / "run.json", session.run_record().dump(2));
  });
  return summary;
}

// Keeps the records in memory and writes no files; the summary's folder is left for write_outputs
// to fill in.
RunResult simulate(const Scenario& scenario, const Progress& progress) {
  velmora_tools::install_message_counter();
  RunResult result;
  MemorySink sink(&result);
  Session session(scenario, sink);
  session.record_truth();
  result.summary = session.run(progress);
  result.record = session.run_record();
  return result;
}

// Uses the same headers and write_line functions as FileSink, so a kept result and a streamed one
// share one format. The CSV files are closed before the folder is committed.
RunSummary write_outputs(const Scenario& scenario,
                         const RunResult& result,
                         const std::string& out_root) {
  RunSummary summary = result.summary;
  summary.folder = complete_folder(out_root, scenario, [&](const fs::path& dir) {
    File rows(dir / "rows.csv"), plots(dir / "plots.csv"), truth(dir / "truth.csv");
    rows.put(rows_header);
    for (const RowRecord& r : result.rows) write_line(rows, r);
    plots.put(plots_header);
    for (const PlotRecord& p : result.plots) write_line(plots, p);
    truth.put(truth_header);
    for (const TruthRecord& t : result.truth) write_line(truth, t);
    rows.close();
    plots.close();
    truth.close();
    write_json(dir / "run.json", result.record.dump(2));
  });
  return summary;
}

}  // namespace velmora_sim
