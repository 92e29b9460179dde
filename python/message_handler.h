// The Qt message handler of the Python module. The library writes one debug message for every
// plot-track pair that passes the search gate; a Python session wants it counted, printed or
// dropped, and a simulator run in the same process wants to count it itself.
#ifndef VELMORA_PYTHON_MESSAGE_HANDLER_H
#define VELMORA_PYTHON_MESSAGE_HANDLER_H

#include <QtGlobal>

namespace velmora_py {

enum class DebugMode { count, print, ignore };

// Installs the handler on top of whatever handler was there; idempotent. Messages other than the
// gate message go to the handler it replaced (Qt's own when there was none).
void install_message_handler();

// What the handler does with the gate message. count: counts it; print: counts it and writes it
// to stderr; ignore: neither.
void set_debug_mode(DebugMode mode);
DebugMode debug_mode();

// Gate messages counted since the last reset.
long long debug_count();
void reset_debug_count();

// While `counter` is set, every gate message goes to it instead (the simulator's own handler,
// which counts them for its run record); nullptr gives them back to the debug mode.
void route_gate_messages_to(QtMessageHandler counter);

// The module's handler, for code that must put it back on top after installing another.
QtMessageHandler module_message_handler();

}  // namespace velmora_py

#endif  // VELMORA_PYTHON_MESSAGE_HANDLER_H
