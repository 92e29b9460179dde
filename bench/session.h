// The host side of the benchmarks: a processor driven through its Velmora slots, the tracking
// profiles, a processor state saved once and restored before every timed call, and the steady
// states of the search-cycle benchmarks.
//
// The benchmarks link the library's static components, not libvelmora.so, together with the
// interface's own sources (the factory and the profile's C functions), so a host call here runs
// exactly the code a host of the shared library runs, while the benchmark may still save and
// restore the processor object between calls. The public interface offers no way to save a
// state; restoring one is what lets every iteration time the same call on the same data.
#ifndef VELMORA_BENCH_SESSION_H
#define VELMORA_BENCH_SESSION_H

#include <QtGlobal>
#include <memory>
#include <string>
#include <vector>

#include "bench/scene.h"
#include "interface/velmora.h"
#include "interface/velmora_profile.h"
#include "processor/data_process.h"

namespace velmora_bench {

enum class ProfileKind { defaults = 0, radar = 1 };

// The defaults, or velmora_profile_for_radar for the scene's accuracy.
VelmoraProfile profile_of(ProfileKind kind);
const char* profile_name(ProfileKind kind);

// Sets the process-wide profile through velmora_set_profile; it takes effect at the next
// data_preprocess. Aborts if the library refuses it.
void use_profile(ProfileKind kind);

// Rows the host provides: every live track, the tracks a cycle can start, a grant row.
constexpr int row_capacity = VelmoraLimits::max_rows;

// One processor, as Data_Process_Factory::GetB() makes it, and the host's output buffers. Every
// call goes through the Velmora slots.
class Host {
 public:
  explicit Host(const RadarPara& params = scene_params());

  Velmora& lib() { return *processor; }
  // data_preprocess, then track_process with the mode it returned; returns that mode.
  int send(Batch& batch);
  // track_process(mode) alone, for a batch filed earlier.
  void process(int mode);

  std::unique_ptr<velmora::Data_Process> processor;
  std::unique_ptr<Track[][10]> rows;
  std::vector<int> deleted;
  int row_count = 0;
  int deleted_count = 0;
};

// A processor state saved once. restore() gives a processor that state with none of its
// containers shared with the saved copy: Qt containers share on copy and copy on the first
// write, and that copy must not land inside the timed call.
class SavedState {
 public:
  SavedState() = default;
  explicit SavedState(const velmora::Data_Process& state);
  void restore(velmora::Data_Process& into) const;
  const velmora::Data_Process& saved() const { return saved_; }

 private:
  velmora::Data_Process saved_;
  std::vector<const void*> saved_blocks_;  // sorted; none may appear in a restored state
};

// The pair gathering of the search gate and of track initiation: the library's (fast) form, or
// the all-pairs (direct) one kept as the reference, selected per processor object by internal
// switches the benchmark reaches because it links the static components.
enum class Form { library = 0, direct = 1 };
constexpr bool direct_form_selectable = true;
inline void select_form(velmora::Data_Process& processor, Form form) {
  if (form == Form::direct) {
    processor.searchTracker.gathering = velmora::CandidateGathering::direct;
    processor.trackInitiator.gathering = velmora::CandidateGathering::direct;
  }
}

// Message handlers: one that discards, and one that counts into message_count().
void discard_messages(QtMsgType, const QMessageLogContext&, const QString&);
void count_messages(QtMsgType, const QMessageLogContext&, const QString&);
long long& message_count();

// Installs a handler for the lifetime of the object and puts the previous one back after.
class MessageHandlerScope {
 public:
  explicit MessageHandlerScope(QtMessageHandler handler)
      : previous_(qInstallMessageHandler(handler)) {}
  ~MessageHandlerScope() { qInstallMessageHandler(previous_); }
  MessageHandlerScope(const MessageHandlerScope&) = delete;
  MessageHandlerScope& operator=(const MessageHandlerScope&) = delete;

 private:
  QtMessageHandler previous_;
};

// One block of bytes a stage writes: `count` records of `record_size` bytes.
struct Transfer {
  std::string what;
  long long count;
  long long record_size;
  long long bytes() const { return count * record_size; }
};

// A search cycle in its steady state: the scene's turns have run until the tracks exist, the
// 16th batch of the next turn is filed and its mode-1 call is next.
struct SearchState {
  SavedState before_cycle;
  int tracks = 0;                   // live tracks the cycle gates
  int plots = 0;                    // plots the cycle gets
  int updated = 0;                  // tracks the cycle gave a plot
  int new_tracks = 0;               // tracks the cycle's initiation confirmed
  int chains = 0;                   // candidate chains after the cycle
  long long messages = 0;           // debug messages of the cycle: one per gated pair
  std::vector<Transfer> transfers;  // what the cycle's data flow writes (see bench/README.md)
};

// Turns of the scene run before the saved cycle: at full load the track count is within 2 % of
// the targets' by then (VELMORA_BENCH_VERBOSE=1 prints it turn by turn).
constexpr int warm_up_turns = 10;

// The steady state for (targets, plots per turn, profile) and a dense patch of patch_plots on
// top, after `turns` turns, made on first use and kept for the rest of the process.
const SearchState& search_state(int targets,
                                int plots_per_turn,
                                ProfileKind profile,
                                int patch_plots = 0,
                                int turns = warm_up_turns);

// The record copies one search cycle makes, counted from its state before and after the call.
std::vector<Transfer> cycle_transfers(const velmora::Data_Process& before,
                                      const Host& after,
                                      int* updated,
                                      int* new_tracks);

long long total_bytes(const std::vector<Transfer>& transfers);

}  // namespace velmora_bench

#endif  // VELMORA_BENCH_SESSION_H
