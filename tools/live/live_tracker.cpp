/*
 * Turns a feed of radar datagrams into CAT062 datagrams, one set per search cycle. A report passes
 * from datagram() through take(), which checks its time, to hold(), which sorts it in a short
 * window, then to to_batch() and close_batch(), which sends the batch to the processor. The
 * processor's rows come back in on_cycle(), which encodes and sends the records. Until the turn
 * period is known, reports wait in learning_. finish() drains these stages in the same order and
 * must be called for the last tracks to get their end records.
 */
#include "live/live_tracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora_live {

namespace {
using velmora_replay::AsterixReport;
using velmora_tools::batches_per_turn;

// Plots a CAT062 record can still name its Mode S data from: the last this many sent.
constexpr std::size_t plot_ring = 1 << 16;
// A radar track number silent this long is gone from the page. [s]
constexpr double radar_track_silence_s = 20.0;
// Bounds the reports in one turn and in the reorder window; the backlog kept while learning the
// turn period may be four times as long.
constexpr long long turn_capacity = VelmoraLimits::max_waiting_reports;

// fmod keeps the sign of its argument, so a negative time needs a day added: with 86400 s to the
// day, -1 gives 86399 and 86403 gives 3.
double time_of_day(double t) {
  double tod = std::fmod(t, velmora_replay::day_s);
  return tod < 0 ? tod + velmora_replay::day_s : tod;
}
}  // namespace

LiveTracker::LiveTracker(const LiveOptions& options, Send send, Cycle cycle, Records records)
    : o_(options),
      send_(std::move(send)),
      cycle_(std::move(cycle)),
      records_hook_(std::move(records)),
      plots_(plot_ring) {
  profile_ = velmora_replay::replay_radar_profile(o_.radar);
  turn_period_ = o_.turn_period_s;
}

LiveTracker::~LiveTracker() = default;

void LiveTracker::datagram(const std::uint8_t* data, std::size_t size) {
  ++counters_.datagrams;
  counters_.bytes += static_cast<long long>(size);
  content_.reports.clear();
  content_.service.clear();
  // These counts run on in content_ across datagrams, so only their growth is added below: from 3
  // to 5 adds 2.
  const long malformed = content_.malformed, other = content_.other_category_blocks;
  if (!velmora_replay::decode_datagram(data, size, &content_)) ++counters_.malformed_datagrams;
  counters_.malformed_blocks += content_.malformed - malformed;
  counters_.other_category_blocks += content_.other_category_blocks - other;
  // Markers go before the reports, so a period they complete already serves the reports of the
  // same datagram.
  for (const velmora_replay::ServiceMessage& m : content_.service) {
    if (m.type == velmora_replay::cat034_north_marker && m.tod_s >= 0) {
      ++counters_.north_markers;
      north_.add(m.tod_s);
    }
  }
  for (const AsterixReport& r : content_.reports) take(r);
}

void LiveTracker::take(const AsterixReport& r) {
  ++counters_.reports;
  // Written as !(range > 0) so that a NaN range is refused too.
  if (!r.detection || !r.has_position || r.tod_s < 0 || !(r.range_m > 0)) {
    ++counters_.not_plots;
    return;
  }
  // Puts the time of day on a timeline that runs on over midnight, so the first report of a new
  // day is not taken for a jump.
  const double t = velmora_replay::continuous_time(r.tod_s, previous_t_);
  if (previous_t_ >= 0 && std::fabs(t - previous_t_) > o_.jump_s) {
    // Off the timeline: a stray, or the first of a new one.
    if (!candidates_.empty() && std::fabs(t - candidates_.back().t) > o_.jump_s) {
      // The waiting candidates do not agree with this report either, so they were strays and the
      // confirmation begins again with it.
      counters_.strays += static_cast<long long>(candidates_.size());
      candidates_.clear();
    }
    candidates_.push_back({r, t, 0});
    if (static_cast<int>(candidates_.size()) < o_.restart_confirm) return;
    std::vector<Held> fresh;
    // Emptied before the reports are taken again: take() clears candidates_ as strays when a
    // report fits the timeline.
    fresh.swap(candidates_);
    // Ends the old tracks while released_t_ still holds the old timeline's time, which dates their
    // end records.
    finish();
    ++counters_.timeline_restarts;
    previous_t_ = newest_t_ = released_t_ = -1;
    identities_.clear();
    radar_tracks_.clear();
    for (const Held& h : fresh) take(h.report);
    counters_.reports -= static_cast<long long>(fresh.size());  // counted once already
    return;
  }
  // A report back on the timeline shows that the candidates were strays.
  if (!candidates_.empty()) {
    counters_.strays += static_cast<long long>(candidates_.size());
    candidates_.clear();
  }
  previous_t_ = t;
  if (turn_period_ <= 0) {
    learn_turn(r, t);
    if (turn_period_ <= 0) {
      if (static_cast<long long>(learning_.size()) >= turn_capacity * 4) {
        ++counters_.flood_dropped;
      } else {
        learning_.push_back({r, t, 0});
      }
      return;
    }
    // The backlog goes first, in order of arrival, and then the report that settled the period.
    std::vector<Held> held;
    held.swap(learning_);
    for (const Held& h : held) hold(h.report, h.t);
  }
  hold(r, t);
}

void LiveTracker::learn_turn(const AsterixReport& r, double t) {
  if (r.address >= 0) {
    revisits_.add(r.address, t);
  } else if (r.track_number >= 0) {
    // The offset keeps track numbers apart from 24-bit addresses: track 5 and address 5 get
    // different keys.
    revisits_.add((1ll << 40) + r.track_number, t);
  }
  // The markers' period wins over the median time between revisits, which needs learn_revisits
  // samples.
  if (north_.period() > 0) {
    turn_period_ = north_.period();
  } else if (static_cast<int>(revisits_.samples()) >= o_.learn_revisits) {
    turn_period_ = revisits_.median();
  }
}

void LiveTracker::hold(const AsterixReport& r, double t) {
  // Batches are cut in time order, so a report older than the last one released can no longer be
  // placed; one of equal time still can.
  if (released_t_ >= 0 && t < released_t_) {
    ++counters_.late_dropped;
    return;
  }
  if (static_cast<long long>(window_.size()) >= turn_capacity) {
    ++counters_.flood_dropped;
    return;
  }
  window_.push({r, t, order_++});
  newest_t_ = std::max(newest_t_, t);
  release(false);
}

void LiveTracker::release(bool all) {
  // The top is the oldest report. With a window of 1 s and the newest at 100.0, reports up to 99.0
  // leave.
  while (!window_.empty() && (all || window_.top().t <= newest_t_ - o_.reorder_window_s)) {
    Held h = window_.top();
    window_.pop();
    released_t_ = h.t;
    to_batch(std::move(h));
  }
}

void LiveTracker::open_processor() {
  VelmoraProfile profile = profile_;
  driver_.reset(
      new velmora_tools::HostDriver(&profile, velmora_replay::radar_parameters(turn_period_)));
  elevation_.reset(new velmora_replay::ElevationHold(o_.radar.radar_height_m));
}

void LiveTracker::to_batch(Held h) {
  if (!cutter_) {
    // The first report released starts the batches, as the first report of a recording does.
    open_processor();
    cutter_.reset(new velmora_tools::SearchBatchCutter(h.t, turn_period_));
  }
  // Closes the batches that end before this report, so current() below is the report's own batch
  // and turn.
  cutter_->advance_to(h.t, [&](long long b, double end) { close_batch(b, end); });
  const long long turn = cutter_->current() / batches_per_turn;
  if (turn != turn_of_count_) {
    turn_of_count_ = turn;
    turn_reports_ = 0;
  }
  if (turn_reports_ >= turn_capacity) {
    ++counters_.flood_dropped;
    return;
  }
  ++turn_reports_;
  batch_reports_.push_back(std::move(h));
}

void LiveTracker::close_batch(long long b, double end) {
  batch_revs_.clear();
  for (const Held& h : batch_reports_) {
    velmora_replay::Sent s;
    s.r = &h.report;
    s.t = h.t;
    const std::string key = velmora_replay::identity_key(h.report);
    if (!key.empty()) {
      // emplace leaves a known key's number alone, and a new key gets the next one: 0, 1, 2.
      s.identity = identities_.emplace(key, static_cast<int>(identities_.size())).first->second;
    }
    elevation_->apply(&s);
    s.time_ms = velmora_replay::library_time_ms(h.report.tod_s, s.t, profile_.clock_period_ms);
    const long long serial = serial_++;
    // The slot is reused after plot_ring plots: serial 65541 overwrites serial 5. The stored
    // serial lets on_cycle() tell them apart.
    PlotInfo& p = plots_[static_cast<std::size_t>(serial) % plot_ring];
    p.serial = serial;
    p.mode3a = h.report.mode3a;
    p.address = h.report.address;
    p.callsign = h.report.callsign;
    p.has_flight_level = h.report.has_flight_level;
    p.flight_level = h.report.flight_level;
    // The passthrough carries the serial as an int, as the replay's does.
    batch_revs_.push_back(velmora_replay::data_rev(s, static_cast<int>(serial & 0x7fffffff)));
    if (h.report.track_number >= 0) {
      SystemTrack& rt = radar_tracks_[h.report.track_number];
      const double a = h.report.azimuth_deg * velmora_replay::pi / 180.0;
      // Slant range to ground range, then azimuth from north: 10000 m at elevation 60 and azimuth
      // 90 gives north 0, east 5000.
      const double ground = h.report.range_m * std::cos(s.elevation * velmora_replay::pi / 180.0);
      rt.track_number = h.report.track_number;
      // Continuous time here, not time of day, because on_cycle() subtracts it from the batch's
      // end to find silent tracks.
      rt.tod_s = h.t;
      rt.north_m = ground * std::cos(a);
      rt.east_m = ground * std::sin(a);
      // A report without a velocity leaves the track's previous one in place.
      if (h.report.has_track_velocity) {
        const double hd = h.report.track_heading_deg * velmora_replay::pi / 180.0;
        rt.v_north = h.report.track_speed_mps * std::cos(hd);
        rt.v_east = h.report.track_speed_mps * std::sin(hd);
      }
      rt.address = h.report.address;
      rt.callsign = h.report.callsign;
    }
  }
  batch_reports_.clear();
  velmora_tools::send_sixteenth_without_beam(
      *driver_, batch_revs_, velmora_tools::SearchBatchCutter::cycle_counter(b),
      [&](const velmora_tools::BatchResult& result, std::size_t n) {
        counters_.sent += static_cast<long long>(n);
        if (result.mode == 1) on_cycle(end);
      });
}

void LiveTracker::on_cycle(double now) {
  ++counters_.search_cycles;
  velmora_tools::RowRoom& room = driver_->room();
  std::vector<SystemTrack> library;
  velmora_tools::read_cycle_rows(
      room,
      [&](int r, bool fresh) {
        const Track& e = room.row(r)[room.points(r) - 1];
        SystemTrack st;
        st.track_number = e.track_id;
        st.tod_s = time_of_day(e.time_s);
        st.north_m = e.x;
        st.east_m = e.y;
        st.height_m = e.height;
        st.v_north = e.vx;
        st.v_east = e.vy;
        st.first = fresh;
        st.coasting = e.updated == 0;
        int serial = -1;
        std::memcpy(&serial, e.passthrough, sizeof serial);
        if (serial >= 0) {
          const PlotInfo& p = plots_[static_cast<std::size_t>(serial) % plot_ring];
          // Compares the 31 bits the passthrough carried. If the slot has been reused, the record
          // goes out without these items.
          if ((p.serial & 0x7fffffff) == serial) {
            st.mode3a = p.mode3a;
            st.address = p.address;
            st.callsign = p.callsign;
            st.has_flight_level = p.has_flight_level;
            st.flight_level = p.flight_level;
          }
        }
        add_record(st);
        ++counters_.track_records;
        // Kept so that the end record can repeat the track's last position and identity.
        live_tracks_[st.track_number] = st;
        library.push_back(st);
      },
      [&](int id) {
        auto it = live_tracks_.find(id);
        SystemTrack st;
        if (it != live_tracks_.end()) {
          st = it->second;
          live_tracks_.erase(it);
        }
        st.track_number = id;
        st.tod_s = time_of_day(now);
        st.first = false;
        st.ended = true;
        add_record(st);
        ++counters_.end_records;
      });
  flush_records();
  if (cycle_) {
    std::vector<SystemTrack> radar;
    for (auto it = radar_tracks_.begin(); it != radar_tracks_.end();) {
      // A radar track number gets no end message here, so silence alone removes it.
      if (now - it->second.tod_s > radar_track_silence_s) {
        it = radar_tracks_.erase(it);
      } else {
        radar.push_back(it->second);
        ++it;
      }
    }
    cycle_(library, radar, time_of_day(now));
  }
}

void LiveTracker::end_all(double tod) {
  std::vector<int> ids;
  for (const auto& kv : live_tracks_) ids.push_back(kv.first);
  // Sorted so that the order of the end records does not depend on the container.
  std::sort(ids.begin(), ids.end());
  for (int id : ids) {
    SystemTrack st = live_tracks_[id];
    st.tod_s = tod;
    st.first = false;
    st.ended = true;
    add_record(st);
    ++counters_.end_records;
  }
  live_tracks_.clear();
  flush_records();
}

void LiveTracker::add_record(const SystemTrack& st) {
  records_.push_back(encode_cat062(st, o_.source));
  // Filled in step with records_, so the hook sees the tracks in the order they are sent.
  if (records_hook_) record_tracks_.push_back(st);
}

void LiveTracker::flush_records() {
  if (records_.empty()) return;
  if (records_hook_) {
    records_hook_(record_tracks_);
    record_tracks_.clear();
  }
  for (const std::string& d : cat062_datagrams(records_)) {
    send_(d);
    ++counters_.cat062_datagrams;
  }
  records_.clear();
}

void LiveTracker::finish() {
  // At the end of the feed fewer revisits than learn_revisits must do, or the backlog could not be
  // tracked.
  if (turn_period_ <= 0 && !learning_.empty() && revisits_.samples() > 0) {
    turn_period_ = revisits_.median();
  }
  if (turn_period_ > 0 && !learning_.empty()) {
    std::vector<Held> held;
    held.swap(learning_);
    for (const Held& h : held) hold(h.report, h.t);
  }
  release(true);
  if (cutter_) {
    cutter_->finish_turn([&](long long b, double end) { close_batch(b, end); });
    // A cutter exists only once a report has been released, so released_t_ is set here.
    end_all(time_of_day(released_t_));
  }
  // Without a cutter, the next report released opens a fresh processor, which is how take()
  // restarts on a new timeline. The turn period is kept.
  cutter_.reset();
  if (driver_) driver_->close();
  driver_.reset();
  turn_of_count_ = -1;
  turn_reports_ = 0;
}

}  // namespace velmora_live
