#include "search/assignment.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace velmora {

void GreedyAssignment::solve(const QVector<AssociationPair>& candidates,
                             int track_count,
                             int plot_count,
                             CandidateGathering form,
                             std::vector<int>& chosen) {
  chosen.clear();
  if (form == CandidateGathering::fast &&
      solve_in_one_pass(candidates, track_count, plot_count, chosen)) {
    return;
  }
  solve_by_repeated_choice(candidates, chosen);
}

// The candidates by smallest statistic, the earlier on ties (a stable sort), each taken unless its
// track or its plot is already spent. That is the order in which repeatedly choosing the smallest
// remaining candidate and withdrawing those sharing its track or plot takes them, without a scan
// of the list per choice. A NaN statistic breaks the sort's ordering, so a list holding one is
// left to the repeated choice (returns false).
bool GreedyAssignment::solve_in_one_pass(const QVector<AssociationPair>& candidates,
                                         int track_count,
                                         int plot_count,
                                         std::vector<int>& chosen) {
  for (const AssociationPair& pair : candidates) {
    if (std::isnan(pair.min_statistic)) return false;
  }
  order_.resize(static_cast<std::size_t>(candidates.size()));
  for (int k = 0; k < candidates.size(); ++k) order_[static_cast<std::size_t>(k)] = k;
  std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
    return candidates[a].min_statistic < candidates[b].min_statistic;
  });
  track_spent_.assign(static_cast<std::size_t>(track_count), 0);
  plot_spent_.assign(static_cast<std::size_t>(plot_count), 0);
  for (const int k : order_) {
    const AssociationPair& pair = candidates[k];
    char& track_spent = track_spent_[static_cast<std::size_t>(pair.track_number - 1)];
    char& plot_spent = plot_spent_[static_cast<std::size_t>(pair.plot_number - 1)];
    if (track_spent != 0 || plot_spent != 0) continue;
    track_spent = plot_spent = 1;
    chosen.push_back(k);
  }
  return true;
}

void GreedyAssignment::solve_by_repeated_choice(const QVector<AssociationPair>& candidates,
                                                std::vector<int>& chosen) {
  remaining_.resize(static_cast<std::size_t>(candidates.size()));
  for (int k = 0; k < candidates.size(); ++k) remaining_[static_cast<std::size_t>(k)] = k;
  while (!remaining_.empty()) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < remaining_.size(); ++k) {
      if (candidates[remaining_[k]].min_statistic < candidates[remaining_[best]].min_statistic) {
        best = k;
      }
    }
    const AssociationPair& taken = candidates[remaining_[best]];
    chosen.push_back(remaining_[best]);
    // The track and the plot are spent: withdraw every other pair that shares either.
    remaining_.erase(std::remove_if(remaining_.begin(), remaining_.end(),
                                    [&](int k) {
                                      return candidates[k].track_number == taken.track_number ||
                                             candidates[k].plot_number == taken.plot_number;
                                    }),
                     remaining_.end());
  }
}

}  // namespace velmora
