#include "platform_warnings.h"

#include <QtGlobal>

namespace vireola::simrun {
namespace {

QtMessageHandler g_next = nullptr;

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && is_platform_chatter(message)) return;
  if (g_next) g_next(type, context, message);
}

}  // namespace

bool is_platform_chatter(const QString& message) {
  return message == QLatin1String("This plugin does not support propagateSizeHints()") ||
         message == QLatin1String("This plugin does not support raise()") ||
         message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

void filter_platform_chatter() {
  // A second call would make the handler its own successor.
  static const bool installed = (g_next = qInstallMessageHandler(handle), true);
  (void)installed;
}

}  // namespace vireola::simrun
