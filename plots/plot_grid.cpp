#include "plots/plot_grid.h"

#include <algorithm>
#include <cmath>

#include "estimation/ekf.h"
#include "processor/conversions.h"

namespace velmora {
namespace {

std::int32_t cell_of(double v) {
  return static_cast<std::int32_t>(std::floor(v / PlotGrid::cell_m));
}

bool inside(double v) { return std::fabs(v) <= PlotGrid::extent_m; }  // false for a NaN

}  // namespace

void PlotGrid::build(const QVector<PlotRecord>& plots, bool ground_range) {
  entries_.clear();
  apart_.clear();
  const std::size_t n = static_cast<std::size_t>(plots.size());
  x_.resize(n);
  y_.resize(n);
  filed_.resize(n);
  for (int j = 0; j < plots.size(); ++j) {
    const PlotRecord& plot = plots[j];
    const double r = ground_range ? ground_range_of(plot.range, plot.height) : plot.range;
    const double x = r * std::cos(plot.azimuth), y = r * std::sin(plot.azimuth);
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
}

bool PlotGrid::near(double x, double y, double reach, std::vector<int>& out) const {
  if (!(inside(x) && inside(y) && reach >= 0 && reach <= widest_cells * cell_m)) return false;
  // One metre more against the rounding of the corners themselves.
  const double r = reach + 1;
  const std::int32_t cx_lo = cell_of(x - r), cx_hi = cell_of(x + r);
  const std::int32_t cy_lo = cell_of(y - r), cy_hi = cell_of(y + r);
  for (std::int32_t cx = cx_lo; cx <= cx_hi; ++cx) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), cx, [&](const Entry& e, int c) {
      return e.cx < c || (e.cx == c && e.cy < cy_lo);
    });
    for (; it != entries_.end() && it->cx == cx && it->cy <= cy_hi; ++it) out.push_back(it->plot);
  }
  out.insert(out.end(), apart_.begin(), apart_.end());
  return true;
}

}  // namespace velmora
