// The library's one debug message, counted: it writes one line for every plot-track pair its
// search gate passes, tens of thousands over a long run, so the hosts count them instead of
// printing them. One Qt message handler for every host program of this repository: the
// simulator, the replay and the Python module.
#ifndef VELMORA_TOOLS_COMMON_GATE_MESSAGES_H
#define VELMORA_TOOLS_COMMON_GATE_MESSAGES_H

#include <QtGlobal>

class QString;

namespace velmora_tools {

// True for the library's gated-pair message (velmora_gate_message() on the debug stream).
bool is_gate_message(QtMsgType type, const QString& message);

// Installs the Qt message handler that counts the gated-pair messages; any other message goes on
// to the handler installed before it (stderr without one). Idempotent.
void install_message_counter();

// Gated-pair messages counted since the handler was installed, whatever the tally mode: a run
// record takes the difference over its run.
long long gate_message_count();

// The tally a host session shows its user (the Python module's debug_count): count tallies the
// gate message, print tallies it and writes it to stderr, ignore does neither. The handler runs
// inside library calls, which a Python host makes without its interpreter lock: the mode and
// both counts are atomic, so that a reader in another thread sees whole values.
enum class TallyMode { count, print, ignore };
void set_tally_mode(TallyMode mode);
TallyMode tally_mode();
long long gate_message_tally();
void reset_gate_message_tally();

// Sets the tally mode for a scope and puts the previous one back after it (a simulator run in a
// Python session counts its own messages, and neither prints nor tallies them).
class TallyModeScope {
 public:
  explicit TallyModeScope(TallyMode mode) : saved_(tally_mode()) { set_tally_mode(mode); }
  ~TallyModeScope() { set_tally_mode(saved_); }
  TallyModeScope(const TallyModeScope&) = delete;
  TallyModeScope& operator=(const TallyModeScope&) = delete;

 private:
  TallyMode saved_;
};

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_GATE_MESSAGES_H
