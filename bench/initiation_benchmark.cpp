// One initiation run in uniform clutter. The number of candidate chains is not capped, so false
// plots multiply chains: every pair of clutter plots within the speed window starts a chain, and
// every chain is gated against every plot. The benchmark reports the time of one search cycle's
// run once the chain list has reached its steady size, that size ("chains"), and the false tracks
// confirmed per run ("tracks").
//
// Clutter: plots uniform in area within 100 km of the radar, radial velocities uniform in
// +-50 m/s, one search cycle every 4 s, speed window 50-400 m/s, four plots to confirm. With the
// noise-aware tests (the defaults' 0.02 rad) the window reaches kilometres further at long range.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "initiation/track_initiator.h"
#include "processor/conversions.h"
#include "processor/profile.h"
#include "tests/support/default_settings.h"

namespace velmora {
namespace {

constexpr int revisit_ms = 4000;
constexpr int batches = 64;         // distinct clutter cycles, reused in turn
constexpr int warm_up_cycles = 12;  // enough for chains of every length to appear

RadarPara clutter_params() {
  RadarPara p{};
  p.work_mode = 1;
  p.init_speed_min = 50;
  p.init_speed_max = 400;
  p.confirm_plot_count = 4;
  return p;
}

std::vector<QVector<PlotRecord>> clutter(int plots_per_cycle) {
  std::mt19937 rng(20261222);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<QVector<PlotRecord>> cycles(batches);
  for (QVector<PlotRecord>& plots : cycles) {
    for (int i = 0; i < plots_per_cycle; ++i) {
      PlotRecord p;
      p.range = 100000 * std::sqrt(unit(rng));
      p.azimuth = two_pi * unit(rng);
      p.radial_velocity = 100 * unit(rng) - 50;
      p.amplitude = 1;
      p.prt = 100;
      plots.append(p);
    }
  }
  return cycles;
}

void BM_initiation_in_clutter(benchmark::State& state) {
  const std::vector<QVector<PlotRecord>> cycles = clutter(static_cast<int>(state.range(0)));
  const RadarPara params = clutter_params();
  VelmoraProfile profile = default_profile();
  profile.initiation_noise_aware = static_cast<std::int32_t>(state.range(1));
  const StageSettings settings = testing_support::settings_of(profile);
  std::unique_ptr<Track[][VelmoraLimits::row_elements]> rows(
      new Track[VelmoraLimits::max_rows][VelmoraLimits::row_elements]);
  TrackInitiator initiator;
  QVector<CandidateChain> chains;
  QVector<TrackRecord> tracks;
  int cycle = 0;

  // Plots of the next cycle, stamped with its time. The track list is emptied every cycle, as
  // the search cycle would coast and drop false tracks, so confirmation never runs out of ids.
  auto next_plots = [&] {
    QVector<PlotRecord> plots = cycles[cycle % batches];
    for (PlotRecord& p : plots) p.time_ms = cycle * revisit_ms;
    ++cycle;
    tracks.clear();
    return plots;
  };
  for (int k = 0; k < warm_up_cycles; ++k) {
    QVector<PlotRecord> plots = next_plots();
    int count = 0;
    initiator.run(plots, tracks, chains, rows.get(), &count, params, settings.initiation);
  }

  double chain_total = 0, track_total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QVector<PlotRecord> plots = next_plots();
    plots.detach();
    int count = 0;
    state.ResumeTiming();
    initiator.run(plots, tracks, chains, rows.get(), &count, params, settings.initiation);
    benchmark::ClobberMemory();
    chain_total += chains.size();
    track_total += count;
  }
  state.counters["chains"] = chain_total / static_cast<double>(state.iterations());
  state.counters["tracks"] = track_total / static_cast<double>(state.iterations());
}
// Plots a cycle; the tests exact (0) or noise-aware (1).
BENCHMARK(BM_initiation_in_clutter)
    ->ArgsProduct({{20, 100, 300}, {0, 1}})
    ->ArgNames({"plots", "noise_aware"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora
