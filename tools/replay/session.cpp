/*
 * Feeds a recording's radar reports to the tracking library through a host driver and writes the
 * track rows that come back to rows.csv. prepare() has to come before run(): it filters and sorts
 * the reports into sent_ and settles identities, turn period, elevations and library times. run()
 * cuts that list into sixteenths of a turn, and record_cycle() reads the tracks after a search
 * cycle. Input and output are tied by the serial, a plot's index in sent_, which travels in the
 * passthrough bytes, so sent_ must keep its order once sending starts.
 */
#include "replay/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "common/gate_messages.h"
#include "common/host_params.h"
#include "common/search_batches.h"

namespace velmora_replay {

namespace {
// Radar track numbers are reused: a number silent for longer than this starts a new track.
constexpr double radar_track_gap_s = 20.0;

// The mask leaves at most six hex digits, which fit the buffer with their terminator; 0x4ca1 gives
// 004ca1.
std::string address_text(int a) {
  char b[8];
  std::snprintf(b, sizeof b, "%06x", a & 0xffffff);
  return b;
}
// Four octal digits, leading zeros kept: 668 is 01234 in octal and gives A1234.
std::string mode3a_text(int code) {
  char b[8];
  std::snprintf(b, sizeof b, "A%04o", code & 07777);
  return b;
}
}  // namespace

// The address wins over the code, and the code counts only in category 1. An empty key means the
// plot stays without an identity. The two forms cannot collide: six characters against five.
std::string identity_key(const AsterixReport& r) {
  if (r.address >= 0) return address_text(r.address);
  if (r.category == 1 && r.mode3a >= 0) return mode3a_text(r.mode3a);
  return "";
}

// Picks the day that puts the time nearest to the previous one, so small steps back across
// midnight work too. After 86399 a time of day of 1 becomes 86401; after 86401 a late 86399 stays
// 86399. A negative previous_t means there is none yet.
double continuous_time(double tod_s, double previous_t) {
  if (previous_t < 0) return tod_s;
  return tod_s + day_s * std::round((previous_t - tod_s) / day_s);
}

int library_time_ms(double tod_s, double t, long long clock_period_ms) {
  if (clock_period_ms == day_ms) {
    // The radar's own clock: time of day, wrapping at midnight.
    long long ms = std::llround(tod_s * 1000.0) % day_ms;
    // The remainder keeps the sign of a negative time, so a day is added to bring it into range.
    if (ms < 0) ms += day_ms;
    return static_cast<int>(ms);
  }
  return static_cast<int>(std::llround(t * 1000.0));
}

// Must see the plots in time order, since last_fl_ keeps just the newest level of each identity. A
// plot without its own level borrows that one while it is recent enough; a plot without an
// identity neither stores nor borrows.
void ElevationHold::apply(Sent* s) {
  double fl = 0;
  if (s->r->has_flight_level) {
    fl = s->r->flight_level;
    s->elevation_from = elevation_own;
    if (s->identity >= 0) last_fl_[s->identity] = {s->t, fl};
  } else {
    auto it = s->identity >= 0 ? last_fl_.find(s->identity) : last_fl_.end();
    if (it != last_fl_.end() && s->t - it->second.first <= flight_level_hold_s) {
      fl = it->second.second;
      s->elevation_from = elevation_held;
    } else {
      s->elevation_from = elevation_none;
    }
  }
  // Even a held level is combined with this plot's own range, so the angle follows the aircraft as
  // it moves.
  s->elevation =
      s->elevation_from == elevation_none
          ? 0.0f
          : static_cast<float>(elevation_from_flight_level(fl, s->r->range_m, radar_height_m_));
}

DataRev data_rev(const Sent& s, int serial) {
  DataRev d;
  std::memset(&d, 0, sizeof d);
  d.range = static_cast<float>(s.r->range_m);
  d.azimuth = static_cast<float>(s.r->azimuth_deg);  // x north, y east
  d.elevation = s.elevation;
  d.radial_velocity = 0;
  d.amplitude = 1;
  d.time_ms = s.time_ms;
  // No Doppler: a PRT of 1 us makes the blind speed 8.9 km/s, so nothing ever folds.
  d.prt = 1;
  d.freq_code = 0;
  // serial_of() reads the same bytes back from a track point.
  std::memcpy(d.passthrough, &serial, sizeof serial);
  return d;
}

RadarPara radar_parameters(double turn_period) {
  RadarPara p;
  // Fields not set below go to the library as zero.
  std::memset(&p, 0, sizeof p);
  p.work_mode = 0;
  // Pairing window: 15 m/s keeps taxiing and parked aircraft from starting tracks, 700 m/s
  // is beyond any airliner's ground speed. [m/s]
  p.init_speed_min = 15;
  p.init_speed_max = 700;
  // The coasting step is one antenna turn.
  const float period = static_cast<float>(turn_period);
  p.revisit_period[0] = p.revisit_period[1] = p.revisit_period[2] = period;
  p.confirm_plot_count = 4;
  // The simulator's Singer intensities: steady flight, gentle and hard manoeuvre.
  velmora_tools::set_model_noise(p, velmora_tools::airliner_noise);
  return p;
}

// The order of the steps matters: times are made continuous before the sort, identities are given
// before the turn period is measured from them, and the elevation hold needs both the identities
// and the sorted times.
void ReplaySession::prepare() {
  // Measured plots with a time, in time order.
  double previous = -1;
  for (const AsterixReport& r : rec_.reports) {
    // Written as a negated comparison, the range test also drops a NaN.
    if (!r.detection || !r.has_position || r.tod_s < 0 || !(r.range_m > 0)) {
      ++not_sent_;
      continue;
    }
    Sent s;
    // Points into rec_.reports, which must not be resized while sent_ is in use.
    s.r = &r;
    s.t = r.tod_s;
    if (r.category == 48) {
      s.t = continuous_time(r.tod_s, previous);
      previous = s.t;
    }
    sent_.push_back(s);
  }
  if (sent_.empty()) {
    throw RecordingError(o_.recording + ": no report with a measured position and a time");
  }
  // Plots with equal times keep their recorded order, so serials are the same on every run.
  std::stable_sort(sent_.begin(), sent_.end(),
                   [](const Sent& a, const Sent& b) { return a.t < b.t; });

  std::unordered_map<std::string, int> ids;
  for (Sent& s : sent_) {
    const std::string key = identity_key(*s.r);
    if (key.empty()) continue;
    auto it = ids.find(key);
    if (it == ids.end()) {
      // The identity is the key's index in names_; callsigns_ grows in step so that one index
      // serves both.
      it = ids.emplace(key, static_cast<int>(names_.size())).first;
      names_.push_back(key);
      callsigns_.emplace_back();
    }
    s.identity = it->second;
    // The latest callsign that is not empty wins.
    if (!s.r->callsign.empty()) callsigns_[it->second] = s.r->callsign;
  }

  turn_period_ = o_.turn_period_s > 0 ? o_.turn_period_s : find_turn_period();

  ElevationHold hold(o_.radar_height_m);
  for (Sent& s : sent_) {
    hold.apply(&s);
    // Takes the plot's own flight level only; a held one does not make it airborne.
    s.airborne = s.r->has_flight_level && s.r->flight_level >= o_.airborne_fl &&
                 s.r->range_m <= o_.compare_range_m;
    s.time_ms = library_time_ms(s.r->tod_s, s.t, profile_.clock_period_ms);
  }
}

double ReplaySession::find_turn_period() const {
  velmora_tools::RevisitPeriod revisits;
  for (const Sent& s : sent_) {
    if (s.identity >= 0) {
      revisits.add(s.identity, s.t);
    } else if (s.r->track_number >= 0) {
      // The offset lies above any int identity, so track number 5 and identity 5 remain separate
      // series.
      revisits.add((1ll << 40) + s.r->track_number, s.t);
    }
  }
  if (revisits.samples() < 3) {
    throw RecordingError(o_.recording +
                         ": too few aircraft seen twice to find the antenna turn period; give "
                         "--turn-period");
  }
  // A missed turn doubles one interval but hardly moves the median: 4, 4 and 8 s give 4 s.
  return revisits.median();
}

void ReplaySession::run(const std::filesystem::path& dir, const Progress& progress) {
  // The driver gets a pointer to this copy, which is declared first and so outlives it.
  VelmoraProfile profile = profile_;
  params_ = radar_parameters(turn_period_);
  std::unique_ptr<velmora_tools::HostDriver> driver;
  try {
    driver.reset(new velmora_tools::HostDriver(&profile, params_));
  } catch (const velmora_tools::ProfileRefused& e) {
    throw std::runtime_error(std::string(e.what()) + " (check the radar's accuracy)");
  }
  // Lent to send_sixteenth() and record_cycle() for the length of the run, like rows_csv_ below.
  driver_ = driver.get();

  velmora_tools::File rows(dir / "rows.csv");
  rows_csv_ = &rows;
  rows.print(
      "call,mode,host_time_s,kind,row,element,track_id,point_count,x,y,height,vx,vy,"
      "range,azimuth,elevation,speed,amplitude,updated,beam_tracked,course,"
      "beam_cycle_row,meas_range,meas_azimuth_deg,meas_elevation_deg,"
      "meas_radial_velocity,prt,time_s,identity,plot_serial\n");

  velmora_tools::install_message_counter();
  const long long messages_before = velmora_tools::gate_message_count();
  velmora_tools::SearchBatchCutter cutter(sent_.front().t, turn_period_);
  // For the progress only: the batches up to the last report's, in whole turns.
  const long long batches = static_cast<long long>(std::floor((sent_.back().t - sent_.front().t) /
                                                              cutter.batch_period())) +
                            1;
  // Rounded up to whole turns, as finish_turn() closes the last one: at 16 batches a turn, 35
  // become 48.
  const long long total = (batches + velmora_tools::batches_per_turn - 1) /
                          velmora_tools::batches_per_turn * velmora_tools::batches_per_turn;
  std::size_t first = 0;
  // Sends the reports from first up to, but not including, stop. If several batches close at the
  // same stop, the later ones go out empty, so the library still gets its call for a silent
  // sixteenth.
  auto close = [&](long long b, double end, std::size_t stop) {
    send_sixteenth(first, stop - first, velmora_tools::SearchBatchCutter::cycle_counter(b), end);
    first = stop;
    if (progress && (b % 256 == 0 || b + 1 == total)) {
      progress("replay", std::min(1.0, static_cast<double>(b + 1) / static_cast<double>(total)));
    }
  };
  for (std::size_t i = 0; i < sent_.size(); ++i) {
    cutter.advance_to(sent_[i].t, [&](long long b, double end) { close(b, end, i); });
  }
  cutter.finish_turn([&](long long b, double end) { close(b, end, sent_.size()); });
  // Closed before the count is taken, so messages raised while closing are included.
  driver->close();
  driver_ = nullptr;
  gate_messages_ = velmora_tools::gate_message_count() - messages_before;
  rows.close();
  rows_csv_ = nullptr;
}

// One sixteenth of the turn, reports [first, first + count) of sent_, through the driver (as
// several batches when it holds more than a batch may); Beam_Ctrl after every batch, as a radar
// host does, though no tracking beam is ever asked for here.
void ReplaySession::send_sixteenth(std::size_t first, std::size_t count, int counter, double now) {
  std::vector<DataRev>& reports = batch_;
  reports.clear();
  for (std::size_t k = 0; k < count; ++k) {
    // The serial is the index in the whole of sent_, not in this batch.
    reports.push_back(data_rev(sent_[first + k], static_cast<int>(first + k)));
  }
  const int batches = velmora_tools::send_sixteenth_without_beam(
      *driver_, reports, counter, [&](const velmora_tools::BatchResult& result, std::size_t n) {
        reports_sent_ += static_cast<long long>(n);
        ++batches_sent_;
        ++call_;
        library_s_ += result.seconds();
        // Other modes count in the totals above but write no rows.
        if (result.mode == 1) {
          ++search_cycles_;
          cycle_s_ += result.seconds();
          cycle_max_s_ = std::max(cycle_max_s_, result.seconds());
          record_cycle(result.mode, now);
        }
      });
  // A sixteenth sent in one batch adds 0, one sent in three adds 2.
  split_batches_ += batches - 1;
}

// Anything outside sent_ becomes -1, so callers need only test the sign before indexing.
int ReplaySession::serial_of(const Track& t) const {
  int serial = -1;
  std::memcpy(&serial, t.passthrough, sizeof serial);
  return serial >= 0 && static_cast<std::size_t>(serial) < sent_.size() ? serial : -1;
}

// Track ids can come back, so a life is an index into lives_ and live_ holds the newest one for
// each id. A fresh track starts a new life even if its id is still listed.
int ReplaySession::life_of(int track_id, bool fresh) {
  auto it = live_.find(track_id);
  if (fresh || it == live_.end()) {
    lives_.push_back({track_id, 0});
    const int l = static_cast<int>(lives_.size()) - 1;
    live_[track_id] = l;
    return l;
  }
  return it->second;
}

// A plot can show up in the rows of many cycles; while it still belongs to this life it is not
// counted again.
void ReplaySession::take(int serial, int life) {
  if (serial < 0) return;
  Sent& s = sent_[serial];
  if (s.life == life) return;
  s.life = life;
  ++lives_[life].plots;
}

void ReplaySession::record_cycle(int mode, double now) {
  velmora_tools::File& f = *rows_csv_;
  velmora_tools::RowRoom& room = driver_->room();
  f.print("%lld,%d,%.3f,cycle,,,0,,,,,,,,,,,,,,,,,,,,,,,\n", call_, mode, now);
  velmora_tools::read_cycle_rows(
      room,
      [&](int r, bool fresh) {
        const int n = room.points(r);
        const int life = life_of(room.row(r)[0].track_id, fresh);
        for (int e = 0; e < n; ++e) {
          const Track& t = room.row(r)[e];
          const int serial = serial_of(t);
          write_row(mode, now, r, e, t, serial);
          Life& l = lives_[static_cast<std::size_t>(life)];
          if (t.speed > l.max_speed) l.max_speed = t.speed;
          // The points of a fresh track claim their plots whatever their updated flag, but an
          // estimate is stored only from an update of a track that already existed.
          if (t.updated == 1 || fresh) take(serial, life);
          if (!fresh && t.updated == 1 && serial >= 0) {
            Sent& s = sent_[serial];
            s.has_estimate = true;
            s.speed = t.speed;
            s.course = t.course;
          }
        }
      },
      [&](int id) {
        f.print("%lld,%d,%.3f,deleted,,,%d,,,,,,,,,,,,,,,,,,,,,,,\n", call_, mode, now, id);
        // The next track with this id gets a new life; the old entry in lives_ stays for the
        // statistics.
        live_.erase(id);
      });
}

// The identity column stays empty when the serial is -1 or its plot has no identity.
void ReplaySession::write_row(int mode, double now, int r, int e, const Track& t, int serial) {
  const char* id =
      serial >= 0 && sent_[serial].identity >= 0 ? names_[sent_[serial].identity].c_str() : "";
  rows_csv_->print(
      "%lld,%d,%.3f,track,%d,%d,%d,%d,%.2f,%.2f,%.1f,%.3f,%.3f,%.2f,%.4f,%.4f,%.3f,"
      "%.2f,%d,%d,%.3f,%d,%.2f,%.4f,%.4f,%.3f,%.0f,%.3f,%s,%d\n",
      call_, mode, now, r, e, t.track_id, t.point_count, t.x, t.y, t.height, t.vx, t.vy, t.range,
      t.azimuth, t.elevation, t.speed, t.amplitude, t.updated, t.beam_tracked, t.course,
      t.beam_cycle_row, t.meas_range, t.meas_azimuth_deg, t.meas_elevation_deg,
      t.meas_radial_velocity, t.prt, t.time_s, id, serial);
}

// Needs sent_ in time order. With plots of one number at 100, 118 and 139 s, the first two share a
// life and the third, 21 s after the second, opens another.
void ReplaySession::assign_radar_lives() {
  std::unordered_map<int, std::pair<int, double>> open;  // number -> life, last time
  int next = 0;
  for (Sent& s : sent_) {
    const int n = s.r->track_number;
    if (n < 0) continue;
    auto it = open.find(n);
    if (it == open.end() || s.t - it->second.second > radar_track_gap_s) {
      open[n] = {next++, s.t};
      it = open.find(n);
    }
    // Renewed at each plot, so the gap is measured from the last plot and not from the start of
    // the life.
    it->second.second = s.t;
    s.radar_life = it->second.first;
  }
}

}  // namespace velmora_replay
