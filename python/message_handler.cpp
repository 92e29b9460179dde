#include "message_handler.h"

#include <QString>
#include <atomic>
#include <cstdio>

namespace velmora_py {
namespace {

// The handler runs inside library calls, which run without the Python GIL: it never touches a
// Python object, and its state is atomic so that a reader in another thread sees whole values.
std::atomic<int> g_mode{static_cast<int>(DebugMode::count)};
std::atomic<long long> g_count{0};
std::atomic<QtMessageHandler> g_gate_counter{nullptr};
QtMessageHandler g_previous = nullptr;
bool g_installed = false;

bool is_gate_message(QtMsgType type, const QString& message) {
  return type == QtDebugMsg && message == QLatin1String("asooooooooooo");
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (is_gate_message(type, message)) {
    if (QtMessageHandler counter = g_gate_counter.load()) {
      counter(type, context, message);
      return;
    }
    switch (static_cast<DebugMode>(g_mode.load())) {
      case DebugMode::print:
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        ++g_count;
        break;
      case DebugMode::count:
        ++g_count;
        break;
      case DebugMode::ignore:
        break;
    }
    return;
  }
  if (g_previous) {
    g_previous(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

}  // namespace

void install_message_handler() {
  if (g_installed) return;
  g_previous = qInstallMessageHandler(handle);
  g_installed = true;
}

void set_debug_mode(DebugMode mode) { g_mode = static_cast<int>(mode); }
DebugMode debug_mode() { return static_cast<DebugMode>(g_mode.load()); }
long long debug_count() { return g_count.load(); }
void reset_debug_count() { g_count = 0; }
void route_gate_messages_to(QtMessageHandler counter) { g_gate_counter = counter; }
QtMessageHandler module_message_handler() { return handle; }

}  // namespace velmora_py
