// The search cycle's assignment of gated plots to tracks, behind one call: the greedy rule or an
// optimal one, as the settings choose. Each solver sees only the candidate list (every gated
// (track, plot) pair with its statistics) and answers with the pairs it takes; every track takes
// at most one plot and every plot goes to at most one track.
#ifndef VELMORA_SEARCH_ASSIGNMENT_H
#define VELMORA_SEARCH_ASSIGNMENT_H

#include <QVector>
#include <cstdint>
#include <vector>

#include "plots/plot_grid.h"
#include "tracks/association_pair.h"

namespace velmora {

// GreedyAssignment: the candidate of smallest statistic first, the earliest in the list on ties
// (so the first track in the list, then the first plot); its track and plot are then spent, and
// every other candidate that shares either is withdrawn.
class GreedyAssignment {
 public:
  // Fills chosen with the positions in candidates of the pairs taken, in the order taken.
  // track_count and plot_count bound the candidates' 1-based numbers. fast sorts the list once;
  // direct chooses the smallest remaining candidate pass by pass, the reference form. A list
  // holding a NaN statistic orders nothing, and fast then falls back to the repeated choice.
  void solve(const QVector<AssociationPair>& candidates,
             int track_count,
             int plot_count,
             CandidateGathering form,
             std::vector<int>& chosen);

 private:
  bool solve_in_one_pass(const QVector<AssociationPair>& candidates,
                         int track_count,
                         int plot_count,
                         std::vector<int>& chosen);
  void solve_by_repeated_choice(const QVector<AssociationPair>& candidates,
                                std::vector<int>& chosen);

  // Working memory kept between cycles: it grows with the candidates, never per pair.
  std::vector<int> order_;  // the candidates in the order the one pass takes them
  std::vector<char> track_spent_, plot_spent_;
  std::vector<int> remaining_;  // the repeated choice's candidates not yet withdrawn
};

// OptimalAssignment: the pairs of least total cost, where a pair taken costs its statistic and a
// track or a plot left without a partner costs the non-assignment cost (the gate limit). Where
// the cheapest pair blocks two others that together cost less, as at a crossing, the greedy rule
// takes the cheapest pair and leaves the others' tracks to coast; this one takes the two.
//
// A pair's cost is its min_statistic, the value the greedy rule ranks by. Where that is not a
// number, the smallest of its model statistics that is one stands for it; a pair with none, or
// whose cost is not below twice the non-assignment cost (taking it would cost more than leaving
// its track and its plot alone), is never taken; a negative statistic (only a covariance that
// has lost its definiteness gives one) counts as 0.
//
// The costs are solved as integers (units of the non-assignment cost / 2^40), so the choice is
// exact and the same on every platform; statistics closer than that are equal. Ties between
// assignments of equal total go to the one that moves fewer pairs of the tracks before: tracks
// are taken in list order, and a later track takes a plot from an earlier one only when the total
// gets strictly smaller; a track with two equal plots takes the earlier one.
//
// The work is a shortest augmenting path from each track with candidates, through the gated
// pairs alone, so it stays within the track's cluster (the tracks and plots its gates connect):
// many tracks among many plots cost little more than their pairs.
class OptimalAssignment {
 public:
  // Fills chosen with the positions in candidates of the pairs taken, in list order.
  // track_count and plot_count bound the candidates' 1-based numbers; non_assignment_cost is
  // finite and above 0.
  void solve(const QVector<AssociationPair>& candidates,
             int track_count,
             int plot_count,
             double non_assignment_cost,
             std::vector<int>& chosen);

 private:
  using Cost = std::int64_t;
  // The shortest augmenting path from track s; rematches along it and updates the potentials.
  void augment_from(int s);
  void relax_row(int row, Cost dist, int hops);

  // Working memory kept between cycles: it grows with the tracks, plots and candidates, never
  // per pair. Columns are the plots, then one "unassigned" column of each track; edges are the
  // usable candidates by track, then each track's own unassigned edge.
  int edge_count_ = 0;
  Cost unassigned_cost_ = 0;
  std::vector<int> row_first_;  // the edges of track t: row_first_[t] .. row_first_[t + 1]
  std::vector<int> next_edge_;  // each track's next edge to fill, while the edges are sorted
  std::vector<int> edge_row_, edge_col_, edge_candidate_;
  std::vector<Cost> edge_cost_;
  std::vector<Cost> row_potential_, col_potential_;
  std::vector<int> col_edge_;  // the edge that holds a column, -1 when free
  std::vector<int> row_edge_;  // the edge that holds a track's partner, -1 before it is solved
  std::vector<Cost> dist_;
  std::vector<int> hops_, prev_edge_;
  std::vector<char> reached_, done_;
  std::vector<int> reached_list_, done_list_;
  // A column reached at dist over hops edges; the heap's order (a min-heap of later).
  struct Entry {
    Cost dist;
    int hops, col;
  };
  static bool later(const Entry& a, const Entry& b);
  std::vector<Entry> heap_;
};

// The search cycle's one call: the rule the settings name, greedy by default.
class Assignment {
 public:
  void solve(const QVector<AssociationPair>& candidates,
             int track_count,
             int plot_count,
             bool optimal,
             double non_assignment_cost,
             CandidateGathering form,
             std::vector<int>& chosen);

 private:
  GreedyAssignment greedy_;
  OptimalAssignment optimal_;
};

}  // namespace velmora

#endif  // VELMORA_SEARCH_ASSIGNMENT_H
