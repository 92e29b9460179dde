// The other host calls at load, each timed from a saved state restored before every iteration
// (as in cycle_benchmark.cpp):
//   - initiation: the mode-1 call of a scene without targets, in uniform clutter over 100 km and
//     in one dense patch, with the steady number of candidate chains;
//   - a mode-2 merge of a full batch (150 reports) against a full held batch;
//   - a beam dwell (mode 3) with 20 plots, and Beam_Ctrl, both at full load (500 tracks);
//   - a whole dwell call (data_preprocess and mode 3) of a host that sends far more distinct
//     reports than a dwell holds, each call timed, its worst too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/session.h"

namespace velmora_bench {
namespace {

// Times track_process(mode) from the saved state, on the given host's processor, in the given
// form of the pair gathering.
void time_call(benchmark::State& state,
               const SavedState& saved,
               int mode,
               Host& host,
               Form form = Form::library) {
  MessageHandlerScope quiet(discard_messages);
  for (auto _ : state) {
    state.PauseTiming();
    saved.restore(*host.processor);
    select_form(*host.processor, form);
    host.row_count = 0;
    host.deleted_count = 0;
    state.ResumeTiming();
    host.process(mode);
    benchmark::DoNotOptimize(host.row_count);
  }
}

void initiation_counters(benchmark::State& state, const SearchState& s) {
  state.counters["plots"] = s.plots;
  state.counters["tracks"] = s.tracks;  // false tracks the clutter has confirmed
  state.counters["chains_before"] = s.before_cycle.saved().candidateChains.size();
  state.counters["chains"] = s.chains;
  state.counters["new_tracks"] = s.new_tracks;
}

// Uniform clutter: plots per cycle over the 100 km disc, no targets.
void BM_initiation_clutter(benchmark::State& state) {
  const SearchState& s =
      search_state(0, static_cast<int>(state.range(0)), static_cast<ProfileKind>(state.range(1)));
  Host host;
  time_call(state, s.before_cycle, 1, host, static_cast<Form>(state.range(2)));
  initiation_counters(state, s);
}

// Both forms of the pair gathering, the direct one as the reference measured in the same run.
std::vector<int64_t> forms() {
  std::vector<int64_t> f = {static_cast<int>(Form::library)};
  if (direct_form_selectable) f.push_back(static_cast<int>(Form::direct));
  return f;
}

BENCHMARK(BM_initiation_clutter)
    ->ArgNames({"plots", "profile", "form"})
    ->ArgsProduct({{20, 100, 300}, {0, 1}, forms()})
    ->Unit(benchmark::kMillisecond);

// One dense patch: 300 plots per cycle in 10 km x 10 km at 30 km, nothing else. The merger
// joins many of them (its gates are wider than the plot spacing), and the survivors keep false
// tracks alive: their number levels off only after some 25 turns, so this scene runs 30.
constexpr int patch_turns = 30;

void BM_initiation_patch(benchmark::State& state) {
  const SearchState& s = search_state(0, 0, static_cast<ProfileKind>(state.range(1)),
                                      static_cast<int>(state.range(0)), patch_turns);
  Host host;
  time_call(state, s.before_cycle, 1, host, static_cast<Form>(state.range(2)));
  initiation_counters(state, s);
}
BENCHMARK(BM_initiation_patch)
    ->ArgNames({"plots", "profile", "form"})
    ->ArgsProduct({{300}, {0, 1}, forms()})
    ->Unit(benchmark::kMillisecond);

// The merge at batch counter 19 of a clutter scene of 2400 plots per turn: its 150 reports
// against the 150 held over from counter 18. (The merge right after a search cycle sees two
// batches, the cycle's own and the next.)
const SavedState& merge_state(ProfileKind profile) {
  static std::map<int, std::unique_ptr<SavedState>> cache;
  std::unique_ptr<SavedState>& slot = cache[static_cast<int>(profile)];
  if (slot) return *slot;
  MessageHandlerScope quiet(discard_messages);
  use_profile(profile);
  SceneSettings settings;
  settings.plots_per_turn = 150 * batches_per_turn;
  const Scene scene(settings);
  Host host;
  for (Batch& batch : scene.turn(0)) host.send(batch);
  std::vector<Batch> next = scene.turn(1);
  host.send(next[0]);
  host.send(next[1]);
  if (host.lib().data_preprocess(next[2].data()) != 2) std::abort();
  slot = std::make_unique<SavedState>(*host.processor);
  return *slot;
}

void BM_merge(benchmark::State& state) {
  const SavedState& saved = merge_state(static_cast<ProfileKind>(state.range(0)));
  Host host;
  time_call(state, saved, 2, host);
  state.counters["held"] = saved.saved().plotMerger.held.size();
  state.counters["new"] = saved.saved().rawSearchPlots.size();
}
BENCHMARK(BM_merge)->ArgName("profile")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Full load with the tracking beam: after the search cycle of the full-load scene (idle: no
// beam), after tracking_start and the Beam_Ctrl call that grants the beam to the first track
// (serving), and with that track's dwell filed: 20 reports at the beam's direction 0.33 s later,
// the track's echo first and 19 clutter plots within 300 m and half a degree.
struct BeamStates {
  SavedState idle, serving, before_dwell;
};

const BeamStates& beam_states(ProfileKind profile) {
  static std::map<int, std::unique_ptr<BeamStates>> cache;
  std::unique_ptr<BeamStates>& slot = cache[static_cast<int>(profile)];
  if (slot) return *slot;
  const SearchState& s = search_state(500, 2000, profile);
  MessageHandlerScope quiet(discard_messages);
  use_profile(profile);
  auto states = std::make_unique<BeamStates>();
  Host host;
  s.before_cycle.restore(*host.processor);
  host.process(1);
  states->idle = SavedState(*host.processor);

  const velmora::TrackRecord& served = host.processor->tracks.first();
  host.lib().tracking_start(served.track_id);
  TrackingBeam beam{};
  host.lib().Beam_Ctrl(&beam, host.rows.get(), &host.row_count);
  if (beam.valid != 1) std::abort();
  states->serving = SavedState(*host.processor);

  const double t = (served.time_ms - first_time_ms) / 1000.0 + 0.33;  // [s after turn 0]
  const double x = served.state[0], vx = served.state[1];
  const double y = served.state[3], vy = served.state[4];
  const double closing = -(x * vx + y * vy) / std::sqrt(x * x + y * y);
  const double el = beam.elevation * 3.14159265358979323846 / 180;
  const double slant = beam.range / std::cos(el);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  const double blind = scene_blind_speed();
  Batch dwell;
  dwell.push_back(make_report(slant, beam.azimuth, beam.elevation, fold(closing, blind), 30, t, 1));
  for (std::uint32_t k = 2; k <= 20; ++k) {
    dwell.push_back(make_report(slant + 300 * unit(rng), beam.azimuth + 0.5 * unit(rng),
                                beam.elevation + unit(rng), 0.5 * blind * unit(rng), 12, t, k));
  }
  set_header(dwell, 0, 1, beam.track_id);
  if (host.lib().data_preprocess(dwell.data()) != 3) std::abort();
  states->before_dwell = SavedState(*host.processor);
  slot = std::move(states);
  return *slot;
}

void BM_beam_dwell(benchmark::State& state) {
  const BeamStates& b = beam_states(static_cast<ProfileKind>(state.range(0)));
  Host host;
  time_call(state, b.before_dwell, 3, host);
  state.counters["updated"] = host.rows[0][0].updated;  // the dwell gave the track a plot
  state.counters["tracks"] = b.before_dwell.saved().tracks.size();
  state.counters["plots"] = b.before_dwell.saved().rawBeamPlots.size();
}
// Restoring the full-load state takes far longer than the dwell, hence the short timed total.
BENCHMARK(BM_beam_dwell)
    ->ArgName("profile")
    ->Arg(0)
    ->Arg(1)
    ->MinTime(0.1)
    ->Unit(benchmark::kMicrosecond);

// A dwell batch of N distinct reports around the served track (each 1 m and 0.001 degrees from
// the last, apart in radial velocity, so that none merges with another), filed and processed as
// one call from the serving state. Only the first VelmoraLimits::max_beam_reports are read; the
// work of a call no longer grows with N (before the bound, 25,000 reports took 0.034 s, 100,000
// 0.46 s and 200,000 2.19 s: duplicate suppression compares every pair).
void BM_beam_dwell_batch(benchmark::State& state) {
  const BeamStates& b = beam_states(ProfileKind::defaults);
  const int n = static_cast<int>(state.range(0));
  Batch dwell;
  dwell.reserve(static_cast<std::size_t>(n));
  const velmora::TrackRecord& served = b.serving.saved().tracks.first();
  const double t = (served.time_ms - first_time_ms) / 1000.0 + 0.33;  // [s after turn 0]
  const double range = std::hypot(served.state[0], served.state[3]);
  double azimuth = std::atan2(served.state[3], served.state[0]) * 180 / 3.14159265358979323846;
  if (azimuth < 0) azimuth += 360;
  for (int k = 0; k < n; ++k) {
    dwell.push_back(make_report(range + (k % 1000), azimuth + 0.001 * (k / 1000), 1, 10.0 * (k % 7),
                                12, t, static_cast<std::uint32_t>(k + 1)));
  }
  set_header(dwell, 0, 1, served.track_id);
  MessageHandlerScope quiet(discard_messages);
  Host host;
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.serving.restore(*host.processor);
    host.row_count = 0;
    host.deleted_count = 0;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    host.send(dwell);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    worst = std::max(worst, took.count());
    benchmark::DoNotOptimize(host.row_count);
  }
  state.counters["worst_ms"] = worst * 1000;
  state.counters["dropped"] = static_cast<double>(host.processor->droppedReports);
}
BENCHMARK(BM_beam_dwell_batch)
    ->ArgName("reports")
    ->Arg(150)
    ->Arg(25000)
    ->Arg(200000)
    ->MinTime(0.1)
    ->Unit(benchmark::kMicrosecond);

// Beam_Ctrl changes nothing in either state (no new request, the beam held or idle), so every
// call is timed back to back.
void BM_beam_ctrl(benchmark::State& state) {
  const BeamStates& b = beam_states(ProfileKind::defaults);
  const SavedState& saved = state.range(0) == 1 ? b.serving : b.idle;
  Host host;
  saved.restore(*host.processor);
  TrackingBeam beam{};
  for (auto _ : state) {
    host.lib().Beam_Ctrl(&beam, host.rows.get(), &host.row_count);
    benchmark::DoNotOptimize(beam);
  }
  state.counters["tracks"] = saved.saved().tracks.size();
  state.counters["valid"] = beam.valid;
}
BENCHMARK(BM_beam_ctrl)->ArgName("serving")->Arg(0)->Arg(1);

}  // namespace
}  // namespace velmora_bench
