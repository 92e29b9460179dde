#include "search/assignment.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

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

namespace {

// The integer cost of the non-assignment cost: statistics are solved in units of it / 2^40.
constexpr int cost_bits = 40;

// A pair's cost as the optimal assignment compares it (OptimalAssignment, in assignment.h):
// false when the pair is never worth taking.
bool pair_cost(const AssociationPair& pair,
               double non_assignment_cost,
               double scale,
               std::int64_t unassigned_track_cost,
               std::int64_t& cost) {
  double c = pair.min_statistic;
  if (std::isnan(c)) {
    for (int j = 0; j < pair.model_count; ++j) {
      const double g = pair.gate_statistic[j];
      if (!std::isnan(g) && (std::isnan(c) || g < c)) c = g;
    }
    if (std::isnan(c)) return false;
  }
  if (c < 0) c = 0;
  if (!(c < 2 * non_assignment_cost)) return false;  // +inf too
  cost = std::llround(c * scale);
  return cost < unassigned_track_cost;
}

}  // namespace

void OptimalAssignment::solve(const QVector<AssociationPair>& candidates,
                              int track_count,
                              int plot_count,
                              double non_assignment_cost,
                              std::vector<int>& chosen) {
  chosen.clear();
  // Leaving a track and a plot apart costs twice the non-assignment cost; every track pays it
  // unless it takes a plot, when it pays the pair's cost instead. (The plots' share is then the
  // same for every assignment and drops out.)
  const double scale = std::ldexp(1.0, cost_bits) / non_assignment_cost;
  unassigned_cost_ = std::int64_t{1} << (cost_bits + 1);
  const auto tracks = static_cast<std::size_t>(track_count);
  const auto cols = static_cast<std::size_t>(plot_count + track_count);

  // The usable candidates by track, in list order within each track.
  row_first_.assign(tracks + 1, 0);
  for (int k = 0; k < candidates.size(); ++k) {
    std::int64_t cost = 0;
    if (!pair_cost(candidates[k], non_assignment_cost, scale, unassigned_cost_, cost)) continue;
    ++row_first_[static_cast<std::size_t>(candidates[k].track_number)];
  }
  for (std::size_t t = 0; t < tracks; ++t) row_first_[t + 1] += row_first_[t];
  edge_count_ = row_first_[tracks];
  const auto edges = static_cast<std::size_t>(edge_count_) + tracks;
  edge_row_.resize(edges);
  edge_col_.resize(edges);
  edge_candidate_.resize(edges);
  edge_cost_.resize(edges);
  std::vector<int>& next = next_edge_;
  next.assign(row_first_.begin(), row_first_.end() - 1);
  for (int k = 0; k < candidates.size(); ++k) {
    std::int64_t cost = 0;
    if (!pair_cost(candidates[k], non_assignment_cost, scale, unassigned_cost_, cost)) continue;
    const int row = candidates[k].track_number - 1;
    const auto e = static_cast<std::size_t>(next[static_cast<std::size_t>(row)]++);
    edge_row_[e] = row;
    edge_col_[e] = candidates[k].plot_number - 1;
    edge_candidate_[e] = k;
    edge_cost_[e] = cost;
  }
  // Each track's own "unassigned" column, reached by its edge alone.
  for (std::size_t t = 0; t < tracks; ++t) {
    const std::size_t e = static_cast<std::size_t>(edge_count_) + t;
    edge_row_[e] = static_cast<int>(t);
    edge_col_[e] = plot_count + static_cast<int>(t);
    edge_candidate_[e] = -1;
    edge_cost_[e] = unassigned_cost_;
  }

  row_potential_.assign(tracks, 0);
  col_potential_.assign(cols, 0);
  row_edge_.assign(tracks, -1);
  col_edge_.assign(cols, -1);
  dist_.resize(cols);
  hops_.resize(cols);
  prev_edge_.resize(cols);
  reached_.assign(cols, 0);
  done_.assign(cols, 0);
  for (int t = 0; t < track_count; ++t) {
    if (row_first_[static_cast<std::size_t>(t) + 1] > row_first_[static_cast<std::size_t>(t)]) {
      augment_from(t);
    }
  }
  for (int t = 0; t < track_count; ++t) {
    const int e = row_edge_[static_cast<std::size_t>(t)];
    if (e >= 0 && edge_candidate_[static_cast<std::size_t>(e)] >= 0) {
      chosen.push_back(edge_candidate_[static_cast<std::size_t>(e)]);
    }
  }
  std::sort(chosen.begin(), chosen.end());
}

// Dijkstra over the reduced costs (cost - row potential - column potential, never negative),
// from track s to the nearest free column; among paths of equal cost the one of fewer edges,
// that is the one moving fewer tracks, then the lower column (the earlier plot, plots before the
// unassigned columns). Track s's own unassigned column is free, so a path always ends.
void OptimalAssignment::augment_from(int s) {
  reached_list_.clear();
  done_list_.clear();
  heap_.clear();
  relax_row(s, 0, 0);
  int end = -1;
  while (!heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const Entry nearest = heap_.back();
    heap_.pop_back();
    const auto col = static_cast<std::size_t>(nearest.col);
    if (done_[col] != 0 || nearest.dist != dist_[col] || nearest.hops != hops_[col]) continue;
    done_[col] = 1;
    done_list_.push_back(nearest.col);
    if (col_edge_[col] < 0) {
      end = nearest.col;
      break;
    }
    relax_row(edge_row_[static_cast<std::size_t>(col_edge_[col])], dist_[col], hops_[col] + 1);
  }
  // The potentials, so that every reduced cost stays non-negative and those of the pairs held
  // (the path's new ones included) are 0.
  const Cost nearest = dist_[static_cast<std::size_t>(end)];
  row_potential_[static_cast<std::size_t>(s)] += nearest;
  for (const int c : done_list_) {
    if (c == end) continue;
    const auto col = static_cast<std::size_t>(c);
    const Cost delta = nearest - dist_[col];
    col_potential_[col] -= delta;
    row_potential_[static_cast<std::size_t>(edge_row_[static_cast<std::size_t>(col_edge_[col])])] +=
        delta;
  }
  // Rematch along the path: each track on it takes the column it reached the next one by.
  for (int c = end;;) {
    const auto col = static_cast<std::size_t>(c);
    const int e = prev_edge_[col];
    const auto row = static_cast<std::size_t>(edge_row_[static_cast<std::size_t>(e)]);
    const int held = row_edge_[row];
    col_edge_[col] = e;
    row_edge_[row] = e;
    if (static_cast<int>(row) == s) break;
    c = edge_col_[static_cast<std::size_t>(held)];
  }
  for (const int c : reached_list_) {
    reached_[static_cast<std::size_t>(c)] = 0;
    done_[static_cast<std::size_t>(c)] = 0;
  }
}

bool OptimalAssignment::later(const Entry& a, const Entry& b) {
  if (a.dist != b.dist) return a.dist > b.dist;
  if (a.hops != b.hops) return a.hops > b.hops;
  return a.col > b.col;
}

void OptimalAssignment::relax_row(int row, Cost dist, int hops) {
  const auto r = static_cast<std::size_t>(row);
  auto relax = [&](int e) {
    const auto edge = static_cast<std::size_t>(e);
    const auto col = static_cast<std::size_t>(edge_col_[edge]);
    if (done_[col] != 0) return;
    const Cost d = dist + edge_cost_[edge] - row_potential_[r] - col_potential_[col];
    const int h = hops + 1;
    if (reached_[col] != 0 && !(d < dist_[col] || (d == dist_[col] && h < hops_[col]))) return;
    if (reached_[col] == 0) {
      reached_[col] = 1;
      reached_list_.push_back(static_cast<int>(col));
    }
    dist_[col] = d;
    hops_[col] = h;
    prev_edge_[col] = e;
    heap_.push_back({d, h, static_cast<int>(col)});
    std::push_heap(heap_.begin(), heap_.end(), later);
  };
  for (int e = row_first_[r]; e < row_first_[r + 1]; ++e) relax(e);
  relax(edge_count_ + row);
}

void Assignment::solve(const QVector<AssociationPair>& candidates,
                       int track_count,
                       int plot_count,
                       bool optimal,
                       double non_assignment_cost,
                       CandidateGathering form,
                       std::vector<int>& chosen) {
  if (optimal) {
    optimal_.solve(candidates, track_count, plot_count, non_assignment_cost, chosen);
  } else {
    greedy_.solve(candidates, track_count, plot_count, form, chosen);
  }
}

}  // namespace velmora
