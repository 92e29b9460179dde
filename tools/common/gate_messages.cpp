/*
 * Counts the library's gate messages from inside a Qt message handler and passes other messages
 * on. Each match raises a running total; the tally mode then decides whether the resettable tally
 * rises too and whether the text is printed.
 */
#include "common/gate_messages.h"

#include <QLatin1String>
#include <QString>
#include <atomic>
#include <cstdio>

#include "velmora.h"

namespace velmora_tools {
namespace {

std::atomic<long long> g_gate_messages{0};
std::atomic<long long> g_tally{0};
std::atomic<int> g_tally_mode{static_cast<int>(TallyMode::count)};
QtMessageHandler g_previous_handler = nullptr;
bool g_installed = false;

void count_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (is_gate_message(type, message)) {
    ++g_gate_messages;
    switch (static_cast<TallyMode>(g_tally_mode.load())) {
      case TallyMode::print:
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        ++g_tally;
        break;
      case TallyMode::count:
        ++g_tally;
        break;
      case TallyMode::ignore:
        break;
    }
    // Gate messages end here in every mode, ignore included, so the previous handler does not see
    // them.
    return;
  }
  if (g_previous_handler) {
    g_previous_handler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

}  // namespace

bool is_gate_message(QtMsgType type, const QString& message) {
  return type == QtDebugMsg && message == QLatin1String(velmora_gate_message());
}

void install_message_counter() {
  // A second install would get count_messages itself back as the previous handler, and forwarding
  // a message would then recurse without end.
  if (g_installed) return;
  g_previous_handler = qInstallMessageHandler(count_messages);
  g_installed = true;
}

long long gate_message_count() { return g_gate_messages.load(); }

void set_tally_mode(TallyMode mode) { g_tally_mode = static_cast<int>(mode); }
TallyMode tally_mode() { return static_cast<TallyMode>(g_tally_mode.load()); }
long long gate_message_tally() { return g_tally.load(); }
// The running total stays as it is, so a difference taken across a reset still holds.
void reset_gate_message_tally() { g_tally = 0; }

}  // namespace velmora_tools
