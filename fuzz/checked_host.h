// A host for the fuzz targets that checks, after every call, what a real host relies on:
//   - counts within the room velmora.h promises: a search cycle writes one row per live track
//     and one per new track, a beam dwell at most the served track's row, Beam_Ctrl at most one
//     grant row, and a merge or a refused batch touches neither count;
//   - every written track_id in 1..500, point_count 1 (10 at most and at least 3 in a new
//     track's row, every element agreeing), ids unique among the live tracks;
//   - deleted ids unique, in 1..500, each a track that was alive;
//   - the fixed results of every slot;
//   - while the session has had only finite, plausible input (the target says so), every
//     estimated field of every row finite (position, height, velocity, range, azimuth, speed,
//     course) and a beam pointed at a finite place.
// The host knows which tracks are alive only from what the library wrote, exactly as a real
// host does. A violation prints what failed and aborts, which libFuzzer reports as a crash.
#ifndef VELMORA_FUZZ_CHECKED_HOST_H
#define VELMORA_FUZZ_CHECKED_HOST_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velmora.h"

namespace velmora_fuzz {

constexpr int max_tracks = VelmoraLimits::max_tracks;
constexpr int max_track_id = VelmoraLimits::max_tracks;  // ids run from 1 to max_tracks
constexpr int max_row_points = VelmoraLimits::row_elements;
constexpr int min_new_track_points = 3;
// Room the header asks for: every live track, the tracks a search cycle can start, one grant.
constexpr int host_capacity = VelmoraLimits::max_rows;

// The values shown are doubles, so that a NaN or a huge value is printed as it is.
// Whether every field of a row element that the library estimates (position, height, velocity,
// the reported range and azimuth, speed, course) is finite.
inline bool estimated_fields_finite(const Track& e) {
  for (float v : {e.x, e.y, e.height, e.vx, e.vy, e.range, e.azimuth, e.speed, e.course}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

[[noreturn]] inline void fail(const char* what, double a = 0, double b = 0) {
  std::fprintf(stderr, "host check failed: %s (%.9g, %.9g)\n", what, a, b);
  std::abort();
}

inline void require(bool ok, const char* what, double a = 0, double b = 0) {
  if (!ok) fail(what, a, b);
}

class CheckedHost {
 public:
  CheckedHost() : storage_(host_capacity * max_row_points), deleted_(host_capacity) {
    lib = Data_Process_Factory::GetB();
  }
  ~CheckedHost() { Data_Process_Factory::Destroy(); }
  CheckedHost(const CheckedHost&) = delete;
  CheckedHost& operator=(const CheckedHost&) = delete;

  // Cleared by the target once it has fed something non-finite or implausible.
  bool plausible = true;

  Velmora* lib = nullptr;
  int rowCount = 0;
  int deletedCount = 0;

  Track (*rows())[max_row_points] {
    return reinterpret_cast<Track(*)[max_row_points]>(storage_.data());
  }
  const Track& element(int row, int k) const {
    return storage_[static_cast<std::size_t>(row) * max_row_points + static_cast<std::size_t>(k)];
  }
  const std::vector<int>& live_ids() const { return liveList_; }

  void initial(const RadarPara& p) {
    require(lib->track_process_parameters_initial(p) == 0, "parameters_initial result");
  }
  void modify(const RadarPara& p) {
    require(lib->track_process_parameters_modify(p) == 0, "parameters_modify result");
  }
  void track_delete(int count, int* ids) {
    require(lib->track_delete(count, ids) == 0, "track_delete result");
  }
  void tracking_start(int id) { require(lib->tracking_start(id) == 0, "tracking_start result"); }

  // Destroy and a fresh processor: no track survives.
  void restart() {
    Data_Process_Factory::Destroy();
    lib = Data_Process_Factory::GetB();
    clear_live();
    lastBeamId_ = 0;
  }

  // Files a batch of batch.size() reports (at least the header) and returns the mode.
  int preprocess(std::vector<DataRev>& batch, int type, int count, int beam_id, int cycle) {
    if (batch.empty()) batch.resize(1);
    batch[0].report_type = type;
    batch[0].report_count = count;
    batch[0].beam_track_id = beam_id;
    batch[0].cycle_counter = cycle;
    const int mode = lib->data_preprocess(batch.data());
    int expected = 0;
    if (type == 0) expected = cycle % 16 == 0 ? 1 : 2;
    if (type == 1) expected = 3;
    require(mode == expected, "data_preprocess result", mode, expected);
    if (type == 0 || type == 1) lastBeamId_ = beam_id;
    return mode;
  }

  // A batch whose header counts exactly the reports given.
  int send(std::vector<DataRev>& batch, int type, int beam_id, int cycle) {
    const int count = static_cast<int>(batch.size());
    const int mode = preprocess(batch, type, count, beam_id, cycle);
    process(mode);
    return mode;
  }

  void process(int mode) {
    // Stale values: a call that must not touch the counts leaves them so.
    const int staleRows = rowCount, staleDeleted = deletedCount;
    require(lib->track_process(rows(), &rowCount, deleted_.data(), &deletedCount, mode) == 1,
            "track_process result");
    if (mode == 1) {
      check_search_cycle();
    } else if (mode == 3) {
      check_beam_cycle();
    } else {
      require(rowCount == staleRows && deletedCount == staleDeleted,
              "counts changed by a mode that writes nothing", mode);
    }
    rowsAfterProcess_ = rowCount;
  }

  TrackingBeam beam_ctrl() {
    TrackingBeam beam;
    std::memset(&beam, 0xA5, sizeof beam);  // valid must be written, 0 or 1
    const int before = rowCount;
    lib->Beam_Ctrl(&beam, rows(), &rowCount);
    require(rowCount == before || rowCount == before + 1, "Beam_Ctrl rows", before, rowCount);
    // One grant between two track_process calls at most: the beam is freed only when its track
    // is pruned, which takes a mode 1 or 3.
    require(rowCount <= rowsAfterProcess_ + 1, "two grant rows", rowsAfterProcess_, rowCount);
    require(rowCount <= host_capacity, "rows beyond the room", rowCount);
    if (rowCount == before + 1) {
      const Track& g = element(before, 0);
      require(is_live(g.track_id), "grant row for no live track", g.track_id);
      require(g.point_count == 1 && g.beam_tracked == 1 && g.spare_flag == 0, "grant row fields",
              g.point_count, g.beam_tracked);
    }
    require(beam.valid == 0 || beam.valid == 1, "TrackingBeam.valid", beam.valid);
    if (beam.valid == 1) {
      require(beam.beam_mode == 1, "beam_mode", beam.beam_mode);
      require(is_live(beam.track_id), "beam for no live track", beam.track_id);
      // The antenna's limits hold whatever the input: a host may drive the elevation servo
      // with the value as it is.
      require(beam.elevation >= 0 && beam.elevation <= 40, "beam elevation outside 0..40",
              beam.elevation);
      if (plausible) {
        require(std::isfinite(beam.range) && std::isfinite(beam.azimuth),
                "non-finite beam from plausible input", beam.track_id);
        require(beam.azimuth >= 0 && beam.azimuth < 360, "beam azimuth outside 0..360",
                beam.azimuth);
      }
    }
    return beam;
  }

 private:
  bool is_live(int id) const { return id >= 1 && id <= max_track_id && live_[id]; }

  void clear_live() {
    for (bool& b : live_) b = false;
    liveList_.clear();
  }

  void check_finite(const Track& e) const {
    if (!plausible) return;
    require(estimated_fields_finite(e), "non-finite estimated field from plausible input",
            e.track_id, e.point_count);
  }

  // Deleted ids: unique, in 1..500, each alive before the call; they leave the live set.
  void take_deletions() {
    require(deletedCount >= 0 && deletedCount <= static_cast<int>(liveList_.size()),
            "deleted count", deletedCount, static_cast<double>(liveList_.size()));
    bool seen[max_track_id + 1] = {};
    for (int k = 0; k < deletedCount; ++k) {
      const int id = deleted_[static_cast<std::size_t>(k)];
      require(id >= 1 && id <= max_track_id, "deleted id outside 1..500", id);
      require(!seen[id], "deleted id twice", id);
      require(live_[id], "deleted id of no live track", id);
      seen[id] = true;
    }
    for (int k = 0; k < deletedCount; ++k) live_[deleted_[static_cast<std::size_t>(k)]] = false;
  }

  void rebuild_live_list() {
    liveList_.clear();
    for (int id = 1; id <= max_track_id; ++id) {
      if (live_[id]) liveList_.push_back(id);
    }
    require(static_cast<int>(liveList_.size()) <= max_tracks, "more than 500 tracks",
            static_cast<double>(liveList_.size()));
  }

  // Mode 1: one row per live track (point_count 1), then one row per new track.
  void check_search_cycle() {
    const int live = static_cast<int>(liveList_.size());
    require(rowCount >= live && rowCount <= host_capacity - 1, "search-cycle row count", rowCount,
            live);
    bool seen[max_track_id + 1] = {};
    for (int r = 0; r < live; ++r) {
      const Track& e = element(r, 0);
      require(e.track_id >= 1 && e.track_id <= max_track_id, "track_id outside 1..500", e.track_id);
      require(live_[e.track_id], "search row for no live track", e.track_id);
      require(!seen[e.track_id], "two search rows for one track", e.track_id);
      seen[e.track_id] = true;
      require(e.point_count == 1, "search row point_count", e.point_count);
      require(e.beam_cycle_row == 0, "search row beam_cycle_row", e.beam_cycle_row);
      check_finite(e);
    }
    take_deletions();
    for (int r = live; r < rowCount; ++r) {
      const Track& first = element(r, 0);
      const int id = first.track_id, n = first.point_count;
      require(id >= 1 && id <= max_track_id, "new track_id outside 1..500", id);
      require(!live_[id], "new track with a live id", id);
      require(n >= min_new_track_points && n <= max_row_points, "new row point_count", n);
      for (int k = 0; k < n; ++k) {
        const Track& e = element(r, k);
        require(e.track_id == id && e.point_count == n, "new row elements disagree", id, k);
        require(e.updated == 1 && e.beam_tracked == 0 && e.beam_cycle_row == 0, "new row flags", id,
                k);
        check_finite(e);
      }
      live_[id] = true;
    }
    rebuild_live_list();
  }

  // Mode 3: at most the served track's row, then the beam pruning's deletions.
  void check_beam_cycle() {
    require(rowCount == 0 || rowCount == 1, "beam-cycle row count", rowCount);
    if (rowCount == 1) {
      const Track& e = element(0, 0);
      require(e.track_id == lastBeamId_, "beam row for another track", e.track_id, lastBeamId_);
      require(is_live(e.track_id), "beam row for no live track", e.track_id);
      require(e.point_count == 1 && e.beam_cycle_row == 1, "beam row fields", e.point_count,
              e.beam_cycle_row);
      check_finite(e);
    } else {
      require(!is_live(lastBeamId_), "no beam row for a live served track", lastBeamId_);
    }
    take_deletions();
    rebuild_live_list();
  }

  std::vector<Track> storage_;
  std::vector<int> deleted_;
  bool live_[max_track_id + 1] = {};
  std::vector<int> liveList_;
  int lastBeamId_ = 0;
  int rowsAfterProcess_ = 0;
};

}  // namespace velmora_fuzz

#endif  // VELMORA_FUZZ_CHECKED_HOST_H
