/*
 * Sorts the plots into one flat array ordered by cell and indexes where each column of cells
 * begins, so that a query reads one contiguous run per column. build replaces all the state that
 * near reads, and must run again when the plot list changes, because the results are positions in
 * that list.
 */
#include "plots/plot_grid.h"

#include <algorithm>
#include <cmath>

#include "processor/conversions.h"

namespace velmora {
namespace {

// floor, not a bare cast: truncation towards zero would put -1 m and +1 m both in cell 0, making
// that cell twice as wide.
std::int32_t cell_of(double v) {
  return static_cast<std::int32_t>(std::floor(v / PlotGrid::cell_m));
}

bool inside(double v) { return std::fabs(v) <= PlotGrid::extent_m; }  // false for a NaN

}  // namespace

void PlotGrid::build(const QVector<PlotRecord>& plots, const MeasurementModel& measurement) {
  entries_.clear();
  apart_.clear();
  const std::size_t n = static_cast<std::size_t>(plots.size());
  x_.resize(n);
  y_.resize(n);
  filed_.resize(n);
  for (int j = 0; j < plots.size(); ++j) {
    const PlotRecord& plot = plots[j];
    const double r = measured_range(plot, measurement);
    double x, y;
    plot_position(plot, measurement, x, y);
    // Each comparison is false for a NaN, so a plot with a NaN range, azimuth or position goes to
    // apart_ and cell_of never sees it.
    const bool filed =
        r >= 0 && plot.azimuth >= 0 && plot.azimuth <= two_pi && inside(x) && inside(y);
    x_[static_cast<std::size_t>(j)] = x;
    y_[static_cast<std::size_t>(j)] = y;
    filed_[static_cast<std::size_t>(j)] = filed ? 1 : 0;
    if (filed) {
      entries_.push_back({cell_of(x), cell_of(y), j});
    } else {
      apart_.push_back(j);
    }
  }
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.cx != b.cx) return a.cx < b.cx;
    if (a.cy != b.cy) return a.cy < b.cy;
    return a.plot < b.plot;
  });
  // Where each column of cells starts in entries_: at most 2 extent_m / cell_m + 1 columns.
  column_starts_.clear();
  if (!entries_.empty()) {
    first_column_ = entries_.front().cx;
    const std::int32_t columns = entries_.back().cx - first_column_ + 1;
    column_starts_.assign(static_cast<std::size_t>(columns) + 1, 0);
    // Counts go one slot late so that the running sum turns them into starts: columns 4, 4, 6
    // count as {0, 2, 0, 1} and sum to {0, 2, 2, 3}, leaving column 5 the empty run 2 to 2.
    for (const Entry& e : entries_)
      ++column_starts_[static_cast<std::size_t>(e.cx - first_column_) + 1];
    for (std::size_t c = 1; c < column_starts_.size(); ++c)
      column_starts_[c] += column_starts_[c - 1];
  }
}

bool PlotGrid::near(double x, double y, double reach, std::vector<int>& out) const {
  // Negated as a whole so that a NaN reach is refused too; the widest reach accepted is 64 km.
  if (!(inside(x) && inside(y) && reach >= 0 && reach <= widest_cells * cell_m)) return false;
  // One metre more against the rounding of the corners themselves.
  const double r = reach + 1;
  const std::int32_t cy_lo = cell_of(y - r), cy_hi = cell_of(y + r);
  const std::int32_t columns = static_cast<std::int32_t>(column_starts_.size()) - 1;
  const std::int32_t c_lo = std::max(cell_of(x - r) - first_column_, 0);
  // With no plot filed, columns is -1 and c_hi at most -2, so the loop is skipped and only apart_
  // is returned.
  const std::int32_t c_hi = std::min(cell_of(x + r) - first_column_, columns - 1);
  for (std::int32_t c = c_lo; c <= c_hi; ++c) {
    const auto begin = entries_.begin() + column_starts_[static_cast<std::size_t>(c)];
    const auto end = entries_.begin() + column_starts_[static_cast<std::size_t>(c) + 1];
    // Valid only because build sorts by cy within a column.
    auto it = std::lower_bound(begin, end, cy_lo,
                               [](const Entry& e, std::int32_t cy) { return e.cy < cy; });
    // The cells cover a square around the circle; a plot in a corner beyond the reach would
    // only be tested and refused.
    for (; it != end && it->cy <= cy_hi; ++it) {
      const double dx = x_[static_cast<std::size_t>(it->plot)] - x;
      const double dy = y_[static_cast<std::size_t>(it->plot)] - y;
      if (dx * dx + dy * dy <= r * r) out.push_back(it->plot);
    }
  }
  out.insert(out.end(), apart_.begin(), apart_.end());
  return true;
}

}  // namespace velmora
