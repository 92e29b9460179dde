// The host side of the calling order of velmora.h, written once for every program of this
// repository that plays a radar host (the simulator, the replay, the long-run programs, the
// Python module's scenario runs): open the processor with a profile and parameters, send search
// batches and dwells, read the rows and deleted ids, ask Beam_Ctrl, close.
//
// Header-only, on the public headers alone: a program links either libvelmora.so or the
// library's static components and gets the same calls.
#ifndef VELMORA_TOOLS_COMMON_HOST_DRIVER_H
#define VELMORA_TOOLS_COMMON_HOST_DRIVER_H

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "velmora.h"
#include "velmora_profile.h"

namespace velmora_tools {

// A search turn is cut into this many batches; the last asks for the search cycle.
constexpr int batches_per_turn = 16;

// The room a host provides to one call: every row and deleted id the contract lets it write.
// Starts zeroed, so that fields a writer leaves alone hold zero, not another call's values.
class RowRoom {
 public:
  using Row = Track[VelmoraLimits::row_elements];

  RowRoom() : rows_(new Row[VelmoraLimits::max_rows]), deleted_(VelmoraLimits::max_deleted_ids) {
    std::memset(rows_.get(), 0, sizeof(Row) * VelmoraLimits::max_rows);
  }

  Row* rows() { return rows_.get(); }
  const Row& row(int r) const { return rows_[r]; }
  int* deleted() { return deleted_.data(); }
  int deleted_id(int k) const { return deleted_[static_cast<std::size_t>(k)]; }

  // The counts as the library left them; the host keeps them from call to call, as velmora.h's
  // calling order does (Beam_Ctrl appends after the last call's rows).
  int row_count = 0;
  int deleted_count = 0;

  // The rows and ids a host reads, within the room whatever the counts say.
  int rows_in_room() const { return std::clamp(row_count, 0, int{VelmoraLimits::max_rows}); }
  int ids_in_room() const {
    return std::clamp(deleted_count, 0, int{VelmoraLimits::max_deleted_ids});
  }

  // Elements of row r: point_count of its first element (above 1 only in a new track's row),
  // within 1..row_elements.
  int points(int r) const {
    return std::clamp(rows_[r][0].point_count, 1, int{VelmoraLimits::row_elements});
  }

  // Zeroes rows [first, last) after the host has read them.
  void clear(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, int{VelmoraLimits::max_rows});
    if (last > first) {
      std::memset(rows_[first], 0, sizeof(Row) * static_cast<std::size_t>(last - first));
    }
  }

 private:
  std::unique_ptr<Row[]> rows_;
  std::vector<int> deleted_;
};

// The library refused the tracking profile: `field` is velmora_set_profile's answer.
class ProfileRefused : public std::runtime_error {
 public:
  explicit ProfileRefused(int field_number)
      : std::runtime_error("the library refuses the tracking profile: field " +
                           std::to_string(field_number)),
        field(field_number) {}
  int field;
};

// What one batch did: the mode data_preprocess answered and the wall time of its two calls.
struct BatchResult {
  int mode = 0;
  double preprocess_s = 0;  // data_preprocess [s]
  double process_s = 0;     // track_process [s]
  double seconds() const { return preprocess_s + process_s; }
};

// One processor from GetB to Destroy. The profile (when given) is set before GetB and the
// process's previous one comes back at close(), so that a caller's own profile survives a run.
// Throws ProfileRefused for a profile the library refuses, opening nothing.
class HostDriver {
 public:
  HostDriver(const VelmoraProfile* profile, const RadarPara& params) {
    if (profile != nullptr) {
      velmora_get_profile(&saved_profile_);
      const int refused = velmora_set_profile(profile);
      if (refused != 0) throw ProfileRefused(refused);
      restore_profile_ = true;
    }
    lib_ = Data_Process_Factory::GetB();
    lib_->track_process_parameters_initial(params);
  }
  ~HostDriver() { close(); }
  HostDriver(const HostDriver&) = delete;
  HostDriver& operator=(const HostDriver&) = delete;

  // Destroys the processor and gives the process its previous profile back; idempotent.
  void close() {
    if (lib_ != nullptr) {
      Data_Process_Factory::Destroy();
      lib_ = nullptr;
    }
    if (restore_profile_) {
      velmora_set_profile(&saved_profile_);
      restore_profile_ = false;
    }
  }

  Velmora& library() { return *lib_; }
  RowRoom& room() { return room_; }
  const RowRoom& room() const { return room_; }

  // One batch: the header fields go on its first record (a zeroed header record is added to an
  // empty batch), then data_preprocess and track_process with the mode it answered. Throws
  // Interrupted, before the batch, once SIGINT or SIGTERM has been caught.
  BatchResult send(std::vector<DataRev>& batch, int report_type, int cycle_counter, int beam_id) {
    throw_if_interrupted();
    const int count = static_cast<int>(batch.size());
    if (batch.empty()) {
      DataRev header;
      std::memset(&header, 0, sizeof header);
      batch.push_back(header);
    }
    batch[0].report_type = report_type;
    batch[0].cycle_counter = cycle_counter;
    batch[0].report_count = count;
    batch[0].beam_track_id = beam_id;
    using Clock = std::chrono::steady_clock;
    BatchResult result;
    const Clock::time_point start = Clock::now();
    result.mode = lib_->data_preprocess(batch.data());
    const Clock::time_point filed = Clock::now();
    lib_->track_process(room_.rows(), &room_.row_count, room_.deleted(), &room_.deleted_count,
                        result.mode);
    result.preprocess_s = std::chrono::duration<double>(filed - start).count();
    result.process_s = std::chrono::duration<double>(Clock::now() - filed).count();
    return result;
  }

  // A tracking-beam dwell's reports as one batch (a dwell's batch has no report limit).
  BatchResult send_dwell(std::vector<DataRev>& reports, int beam_track_id) {
    return send(reports, 1, 0, beam_track_id);
  }

  // One sixteenth of a search turn. A batch holds at most max_search_reports (the library reads
  // no more of a search batch): a fuller sixteenth goes as several batches, of which only the
  // last carries `cycle_counter`; an earlier one takes a counter that cannot ask for the cycle.
  // after(result, first, count) runs after each batch, with the reports it carried. Returns the
  // number of batches sent (one, an empty one, for an empty sixteenth).
  template <typename After>
  int send_search_sixteenth(const std::vector<DataRev>& reports, int cycle_counter, After after) {
    const int not_the_cycle =
        cycle_counter % batches_per_turn == 0 ? cycle_counter - 1 : cycle_counter;
    std::size_t first = 0;
    int batches = 0;
    do {
      const std::size_t n =
          std::min<std::size_t>(reports.size() - first, VelmoraLimits::max_search_reports);
      const bool last = first + n == reports.size();
      batch_.assign(reports.begin() + static_cast<std::ptrdiff_t>(first),
                    reports.begin() + static_cast<std::ptrdiff_t>(first + n));
      const BatchResult result = send(batch_, 0, last ? cycle_counter : not_the_cycle, 0);
      ++batches;
      after(result, first, n);
      first += n;
    } while (first < reports.size());
    return batches;
  }

  // Beam_Ctrl with the room's rows: a grant row goes after the last call's rows, as
  // rows [before, room().row_count).
  TrackingBeam beam_ctrl() {
    TrackingBeam beam;
    std::memset(&beam, 0, sizeof beam);
    lib_->Beam_Ctrl(&beam, room_.rows(), &room_.row_count);
    return beam;
  }

 private:
  Velmora* lib_ = nullptr;
  RowRoom room_;
  std::vector<DataRev> batch_;
  VelmoraProfile saved_profile_{};
  bool restore_profile_ = false;
};

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_HOST_DRIVER_H
