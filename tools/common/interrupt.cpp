/*
 * Records a signal in a flag and lets ordinary code poll it, throw on it or end the process by it.
 */
#include "common/interrupt.h"

#include <csignal>
#include <string>

#ifndef _WIN32
#include <signal.h>
#endif

namespace velmora_tools {
namespace {

// The type is one a handler may write while normal code reads it. Nothing here sets it back to 0,
// so throw_if_interrupted() keeps throwing after the first signal.
volatile std::sig_atomic_t g_signal = 0;

extern "C" void note_signal(int signal_number) { g_signal = signal_number; }

}  // namespace

Interrupted::Interrupted(int signal_number_)
    : std::runtime_error("interrupted by signal " + std::to_string(signal_number_)),
      signal_number(signal_number_) {}

void catch_interrupts() {
#ifdef _WIN32
  std::signal(SIGINT, note_signal);
  std::signal(SIGTERM, note_signal);
#else
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

int interrupt_signal() { return g_signal; }

void throw_if_interrupted() {
  if (g_signal != 0) throw Interrupted(g_signal);
}

void die_if_interrupted() {
  const int s = g_signal;
  if (s == 0) return;
  // The default action must be back before the raise, or note_signal would merely set the flag
  // again.
  std::signal(s, SIG_DFL);
  std::raise(s);
}

}  // namespace velmora_tools
