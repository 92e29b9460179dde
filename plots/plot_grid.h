// PlotGrid: a cycle's plots by horizontal position, so that a track or a candidate chain is tested
// only against the plots that lie near it.
//
// Each plot is filed under the square cell of its horizontal position (plot_position: the range
// the gate measures, ground or slant, at the plot's azimuth), the position the direct form uses. A
// query returns every plot whose cell lies within a reach of a point, so it returns a superset of
// the plots within that reach; the exact tests then decide. Plots whose position is not finite,
// lies beyond extent_m or has a negative range or an azimuth outside [0, 2 pi] are kept apart and
// returned by every query: no geometric argument is made about them.
#ifndef VELMORA_PLOTS_PLOT_GRID_H
#define VELMORA_PLOTS_PLOT_GRID_H

#include <QVector>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "processor/plot_record.h"
#include "processor/stage_settings.h"

namespace velmora {

// How a stage finds the (plot, track or chain) pairs it tests; both forms give the same pairs, in
// the same order. fast tests each track or chain only against the plots a PlotGrid finds near it;
// direct tests every pair, the reference the fast form is checked and timed against.
enum class CandidateGathering { fast, direct };

class PlotGrid {
 public:
  static constexpr double cell_m = 2000;
  // Positions beyond 10 000 km are far outside any radar's cover; there a horizontal distance
  // from the law of cosines could lose metres to rounding, so no reach is trusted.
  static constexpr double extent_m = 1e7;
  // A query wider than this many cells to a side is answered with "all plots".
  static constexpr int widest_cells = 32;

  // Files the plots (their positions in the list, from 0). The memory is kept between cycles.
  void build(const QVector<PlotRecord>& plots, const MeasurementModel& measurement);

  // Appends to out, unordered, the positions of every plot within reach [m] of (x, y) and of
  // every plot kept apart, and returns true; returns false (appending nothing) when (x, y) or
  // reach gives no usable query, in which case every plot must be tested.
  bool near(double x, double y, double reach, std::vector<int>& out) const;

  // The horizontal position of plot j as filed; false for a plot kept apart.
  bool position(int j, double& x, double& y) const {
    x = x_[static_cast<std::size_t>(j)];
    y = y_[static_cast<std::size_t>(j)];
    return filed_[static_cast<std::size_t>(j)] != 0;
  }

 private:
  struct Entry {
    std::int32_t cx, cy, plot;
  };
  std::vector<Entry> entries_;  // by cx, then cy, then plot
  std::int32_t first_column_ = 0;
  std::vector<std::ptrdiff_t> column_starts_;  // column cx's entries from [cx - first_column_]
  std::vector<int> apart_;
  std::vector<double> x_, y_;  // by plot
  std::vector<char> filed_;    // by plot: 1 in the grid, 0 kept apart
};

}  // namespace velmora

#endif  // VELMORA_PLOTS_PLOT_GRID_H
