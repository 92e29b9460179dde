#include "bench/session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "initiation/candidate_chain.h"
#include "processor/plot_record.h"
#include "processor/track_record.h"

namespace velmora_bench {

VelmoraProfile profile_of(ProfileKind kind) {
  VelmoraProfile p{};
  if (kind == ProfileKind::radar) {
    velmora_profile_for_radar(&p, range_sigma_m, azimuth_sigma_rad, radial_velocity_sigma_mps);
  } else {
    velmora_profile_defaults(&p);
  }
  return p;
}

const char* profile_name(ProfileKind kind) {
  return kind == ProfileKind::radar ? "radar" : "default";
}

void use_profile(ProfileKind kind) {
  const VelmoraProfile p = profile_of(kind);
  const int refused = velmora_set_profile(&p);
  if (refused != 0) {
    std::fprintf(stderr, "velmora_set_profile refused field %d\n", refused);
    std::abort();
  }
}

Host::Host(const RadarPara& params)
    : processor(new velmora::Data_Process),
      rows(new Track[row_capacity][10]()),  // zeroed: rows are compared byte for byte
      deleted(row_capacity) {
  processor->track_process_parameters_initial(params);
}

int Host::send(Batch& batch) {
  const int mode = lib().data_preprocess(batch.data());
  process(mode);
  return mode;
}

void Host::process(int mode) {
  lib().track_process(rows.get(), &row_count, deleted.data(), &deleted_count, mode);
}

namespace {

// Every container the processor owns, and the ones inside its records. A container a later
// change adds to the processor must be added here, or a restored state would share it.
template <typename Processor, typename Visit>
void for_each_container(Processor& p, Visit visit) {
  visit(p.rawSearchPlots);
  visit(p.rawBeamPlots);
  visit(p.searchPlots);
  visit(p.beamPlots);
  visit(p.tracks);
  for (auto& t : p.tracks) visit(t.height_history);
  visit(p.candidateChains);
  for (auto& c : p.candidateChains) visit(c);
  visit(p.plotMerger.held);
  visit(p.searchTracker.plots);
  visit(p.beamTracker.plots);
  visit(p.trackInitiator.workPlots);
}

}  // namespace

SavedState::SavedState(const velmora::Data_Process& state) : saved_(state) {
  // An empty Qt container points at a static empty block that a write never copies, so only
  // the blocks of non-empty containers are remembered.
  // Visited as const: a non-const visit would detach the copy from `state` here.
  const velmora::Data_Process& saved = saved_;
  for_each_container(saved, [&](const auto& c) {
    if (!c.isEmpty()) saved_blocks_.push_back(c.constData());
  });
  std::sort(saved_blocks_.begin(), saved_blocks_.end());
}

void SavedState::restore(velmora::Data_Process& into) const {
  into = saved_;
  // Outer containers first: detaching one copies its records, whose own containers are then
  // detached in turn.
  for_each_container(into, [](auto& c) { c.detach(); });
  for_each_container(into, [&](const auto& c) {
    if (!c.isEmpty() &&
        std::binary_search(saved_blocks_.begin(), saved_blocks_.end(), c.constData())) {
      std::fprintf(stderr, "a restored container still shares the saved one\n");
      std::abort();
    }
  });
}

void discard_messages(QtMsgType, const QMessageLogContext&, const QString&) {}

long long& message_count() {
  static long long count = 0;
  return count;
}

void count_messages(QtMsgType, const QMessageLogContext&, const QString&) { ++message_count(); }

long long total_bytes(const std::vector<Transfer>& transfers) {
  long long sum = 0;
  for (const Transfer& t : transfers) sum += t.bytes();
  return sum;
}

std::vector<Transfer> cycle_transfers(const velmora::Data_Process& before,
                                      const Host& after,
                                      int* updated,
                                      int* new_tracks) {
  const long long T = before.tracks.size();
  const long long P = before.searchPlots.size();
  long long A = 0;
  for (long long r = 0; r < T && r < after.row_count; ++r) A += after.rows[r][0].updated == 1;
  const long long U = P - A;
  long long new_elements = 0;
  for (int r = static_cast<int>(T); r < after.row_count; ++r) {
    new_elements += after.rows[r][0].point_count;
  }
  long long chain_records = 0;
  for (const velmora::CandidateChain& c : after.processor->candidateChains) {
    if (!c.isEmpty() && c.last().age == 1) chain_records += c.size();
  }
  *updated = static_cast<int>(A);
  *new_tracks = after.row_count - static_cast<int>(T);
  const long long plot = sizeof(velmora::PlotRecord);
  return {
      {"plots into the search working list", P, plot},
      {"leftover plots handed back to initiation", U, plot},
      {"leftover plots into the initiation work list", U, plot},
      {"candidate-chain records written (seeds and forks)", chain_records,
       static_cast<long long>(sizeof(velmora::ChainRecord))},
      {"track records mixed, updated or coasted, combined", T,
       static_cast<long long>(sizeof(velmora::TrackRecord))},
      {"passthrough blocks echoed from plot to track", A, velmora::passthrough_size},
      {"output rows: one per track, a new track's elements", T + new_elements,
       static_cast<long long>(sizeof(Track))},
  };
}

const SearchState& search_state(
    int targets, int plots_per_turn, ProfileKind profile, int patch_plots, int turns) {
  static std::map<std::tuple<int, int, int, int, int>, std::unique_ptr<SearchState>> cache;
  std::unique_ptr<SearchState>& slot = cache[std::make_tuple(targets, plots_per_turn, patch_plots,
                                                             static_cast<int>(profile), turns)];
  if (slot) return *slot;

  MessageHandlerScope quiet(discard_messages);
  use_profile(profile);
  SceneSettings settings;
  settings.targets = targets;
  settings.plots_per_turn = plots_per_turn;
  settings.patch_plots = patch_plots;
  const Scene scene(settings);
  Host host;
  // VELMORA_BENCH_VERBOSE=1 shows the state after every turn: the evidence that the turns run
  // before the saved cycle reach a steady number of tracks and chains.
  const bool verbose = std::getenv("VELMORA_BENCH_VERBOSE") != nullptr;
  for (int turn = 0; turn < turns; ++turn) {
    for (Batch& batch : scene.turn(turn)) host.send(batch);
    if (verbose) {
      std::fprintf(stderr,
                   "scene %d targets, %d+%d plots, %s profile: turn %d, %d tracks, %d chains\n",
                   targets, plots_per_turn, patch_plots, profile_name(profile), turn,
                   static_cast<int>(host.processor->tracks.size()),
                   static_cast<int>(host.processor->candidateChains.size()));
    }
  }
  std::vector<Batch> last = scene.turn(turns);
  for (int b = 0; b + 1 < batches_per_turn; ++b) host.send(last[b]);
  if (host.lib().data_preprocess(last.back().data()) != 1) std::abort();

  auto state = std::make_unique<SearchState>();
  state->before_cycle = SavedState(*host.processor);
  state->tracks = host.processor->tracks.size();
  state->plots = host.processor->searchPlots.size();

  // One cycle from the saved state measures what the cycle moves and how many pairs it gates.
  Host probe;
  state->before_cycle.restore(*probe.processor);
  {
    MessageHandlerScope counting(count_messages);
    message_count() = 0;
    probe.process(1);
    state->messages = message_count();
  }
  state->transfers =
      cycle_transfers(state->before_cycle.saved(), probe, &state->updated, &state->new_tracks);
  state->chains = probe.processor->candidateChains.size();
  if (verbose) {
    for (const Transfer& t : state->transfers) {
      std::fprintf(stderr, "  %-52s %6lld x %4lld B = %9lld B\n", t.what.c_str(), t.count,
                   t.record_size, t.bytes());
    }
  }

  // The reference form must give the host the same bytes: rows, deleted ids and their counts.
  if (direct_form_selectable) {
    MessageHandlerScope quiet_again(discard_messages);
    Host reference;
    state->before_cycle.restore(*reference.processor);
    select_form(*reference.processor, Form::direct);
    reference.process(1);
    const bool same =
        reference.row_count == probe.row_count && reference.deleted_count == probe.deleted_count &&
        std::memcmp(reference.rows.get(), probe.rows.get(),
                    sizeof(Track[10]) * static_cast<std::size_t>(probe.row_count)) == 0 &&
        std::equal(reference.deleted.begin(), reference.deleted.begin() + probe.deleted_count,
                   probe.deleted.begin());
    if (!same) {
      std::fprintf(stderr, "the direct form's cycle differs from the library's\n");
      std::abort();
    }
  }
  slot = std::move(state);
  return *slot;
}

}  // namespace velmora_bench
