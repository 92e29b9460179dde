#include "common/gate_messages.h"

#include <QLatin1String>
#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace velmora_tools {
namespace {

long long g_gate_messages = 0;
QtMessageHandler g_previous_handler = nullptr;
bool g_installed = false;

void count_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtDebugMsg && message == QLatin1String("asooooooooooo")) {
    ++g_gate_messages;
    return;
  }
  if (g_previous_handler) {
    g_previous_handler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

}  // namespace

void install_message_counter() {
  if (g_installed) return;
  g_previous_handler = qInstallMessageHandler(count_messages);
  g_installed = true;
}

long long gate_message_count() { return g_gate_messages; }

}  // namespace velmora_tools
