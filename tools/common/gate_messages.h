// The library's one debug message, counted: it writes one line for every plot-track pair its
// search gate passes, tens of thousands over a long run, so the tools count them instead of
// printing them.
#ifndef VELMORA_TOOLS_COMMON_GATE_MESSAGES_H
#define VELMORA_TOOLS_COMMON_GATE_MESSAGES_H

namespace velmora_tools {

// Installs the Qt message handler that counts the gated-pair messages; any other message goes on
// to the handler installed before it (stderr without one). Idempotent.
void install_message_counter();

// Gated-pair messages counted since the handler was installed.
long long gate_message_count();

}  // namespace velmora_tools

#endif  // VELMORA_TOOLS_COMMON_GATE_MESSAGES_H
