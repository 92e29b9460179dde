#include "search/assignment.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace velmora {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Candidate {
  double statistic;
  int track, plot;  // from 0
};

QVector<AssociationPair> candidate_list(const std::vector<Candidate>& list) {
  QVector<AssociationPair> pairs;
  for (const Candidate& c : list) {
    const double g[model_count] = {c.statistic, c.statistic, c.statistic};
    pairs.append(make_association_pair(g, c.plot + 1, c.track + 1));
  }
  return pairs;
}

// Both forms take the same pairs in the same order: the smallest statistic first, the earliest on
// ties, a spent track or plot withdrawing its other pairs. A NaN statistic orders nothing for a
// sort, so the one pass must not be trusted with it.
TEST(GreedyAssignment, OnePassTakesWhatTheRepeatedChoiceTakes) {
  struct Case {
    const char* name;
    std::vector<Candidate> list;
    std::vector<int> taken;  // positions in the list
  };
  const Case cases[] = {
      {"a NaN among them", {{5.6, 2, 0}, {7.1, 1, 2}, {nan, 2, 2}, {3.2, 0, 2}}, {3, 0}},
      {"finite", {{5.6, 2, 0}, {7.1, 1, 2}, {6.0, 2, 2}, {3.2, 0, 2}}, {3, 0}},
      {"ties to the earlier", {{2.0, 1, 0}, {2.0, 0, 0}, {2.0, 0, 1}, {1.0, 2, 2}}, {3, 0, 2}},
      {"a NaN first", {{nan, 0, 0}, {1.0, 0, 1}, {2.0, 1, 0}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QVector<AssociationPair> candidates = candidate_list(c.list);
    for (const CandidateGathering form : {CandidateGathering::fast, CandidateGathering::direct}) {
      GreedyAssignment solver;
      std::vector<int> chosen = {99};
      solver.solve(candidates, 3, 3, form, chosen);
      EXPECT_EQ(chosen, c.taken) << (form == CandidateGathering::fast ? "fast" : "direct");
    }
  }
}

}  // namespace
}  // namespace velmora
