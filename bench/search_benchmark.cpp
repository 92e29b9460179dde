// One search cycle of SearchTracker::run: mixing, gating (each track against the plots filed near
// it, the model statistics only for pairs that pass the elevation and motion tests), greedy
// assignment, update or coasting, combination and the output rows. The debug message of every
// gated pair is dropped by a silent message handler, so the figures are the tracker's own work.
#include <benchmark/benchmark.h>

#include <QtGlobal>
#include <cmath>
#include <memory>

#include "common/host_params.h"
#include "estimation/types.h"
#include "processor/conversions.h"
#include "search/search_tracker.h"
#include "tests/support/default_settings.h"

namespace velmora {
namespace {

void silent(QtMsgType, const QMessageLogContext&, const QString&) {}

RadarPara cycle_params() {
  RadarPara params{};
  params.work_mode = 1;
  params.revisit_period[1] = 2;
  velmora_tools::set_model_noise(params, velmora_tools::wide_noise);
  return params;
}

// Tracks on a ring of bearings at 5 to 25 km, flying at 150 m/s; the first plots are each
// track's own return 2 s later, the rest clutter spread over the same area.
void make_scene(int track_count,
                int plot_count,
                QVector<TrackRecord>& tracks,
                QVector<PlotRecord>& plots) {
  tracks.clear();
  plots.clear();
  for (int i = 0; i < track_count; ++i) {
    const double az = 0.2 + 5.8 * i / track_count, r = 5000 + 20000.0 * (i % 7) / 7;
    TrackRecord t;
    t.track_id = i + 1;
    t.time_ms = 0;
    t.height = 1000;
    state_vector x;
    x << r * std::cos(az), -150 * std::sin(az), 0, r * std::sin(az), 150 * std::cos(az), 0;
    state_covariance P = state_covariance::Zero();
    P.diagonal() << 2500, 400, 25, 2500, 400, 25;
    state_map(t.state) = x;
    covariance_map(t.covariance) = P;
    for (int j = 0; j < default_model_count; ++j) {
      state_map(t.model_state[j]) = x;
      covariance_map(t.model_covariance[j]) = P;
      t.model_probability[j] = 0.3333;
    }
    tracks.append(t);
  }
  for (int j = 0; j < plot_count; ++j) {
    PlotRecord p;
    if (j < track_count) {
      const TrackRecord& t = tracks[j];
      polar_from_xy(t.state[X] + 2 * t.state[VX], t.state[Y] + 2 * t.state[VY], p.range, p.azimuth);
      p.range += 15;
    } else {
      p.range = 5000 + std::fmod(j * 7919.0, 20000);
      p.azimuth = std::fmod(j * 0.61803, two_pi);
    }
    p.radial_velocity = 10;
    p.height = 1000;
    p.time_ms = 2000;
    p.prt = 100;
    plots.append(p);
  }
}

void BM_search_cycle(benchmark::State& state) {
  const QtMessageHandler previous = qInstallMessageHandler(silent);
  QVector<TrackRecord> scene_tracks;
  QVector<PlotRecord> scene_plots;
  make_scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), scene_tracks,
             scene_plots);
  const RadarPara params = cycle_params();
  const StageSettings settings = testing_support::default_settings();
  std::unique_ptr<Track[][10]> rows(new Track[scene_tracks.size()][10]);
  SearchTracker tracker;
  for (auto _ : state) {
    state.PauseTiming();
    QVector<TrackRecord> tracks = scene_tracks;
    QVector<PlotRecord> plots = scene_plots;
    tracks.detach();
    plots.detach();
    int count = 0;
    state.ResumeTiming();
    tracker.run(plots, tracks, rows.get(), &count, params, settings.search);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));  // pairs
  qInstallMessageHandler(previous);
}
BENCHMARK(BM_search_cycle)
    ->Args({10, 150})
    ->Args({100, 150})
    ->Args({500, 150})
    ->Args({500, 300})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora
