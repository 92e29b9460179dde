// Cutting a stream of radar reports into search batches, written once for every host that reads
// a radar's reports off a recording or a wire (the replay, the live tracker).
//
// A turn of the antenna is cut into batches_per_turn batches of equal time from the first
// report's time: batch b holds the reports with start + b p <= t < start + (b + 1) p, p one
// sixteenth of the turn, and batch b carries cycle counter b + 1, so the last batch of every turn
// asks for the search cycle. On a radar that turns at a steady rate a batch is a sector of the
// same width, 22.5 degrees, beginning at the first report's azimuth.
//
// The turn period comes from the radar: the interval between its north markers where the feed
// carries them, otherwise the median interval between successive reports of one aircraft (the
// reports' time of day).
#ifndef VELMORA_TOOLS_COMMON_SEARCH_BATCHES_H
#define VELMORA_TOOLS_COMMON_SEARCH_BATCHES_H

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "common/host_driver.h"

namespace velmora_tools {

// The cycle counter wraps before the int it travels in does.
constexpr long long cycle_counter_wrap = 2000000000;

// Successive reports of one aircraft further apart than this are not one turn apart. [s]
constexpr double turn_interval_max_s = 30.0;
constexpr double turn_interval_min_s = 0.5;

// Linear interpolation between order statistics (the convention of numpy's percentile); NaN for
// no values.
double percentile(std::vector<double> v, double q);

class SearchBatchCutter {
 public:
  SearchBatchCutter(double start_s, double turn_period_s)
      : start_s_(start_s), batch_s_(turn_period_s / batches_per_turn) {}

  double batch_period() const { return batch_s_; }
  // The end of batch b [s]: a report before it that no earlier batch took belongs to b.
  double end(long long b) const { return start_s_ + static_cast<double>(b + 1) * batch_s_; }
  static int cycle_counter(long long b) { return static_cast<int>((b + 1) % cycle_counter_wrap); }
  // The batch that takes the next report.
  long long current() const { return current_; }

  // Closes every batch that ends at or before a report at t (close(b, end(b)) for each, in
  // order), so that the report belongs to current(). Reports come in time order.
  template <typename Close>
  void advance_to(double t, Close close) {
    while (t >= end(current_)) {
      close(current_, end(current_));
      ++current_;
    }
  }

  // Closes the current batch and the rest of its turn, so that the last reports reach a search
  // cycle.
  template <typename Close>
  void finish_turn(Close close) {
    for (;;) {
      const long long b = current_++;
      close(b, end(b));
      if ((b + 1) % batches_per_turn == 0) return;
    }
  }

 private:
  double start_s_, batch_s_;
  long long current_ = 0;
};

// The antenna turn from the reports' times: the median interval between successive reports of
// one aircraft (keyed by the caller: an identity, a radar track number).
class RevisitPeriod {
 public:
  void add(long long key, double t);
  std::size_t samples() const { return steps_.size(); }
  // NaN until a step has been seen.
  double median() const { return percentile(steps_, 0.5); }

 private:
  std::unordered_map<long long, double> last_;
  std::vector<double> steps_;
};

// The antenna turn from the radar's north markers: the interval between the last two.
class NorthMarkers {
 public:
  void add(double t);
  // 0 until two markers a plausible turn apart have been seen.
  double period() const { return period_; }
  long long count() const { return count_; }

 private:
  double last_ = -1, period_ = 0;
  long long count_ = 0;
};

// One sixteenth through the driver as a search radar without a tracking beam sends it:
// after(result, count) runs after each batch (where a host reads a search cycle's rows and
// clears them), then Beam_Ctrl, whose grant rows are dropped. Returns the batches sent.
template <typename After>
int send_sixteenth_without_beam(HostDriver& driver,
                                const std::vector<DataRev>& reports,
                                int cycle_counter,
                                After after) {
  return driver.send_search_sixteenth(reports, cycle_counter,
                                      [&](const BatchResult& result, std::size_t, std::size_t n) {
                                        after(result, n);
                                        RowRoom& room = driver.room();
                                        const int before = room.row_count;
                                        driver.beam_ctrl();
                                        if (room.row_count > before)
                                          room.clear(before, room.row_count);
                                      });
}

// A search cycle's rows in the order a host records them: the rows of tracks that lived before
// the cycle (row(r, false)), then the deleted ids (deleted(id)), then the rows of the tracks the
// cycle started (row(r, true); a new track may take an id deleted in the same cycle). The rows
// are then cleared.
template <typename Row, typename Deleted>
void read_cycle_rows(RowRoom& room, Row row, Deleted deleted) {
  const int last = room.rows_in_room();
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      const int n = room.ids_in_room();
      for (int i = 0; i < n; ++i) deleted(room.deleted_id(i));
    }
    for (int r = 0; r < last; ++r) {
      const bool fresh = room.row(r)[0].point_count > 1;
      if (fresh == (pass == 1)) row(r, fresh);
    }
  }
  room.clear(0, last);
}

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_SEARCH_BATCHES_H
