// The Qt message filter of vireola-simrun: the platform plugins' known warnings go, every other
// message still reaches the handler before it.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "platform_warnings.h"

namespace vireola::simrun {
namespace {

// A Qt message handler is a plain function pointer and can't capture anything, so the texts it
// hears are collected in a global.
QStringList g_heard;

void hear(QtMsgType, const QMessageLogContext&, const QString& message) { g_heard << message; }

TEST(PlatformWarnings, OnlyTheKnownWarningsAreDropped) {
  // Installed before the filter, so that hear is the handler the filter passes messages on to.
  const QtMessageHandler before = qInstallMessageHandler(hear);
  filter_platform_chatter();
  g_heard.clear();
  qWarning("This plugin does not support propagateSizeHints()");
  qWarning("This plugin does not support raise()");
  qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-x'");
  // Shares its opening words with two dropped warnings, so a filter matching only that prefix
  // would fail here.
  qWarning("This plugin does not support grabbing the keyboard");
  qWarning("QStandardPaths: wrong permissions on runtime directory /tmp/x, 0755 instead of 0700");
  // Holds a known warning in full, but after other text, and must still get through.
  qWarning("run 1: This plugin does not support raise()");
  qCritical("a critical message");
  qInstallMessageHandler(before);
  // Seven messages go in and four are expected; the list comparison also checks their order.
  EXPECT_EQ(g_heard,
            (QStringList{"This plugin does not support grabbing the keyboard",
                         "QStandardPaths: wrong permissions on runtime directory /tmp/x, 0755 "
                         "instead of 0700",
                         "run 1: This plugin does not support raise()", "a critical message"}));
}

}  // namespace
}  // namespace vireola::simrun
