/*
 * Estimates the antenna's turn period from report times or north markers. Both estimators keep the
 * previous time and accept an interval only inside plausible limits.
 */
#include "common/search_batches.h"

#include <algorithm>
#include <cmath>

namespace velmora_tools {

namespace {
// The antennas a host may drive: 0.16 s to a minute a turn.
constexpr double north_period_min_s = 0.16;
constexpr double north_period_max_s = 60.0;
}  // namespace

// Taken by value because it sorts. Steps 4, 4, 4.2, 4.2 at q 0.5 give position 1.5, so 4.1.
double percentile(std::vector<double> v, double q) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const std::size_t i = static_cast<std::size_t>(pos);
  if (i + 1 >= v.size()) return v.back();
  return v[i] + (pos - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

void RevisitPeriod::add(long long key, double t) {
  auto it = last_.find(key);
  if (it != last_.end()) {
    const double dt = t - it->second;
    if (dt > turn_interval_min_s && dt < turn_interval_max_s) steps_.push_back(dt);
    // Moves on even after a rejected step, so one long gap costs one sample only.
    it->second = t;
  } else {
    last_.emplace(key, t);
  }
}

void NorthMarkers::add(double t) {
  ++count_;
  if (last_ >= 0) {
    const double dt = t - last_;
    if (dt >= north_period_min_s && dt <= north_period_max_s) period_ = dt;
  }
  last_ = t;
}

}  // namespace velmora_tools
