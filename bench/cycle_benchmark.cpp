// The search cycle through the host interface, its memory-copy bound, and the cost of its debug
// message.
//
// BM_search_cycle times one track_process(mode 1) call in a steady state: the scene (targets
// spread over 100 km, the plots beyond one per target clutter) has run for warm_up_turns antenna
// turns, the next turn's fifteen merges have run and its 16th batch is filed. That state is
// saved once and restored, untimed, before every iteration, so every iteration times the same
// cycle on the same tracks and plots (bench/README.md gives the reasons for this method).
// Debug messages are discarded, so the figure is the library's own work.
//
// BM_memcpy_bound copies, with memcpy, the bytes that cycle's data flow writes (the records it
// copies, at their sizes, counted from the same cycle; see bench/README.md), so each cycle
// figure can be read as a multiple of it (bench/report.py prints the table).
//
// BM_cold_start times every search cycle of a processor's first turns at full load: from an empty
// track list every plot is unassociated, so initiation pairs and grows chains on all of them at
// once, the heaviest cycles a host meets (at start-up, and after track_clear_all). The steady
// state above never sees them; here the worst cycle is the figure. window 0 is the scene above
// (2 s turns, targets up to 400 m/s); window 1 a 4 s antenna pairing targets up to 700 m/s, whose
// seeds reach twelve times the area: their young chains meet far more plots.
//
// BM_debug_message and BM_search_cycle_messages measure the one debug message per gated pair:
// alone, and inside the cycle, with Qt's default handler (stderr) and with one that discards.
#include <benchmark/benchmark.h>

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/session.h"

namespace velmora_bench {
namespace {

void set_cycle_counters(benchmark::State& state, const SearchState& s) {
  state.counters["tracks"] = s.tracks;
  state.counters["plots"] = s.plots;
  state.counters["updated"] = s.updated;
  state.counters["new_tracks"] = s.new_tracks;
  state.counters["chains"] = s.chains;
  state.counters["gated_pairs"] = static_cast<double>(s.messages);
  state.counters["bound_bytes"] = static_cast<double>(total_bytes(s.transfers));
}

// Times track_process(mode 1) from the saved state, with the given message handler in force.
void time_cycle(benchmark::State& state, const SearchState& s, Form form, QtMessageHandler h) {
  MessageHandlerScope handler(h);
  Host host;
  for (auto _ : state) {
    state.PauseTiming();
    s.before_cycle.restore(*host.processor);
    select_form(*host.processor, form);
    host.row_count = 0;
    host.deleted_count = 0;
    state.ResumeTiming();
    host.process(1);
    benchmark::DoNotOptimize(host.row_count);
  }
  set_cycle_counters(state, s);
}

void BM_search_cycle(benchmark::State& state) {
  const ProfileKind profile = static_cast<ProfileKind>(state.range(2));
  const SearchState& s =
      search_state(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), profile);
  time_cycle(state, s, static_cast<Form>(state.range(3)), discard_messages);
}

void BM_memcpy_bound(benchmark::State& state) {
  const SearchState& s =
      search_state(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                   static_cast<ProfileKind>(state.range(2)));
  long long largest = 1;
  for (const Transfer& t : s.transfers) largest = std::max(largest, t.bytes());
  std::vector<unsigned char> from(static_cast<std::size_t>(largest), 0x5a);
  std::vector<unsigned char> to(static_cast<std::size_t>(largest), 0);
  for (auto _ : state) {
    for (const Transfer& t : s.transfers) {
      std::memcpy(to.data(), from.data(), static_cast<std::size_t>(t.bytes()));
      benchmark::ClobberMemory();
    }
  }
  const long long bytes = total_bytes(s.transfers);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["bound_bytes"] = static_cast<double>(bytes);
}

// The scenes of the search-cycle table: (tracks, plots per cycle) = (20, 100), (100, 600),
// (500, 2000), and at 500 tracks also 500 and 1000 plots; both profiles.
void cycle_scenes(benchmark::internal::Benchmark* b, bool with_form) {
  const int scenes[][2] = {{20, 100}, {100, 600}, {500, 500}, {500, 1000}, {500, 2000}};
  for (int profile = 0; profile < 2; ++profile) {
    for (const auto& scene : scenes) {
      if (!with_form) {
        b->Args({scene[0], scene[1], profile});
        continue;
      }
      b->Args({scene[0], scene[1], profile, static_cast<int>(Form::library)});
      if (direct_form_selectable) {
        b->Args({scene[0], scene[1], profile, static_cast<int>(Form::direct)});
      }
    }
  }
}

BENCHMARK(BM_search_cycle)
    ->ArgNames({"tracks", "plots", "profile", "form"})
    ->Apply([](benchmark::internal::Benchmark* b) { cycle_scenes(b, true); })
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_memcpy_bound)
    ->ArgNames({"tracks", "plots", "profile"})
    ->Apply([](benchmark::internal::Benchmark* b) { cycle_scenes(b, false); })
    ->Unit(benchmark::kMillisecond);

// Turns timed from a cold start: the tracks of a full load are confirmed within them, so the
// burst of initiation and the first cycles of the new tracks are all inside.
constexpr int cold_start_turns = 8;

// Each iteration starts a new processor and sends the scene's first cold_start_turns turns; only
// the mode-1 calls are timed (manual time: their sum). Counters: the worst single cycle and the
// mean cycle over every iteration, and the turn the worst fell in.
void BM_cold_start(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const ProfileKind profile = static_cast<ProfileKind>(state.range(2));
  MessageHandlerScope quiet(discard_messages);
  use_profile(profile);
  SceneSettings settings;
  settings.targets = static_cast<int>(state.range(0));
  settings.plots_per_turn = static_cast<int>(state.range(1));
  if (state.range(3) == 1) {
    settings.turn_period_s = 4;
    settings.init_speed_max_mps = 700;
  }
  const Scene scene(settings);
  std::vector<std::vector<Batch>> turns;
  for (int turn = 0; turn < cold_start_turns; ++turn) turns.push_back(scene.turn(turn));

  double worst_s = 0, total_s = 0;
  int worst_turn = 0;
  long long cycles = 0;
  for (auto _ : state) {
    Host host(scene_params(settings));
    std::vector<std::vector<Batch>> batches = turns;  // data_preprocess may write the headers
    double iteration_s = 0;
    for (int turn = 0; turn < cold_start_turns; ++turn) {
      for (Batch& batch : batches[static_cast<std::size_t>(turn)]) {
        const int mode = host.lib().data_preprocess(batch.data());
        if (mode != 1) {
          host.process(mode);
          continue;
        }
        const auto start = clock::now();
        host.process(mode);
        const double s = std::chrono::duration<double>(clock::now() - start).count();
        iteration_s += s;
        ++cycles;
        if (s > worst_s) {
          worst_s = s;
          worst_turn = turn;
        }
      }
    }
    total_s += iteration_s;
    state.SetIterationTime(iteration_s);
  }
  state.counters["worst_cycle_ms"] = 1e3 * worst_s;
  state.counters["mean_cycle_ms"] = cycles > 0 ? 1e3 * total_s / static_cast<double>(cycles) : 0;
  state.counters["worst_turn"] = worst_turn;
}
BENCHMARK(BM_cold_start)
    ->ArgNames({"tracks", "plots", "profile", "window"})
    ->ArgsProduct({{500}, {2000}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// One debug message, as the gate writes it: handler 0 is Qt's default (it formats the message and
// writes it to stderr), 1 discards.
void BM_debug_message(benchmark::State& state) {
  MessageHandlerScope handler(state.range(0) == 0 ? nullptr : discard_messages);
  // As the search gate writes it: the text as the format (see search/search_tracker.cpp).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  for (auto _ : state) qDebug(velmora_gate_message());
#pragma GCC diagnostic pop
}
BENCHMARK(BM_debug_message)->ArgName("handler")->Arg(0)->Arg(1);

// The cycle with each handler: the difference is what the messages of its gated pairs cost.
void BM_search_cycle_messages(benchmark::State& state) {
  const SearchState& s = search_state(static_cast<int>(state.range(0)),
                                      static_cast<int>(state.range(1)), ProfileKind::defaults);
  time_cycle(state, s, Form::library, state.range(2) == 0 ? nullptr : discard_messages);
}
BENCHMARK(BM_search_cycle_messages)
    ->ArgNames({"tracks", "plots", "handler"})
    ->Args({100, 600, 0})
    ->Args({100, 600, 1})
    ->Args({500, 2000, 0})
    ->Args({500, 2000, 1})
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmora_bench
