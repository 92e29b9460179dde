#include "search/assignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace velmora {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Candidate {
  double statistic;
  int track, plot;  // from 0
};

QVector<AssociationPair> candidate_list(const std::vector<Candidate>& list) {
  QVector<AssociationPair> pairs;
  for (const Candidate& c : list) {
    const double g[max_model_count] = {c.statistic, c.statistic, c.statistic};
    pairs.append(make_association_pair(g, default_model_count, c.plot + 1, c.track + 1));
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

// A candidate with its own three model statistics (min_statistic as the gate forms it).
struct ModelCandidate {
  double g1, g2, g3;
  int track, plot;  // from 0
};

QVector<AssociationPair> model_candidate_list(const std::vector<ModelCandidate>& list) {
  QVector<AssociationPair> pairs;
  for (const ModelCandidate& c : list) {
    const double g[max_model_count] = {c.g1, c.g2, c.g3};
    pairs.append(make_association_pair(g, default_model_count, c.plot + 1, c.track + 1));
  }
  return pairs;
}

// The pairs of least total cost (a pair its statistic, a track or plot left alone the limit),
// where the greedy rule takes the closest pair and leaves the total worse; ties to the earlier
// track and plot; non-numbers as the class comment says.
TEST(OptimalAssignment, TakesThePairsOfLeastTotalCost) {
  struct Case {
    const char* name;
    double limit;
    std::vector<ModelCandidate> list;
    std::vector<int> taken;  // positions in the list
  };
  const Case cases[] = {
      // Greedy takes (0, 0) at 1.0 and leaves track 1 and plot 1 alone: 1 + 3 + 3 = 7 against
      // 2.0 + 1.5 = 3.5.
      {"the closest pair blocks two",
       3,
       {{1.0, 1.0, 1.0, 0, 0}, {2.0, 2.0, 2.0, 0, 1}, {1.5, 1.5, 1.5, 1, 0}},
       {1, 2}},
      // The limit prices leaving a track and a plot alone: two pairs at 2.5 against one at 0 and
      // two left alone (6 with limit 3, 4 with limit 2).
      {"limit 3: two pairs",
       3,
       {{0.0, 0.0, 0.0, 0, 0}, {2.5, 2.5, 2.5, 0, 1}, {2.5, 2.5, 2.5, 1, 0}},
       {1, 2}},
      {"limit 2: one pair",
       2,
       {{0.0, 0.0, 0.0, 0, 0}, {2.5, 2.5, 2.5, 0, 1}, {2.5, 2.5, 2.5, 1, 0}},
       {0}},
      {"two tracks tie for one plot: the earlier", 3, {{1, 1, 1, 1, 0}, {1, 1, 1, 0, 0}}, {1}},
      {"one track ties between two plots: the earlier", 3, {{1, 1, 1, 0, 1}, {1, 1, 1, 0, 0}}, {1}},
      {"all four equal: in order",
       3,
       {{1, 1, 1, 0, 0}, {1, 1, 1, 0, 1}, {1, 1, 1, 1, 0}, {1, 1, 1, 1, 1}},
       {0, 3}},
      // Three tracks for two plots: the one whose pairs cost most is left alone.
      {"more tracks than plots",
       3,
       {{0.5, 0.5, 0.5, 0, 0},
        {0.6, 0.6, 0.6, 0, 1},
        {0.4, 0.4, 0.4, 1, 0},
        {0.3, 0.3, 0.3, 2, 1},
        {2.0, 2.0, 2.0, 2, 0}},
       {2, 3}},
      // min_statistic NaN (g3 is): the smallest number among g1..g3 stands for it, here 1.0...
      {"NaN minimum, alone", 3, {{1.0, 2.0, nan, 0, 0}}, {0}},
      // ... so a rival at 0.5 takes the plot (it would not against a NaN counted as 0).
      {"NaN minimum against 0.5", 3, {{1.0, 2.0, nan, 0, 0}, {0.5, 0.5, 0.5, 1, 0}}, {1}},
      {"no number at all: never taken", 3, {{nan, nan, nan, 0, 0}, {2.0, 2.0, 2.0, 0, 1}}, {1}},
      {"infinite: never taken", 3, {{inf, inf, inf, 0, 0}, {2.0, 2.0, 2.0, 0, 1}}, {1}},
      {"minus infinity counts as 0", 3, {{0.5, 0.5, 0.5, 0, 0}, {-inf, 1, 1, 1, 0}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptimalAssignment solver;
    std::vector<int> chosen = {99};
    solver.solve(model_candidate_list(c.list), 3, 3, c.limit, chosen);
    EXPECT_EQ(chosen, c.taken);
  }
  // A pair of a set of two models: the third statistic of its storage is no model's and is never
  // read, so with both statistics NaN the pair is never taken.
  {
    const double g[max_model_count] = {nan, nan, 0.5};
    const QVector<AssociationPair> list = {make_association_pair(g, 2, 1, 1)};
    OptimalAssignment solver;
    std::vector<int> chosen = {99};
    solver.solve(list, 1, 1, 3, chosen);
    EXPECT_TRUE(chosen.empty());
  }
  // The first case is the one the greedy rule gets wrong.
  GreedyAssignment greedy;
  std::vector<int> chosen;
  greedy.solve(model_candidate_list(cases[0].list), 3, 3, CandidateGathering::fast, chosen);
  EXPECT_EQ(chosen, std::vector<int>{0});
}

// The total cost of taking `taken` from `list` with non-assignment cost limit.
double total_cost(const QVector<AssociationPair>& list,
                  const std::vector<int>& taken,
                  int tracks,
                  int plots,
                  double limit) {
  double total = limit * (tracks + plots - 2 * static_cast<int>(taken.size()));
  for (const int k : taken) total += list[k].min_statistic;
  return total;
}

// On random scenes of a few clusters, some costs drawn from a few values so that ties occur, the
// solver's answer is a matching whose total is the least of every matching, found by trying
// them all; and a solver reused over scenes of other sizes answers as a new one.
TEST(OptimalAssignment, MatchesTheLeastTotalOfEveryMatching) {
  std::mt19937 rng(22);
  OptimalAssignment reused;
  for (int scene = 0; scene < 300; ++scene) {
    SCOPED_TRACE(scene);
    const int tracks = 1 + static_cast<int>(rng() % 6), plots = 1 + static_cast<int>(rng() % 6);
    const double limit = scene % 2 == 0 ? 3.0 : 11.34;
    std::vector<Candidate> list;
    for (int t = 0; t < tracks; ++t) {
      for (int p = 0; p < plots; ++p) {
        if (rng() % 3 != 0) continue;
        const double draw = std::uniform_real_distribution<double>(0, limit)(rng);
        const double statistic = scene % 3 == 0 ? std::floor(draw) : draw;
        list.push_back({statistic, t, p});
      }
    }
    std::shuffle(list.begin(), list.end(), rng);  // any order of the list
    const QVector<AssociationPair> candidates = candidate_list(list);

    OptimalAssignment fresh;
    std::vector<int> chosen, again;
    fresh.solve(candidates, tracks, plots, limit, chosen);
    reused.solve(candidates, tracks, plots, limit, again);
    EXPECT_EQ(again, chosen);
    std::vector<char> track_used(static_cast<std::size_t>(tracks)),
        plot_used(static_cast<std::size_t>(plots));
    for (const int k : chosen) {
      EXPECT_FALSE(track_used[static_cast<std::size_t>(list[k].track)]++);
      EXPECT_FALSE(plot_used[static_cast<std::size_t>(list[k].plot)]++);
    }
    double best = inf;
    std::vector<int> trial;
    std::function<void(int)> every_matching = [&](int k) {
      if (k == static_cast<int>(list.size())) {
        best = std::min(best, total_cost(candidates, trial, tracks, plots, limit));
        return;
      }
      every_matching(k + 1);
      const bool free = std::none_of(trial.begin(), trial.end(), [&](int j) {
        return list[j].track == list[k].track || list[j].plot == list[k].plot;
      });
      if (free) {
        trial.push_back(k);
        every_matching(k + 1);
        trial.pop_back();
      }
    };
    every_matching(0);
    EXPECT_NEAR(total_cost(candidates, chosen, tracks, plots, limit), best, 1e-9);
  }
}

}  // namespace
}  // namespace velmora
