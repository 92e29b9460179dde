// GreedyAssignment: hands plots to tracks from the gated candidates of a search cycle.
//
// The rule: the candidate of smallest statistic first, the earliest in the list on ties (so the
// first track in the list, then the first plot); its track and plot are then spent, and every
// other candidate that shares either is withdrawn. The solver sees only the candidate list, so
// another rule (an optimal assignment) can stand in its place behind the same call.
#ifndef VELMORA_SEARCH_ASSIGNMENT_H
#define VELMORA_SEARCH_ASSIGNMENT_H

#include <QVector>
#include <vector>

#include "plots/plot_grid.h"
#include "tracks/association_pair.h"

namespace velmora {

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

}  // namespace velmora

#endif  // VELMORA_SEARCH_ASSIGNMENT_H
