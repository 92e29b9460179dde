// PairGathering: the (plot, chain) pairs a growth stage must test, found with a PlotGrid.
//
// A stage files its plots once (file), then for each of its tips (anything with a position x, y
// and a time time_ms) lists the plots within the tip's reach for every step the plots' times allow
// (gather), and visits the listed pairs plot by plot, tip by tip within a plot (for_each_pair): the
// order of the all-pairs loop, so the fast form makes the same decisions in the same order. A tip
// of no usable reach is met by every plot without a list.
#ifndef VELMORA_PLOTS_PAIR_GATHERING_H
#define VELMORA_PLOTS_PAIR_GATHERING_H

#include <QVector>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plots/plot_grid.h"
#include "processor/host_clock.h"
#include "processor/plot_record.h"
#include "processor/stage_settings.h"

namespace velmora {

class PairGathering {
 public:
  // Files the plots by position (plot_position) and the span of their times.
  void file(const QVector<PlotRecord>& plots, const MeasurementModel& measurement);

  // The position of filed plot j; false for a plot the grid keeps apart.
  bool position(int j, double& x, double& y) const { return grid_.position(j, x, y); }

  // Lists the pairs to test on the filed plots: for each tip with a usable reach the plots within
  // it (reach(tip, T) is a tip's reach [m] for every step of at most T seconds either way), the
  // tips of no usable reach met by every plot. Returns false, with nothing listed, where more than
  // max_pairs pairs are in reach: listing them would save nothing and cost memory with every pair.
  template <typename Tip, typename Reach>
  bool gather(int plot_count,
              const QVector<Tip>& tips,
              std::int64_t clock_period_ms,
              std::size_t max_pairs,
              Reach reach);

  // Calls visit(plot, tip) for every listed pair, plot by plot and tip by tip within a plot, as
  // the all-pairs loop meets them.
  template <typename Visit>
  void for_each_pair(int plot_count, Visit visit) const;

 private:
  // near_ as the grid finds it for one tip; false where every plot must meet the tip.
  template <typename Tip, typename Reach>
  bool near_tip(const Tip& tip, std::int64_t clock_period_ms, Reach reach);

  // Working memory kept between cycles: it grows with the plots of a cycle and the pairs near each
  // other, up to the most pairs a gathering lists.
  PlotGrid grid_;
  std::int32_t first_plot_ms_ = 0, last_plot_ms_ = 0;  // the filed plots' earliest and latest
  std::vector<int> near_;                              // one tip's plots to test
  std::vector<int> found_;                             // the plots found, tip by tip
  std::vector<std::size_t> tip_ends_;                  // by tip: where its plots end in found_
  std::vector<int> pair_tips_;                         // the listed pairs' tips, by plot
  std::vector<int> plot_starts_;                       // by plot: where its pairs end
  std::vector<int> every_tips_;                        // the tips every plot meets
};

template <typename Tip, typename Reach>
bool PairGathering::near_tip(const Tip& tip, std::int64_t clock_period_ms, Reach reach) {
  near_.clear();
  std::int64_t first, last;  // [ms]
  if (!window_steps_ms(first_plot_ms_, last_plot_ms_, tip.time_ms, clock_period_ms, first, last)) {
    return false;
  }
  // Every plot's step lies between first and last, so its size is at most the larger end's.
  const std::int64_t longest = std::max(first < 0 ? -first : first, last < 0 ? -last : last);
  return grid_.near(tip.x, tip.y, reach(tip, static_cast<double>(longest) / 1000.0), near_);
}

template <typename Tip, typename Reach>
bool PairGathering::gather(int plot_count,
                           const QVector<Tip>& tips,
                           std::int64_t clock_period_ms,
                           std::size_t max_pairs,
                           Reach reach) {
  const std::size_t n = static_cast<std::size_t>(plot_count);
  every_tips_.clear();
  // The plots each tip finds, one list after another (tip_ends_[t] ends tip t's), counted by plot
  // in plot_starts_[j + 1]. Over the bound the list is given back: in a patch so dense that every
  // pair is tested anyway it would only hold memory.
  plot_starts_.assign(n + 1, 0);
  found_.clear();
  tip_ends_.resize(static_cast<std::size_t>(tips.size()));
  for (int t = 0; t < tips.size(); ++t) {
    if (!near_tip(tips.at(t), clock_period_ms, reach)) {
      every_tips_.push_back(t);  // met by every plot without a list
    } else if (found_.size() + near_.size() > max_pairs) {
      std::vector<int>().swap(found_);
      return false;
    } else {
      for (const int j : near_) ++plot_starts_[static_cast<std::size_t>(j) + 1];
      found_.insert(found_.end(), near_.begin(), near_.end());
    }
    tip_ends_[static_cast<std::size_t>(t)] = found_.size();
  }
  for (std::size_t j = 0; j < n; ++j) plot_starts_[j + 1] += plot_starts_[j];
  // A stable counting sort by plot: the tips come in order, so within a plot they stay in order.
  pair_tips_.resize(found_.size());
  std::vector<int>& cursor = plot_starts_;  // plot j's next slot; ends as its pairs' end
  std::size_t k = 0;
  for (int t = 0; t < tips.size(); ++t) {
    for (const std::size_t end = tip_ends_[static_cast<std::size_t>(t)]; k < end; ++k) {
      const std::size_t j = static_cast<std::size_t>(found_[k]);
      pair_tips_[static_cast<std::size_t>(cursor[j]++)] = t;
    }
  }
  return true;  // plot_starts_[j] now ends plot j's pairs
}

template <typename Visit>
void PairGathering::for_each_pair(int plot_count, Visit visit) const {
  std::size_t k = 0;
  for (int p = 0; p < plot_count; ++p) {
    // The plot's listed tips and those met by every plot, merged in tip order (the two sets are
    // disjoint).
    const std::size_t end = static_cast<std::size_t>(plot_starts_[static_cast<std::size_t>(p)]);
    auto every = every_tips_.begin();
    while (k < end || every != every_tips_.end()) {
      if (every == every_tips_.end() || (k < end && pair_tips_[k] < *every)) {
        visit(p, pair_tips_[k++]);
      } else {
        visit(p, *every++);
      }
    }
  }
}

}  // namespace velmora

#endif  // VELMORA_PLOTS_PAIR_GATHERING_H
