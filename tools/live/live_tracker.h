// The library as a real-time tracker on an ASTERIX feed: datagrams in (CAT048 target reports,
// CAT034 north markers), CAT062 system tracks out, every turn.
//
// The reports go to the library as the replay sends them (replay/session.h): the same
// selection of measured plots, the same elevations, library times and search batches
// (common/search_batches.h), so a feed that carries a recording gives the replay's rows. What a
// live feed adds:
//   - Order: reports are held in a reorder window of reorder_window_s of the feed's own time and
//     released in time order (ties in arrival order) once a report that much newer has come; a
//     report older than what has already been released is counted (late) and dropped.
//   - The turn period: the option's, else the interval of the radar's north markers, else the
//     median revisit interval of the aircraft, learnt from the first reports (held until then).
//   - A flood: at most VelmoraLimits::max_waiting_reports reports a turn reach the library (what
//     its intake holds a turn); the rest of the turn, and a reorder window fuller than that, are
//     dropped and counted.
//   - A new timeline (the sender restarted, the radar's clock jumped): restart_confirm reports in
//     a row that lie more than jump_s from the current timeline and agree with each other end
//     every track (their CAT062 ends go out), close the processor and start afresh on them.
//     Fewer are strays, counted and dropped.
//   - The end: finish() releases what is held, completes the turn, and sends the end of every
//     live track.
#ifndef VELMORA_TOOLS_LIVE_LIVE_TRACKER_H
#define VELMORA_TOOLS_LIVE_LIVE_TRACKER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/host_driver.h"
#include "common/search_batches.h"
#include "live/cat062.h"
#include "replay/asterix_decoder.h"
#include "replay/session.h"

namespace velmora_live {

struct LiveOptions {
  double turn_period_s = 0;  // 0: from north markers or revisits
  double reorder_window_s = 1.0;
  double jump_s = 60.0;
  int restart_confirm = 8;
  int learn_revisits = 40;  // revisit intervals that fix the turn period
  // The profile and elevations as the replay's (replay/replay.h): accuracy, antenna height.
  velmora_replay::ReplayOptions radar;
  Cat062Source source;
};

struct LiveCounters {
  long long datagrams = 0, bytes = 0;
  long long malformed_datagrams = 0, malformed_blocks = 0, other_category_blocks = 0;
  long long reports = 0;       // CAT048 records decoded
  long long not_plots = 0;     // without a measured position or time: not sent
  long long late_dropped = 0;  // older than the reorder window
  long long flood_dropped = 0;
  long long strays = 0;  // far from the timeline, and too few to start a new one
  long long timeline_restarts = 0;
  long long north_markers = 0;
  long long sent = 0;  // reports the library received
  long long search_cycles = 0;
  long long track_records = 0, end_records = 0, cat062_datagrams = 0;
};

// A track as the last cycle left it, for the page.
struct TrackState {
  SystemTrack track;
  bool radar = false;  // the radar's own track (I048/161, I048/200), not the library's
};

class LiveTracker {
 public:
  // send(datagram) gets every CAT062 datagram; cycle(tracks, radar_tracks, tod) runs after each
  // search cycle's output (the page).
  using Send = std::function<void(const std::string& datagram)>;
  using Cycle = std::function<void(const std::vector<SystemTrack>& library,
                                   const std::vector<SystemTrack>& radar,
                                   double tod_s)>;
  // records(tracks) gets what each batch of datagrams carries, record by record.
  using Records = std::function<void(const std::vector<SystemTrack>& tracks)>;
  LiveTracker(const LiveOptions& options, Send send, Cycle cycle = {}, Records records = {});
  ~LiveTracker();
  LiveTracker(const LiveTracker&) = delete;
  LiveTracker& operator=(const LiveTracker&) = delete;

  // One datagram as it came off the wire.
  void datagram(const std::uint8_t* data, std::size_t size);
  // Releases every held report, completes the turn and ends every live track.
  void finish();

  const LiveCounters& counters() const { return counters_; }
  double turn_period() const { return turn_period_; }

 private:
  struct Held {
    velmora_replay::AsterixReport report;
    double t = 0;
    long long order = 0;
  };
  struct Later {
    bool operator()(const Held& a, const Held& b) const {
      return a.t != b.t ? a.t > b.t : a.order > b.order;
    }
  };
  // What the CAT062 records need of a plot, kept by serial in a ring.
  struct PlotInfo {
    long long serial = -1;
    int mode3a = -1, address = -1;
    std::string callsign;
    bool has_flight_level = false;
    double flight_level = 0;
  };

  void take(const velmora_replay::AsterixReport& r);
  void hold(const velmora_replay::AsterixReport& r, double t);
  void release(bool all);
  void learn_turn(const velmora_replay::AsterixReport& r, double t);
  void start_timeline();
  void to_batch(Held h);
  void close_batch(long long b, double end);
  void on_cycle(double now);
  void end_all(double tod);
  void add_record(const SystemTrack& st);
  void flush_records();
  void open_processor();

  LiveOptions o_;
  Send send_;
  Cycle cycle_;
  Records records_hook_;
  LiveCounters counters_;
  VelmoraProfile profile_{};
  double turn_period_ = 0;
  velmora_tools::NorthMarkers north_;
  velmora_tools::RevisitPeriod revisits_;
  std::unique_ptr<velmora_tools::HostDriver> driver_;
  std::unique_ptr<velmora_tools::SearchBatchCutter> cutter_;
  std::priority_queue<Held, std::vector<Held>, Later> window_;
  std::vector<Held> learning_, candidates_;
  double previous_t_ = -1;  // the continuous time of the last report taken
  double newest_t_ = -1;    // the newest report held
  double released_t_ = -1;  // the newest report released
  long long order_ = 0;
  long long serial_ = 0;
  long long turn_reports_ = 0, turn_of_count_ = -1;
  std::vector<Held> batch_reports_;  // the open batch's reports, in time order
  std::vector<DataRev> batch_revs_;
  std::unique_ptr<velmora_replay::ElevationHold> elevation_;
  std::unordered_map<std::string, int> identities_;
  std::vector<PlotInfo> plots_;
  std::unordered_map<int, SystemTrack> live_tracks_;   // track id -> last record
  std::unordered_map<int, SystemTrack> radar_tracks_;  // radar track number -> last report
  std::vector<std::string> records_;
  std::vector<SystemTrack> record_tracks_;   // what records_ carry
  velmora_replay::DatagramContent content_;  // reused datagram after datagram
};

}  // namespace velmora_live

#endif  // VELMORA_TOOLS_LIVE_LIVE_TRACKER_H
