// The search cycle's assignment alone, greedy against the assignment of least total cost, on the
// full load's counts (500 tracks, 2400 plots a cycle) spread uniformly over 100 km x 100 km.
// Every (track, plot) pair within reach_m is a candidate, its statistic growing with the square
// of the distance up to the gate limit: at 1 km a track gates about one plot, as in the cycle
// benchmark's scenes; at 3 km about seven, and the gated pairs join most tracks into clusters of
// dozens to hundreds, the hardest case for the optimal solver.
#include <benchmark/benchmark.h>

#include <QVector>
#include <random>
#include <vector>

#include "search/assignment.h"

namespace velmora {
namespace {

constexpr int bench_tracks = 500;
constexpr int bench_plots = 2400;
constexpr double gate_limit = 11.34;

QVector<AssociationPair> uniform_scene(double reach_m) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(0, 100000);
  std::vector<double> tx(bench_tracks), ty(bench_tracks), px(bench_plots), py(bench_plots);
  for (int i = 0; i < bench_tracks; ++i) tx[i] = coord(rng), ty[i] = coord(rng);
  for (int j = 0; j < bench_plots; ++j) px[j] = coord(rng), py[j] = coord(rng);
  QVector<AssociationPair> candidates;
  for (int i = 0; i < bench_tracks; ++i) {
    for (int j = 0; j < bench_plots; ++j) {
      const double d2 = (tx[i] - px[j]) * (tx[i] - px[j]) + (ty[i] - py[j]) * (ty[i] - py[j]);
      if (d2 > reach_m * reach_m) continue;
      const double g = gate_limit * d2 / (reach_m * reach_m);
      const double statistics[max_model_count] = {g, g * 0.8, g * 0.5};
      candidates.append(make_association_pair(statistics, default_model_count, j + 1, i + 1));
    }
  }
  return candidates;
}

void BM_assignment(benchmark::State& state) {
  const QVector<AssociationPair> candidates = uniform_scene(static_cast<double>(state.range(0)));
  const bool optimal = state.range(1) == 1;
  Assignment assignment;
  std::vector<int> chosen;
  for (auto _ : state) {
    assignment.solve(candidates, bench_tracks, bench_plots, optimal, gate_limit,
                     CandidateGathering::fast, chosen);
    benchmark::DoNotOptimize(chosen.data());
  }
  state.counters["pairs"] = candidates.size();
  state.counters["taken"] = static_cast<double>(chosen.size());
}

BENCHMARK(BM_assignment)
    ->ArgNames({"reach_m", "optimal"})
    ->ArgsProduct({{1000, 3000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora
