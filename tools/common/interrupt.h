// SIGINT and SIGTERM for the host programs: a signal only sets a flag (nothing else is safe in a
// handler); the programs' loops ask for it and unwind with Interrupted, so that every temporary
// file and folder is removed on the way out by the objects that own them; main then dies of the
// same signal, with the status a shell expects of an interrupted program (130, 143).
#ifndef VELMORA_TOOLS_COMMON_INTERRUPT_H
#define VELMORA_TOOLS_COMMON_INTERRUPT_H

#include <stdexcept>

namespace velmora_tools {

class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(int signal_number);
  int signal_number;
};

// Installs the handlers of SIGINT and SIGTERM. A blocked read returns (EINTR) instead of
// resuming, so that a wait on a child's output notices the signal. Idempotent.
void catch_interrupts();

// The signal caught, 0 for none.
int interrupt_signal();

// Throws Interrupted once a signal has been caught.
void throw_if_interrupted();

// When a signal was caught: dies of it, as if it had never been caught. Returns otherwise.
void die_if_interrupted();

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_INTERRUPT_H
