#pragma once
// Qt's platform plugins warn on every run about what a window system without a screen cannot
// do; the tool's standard error is for the reasons of its exit status.

#include <QString>

namespace vireola::simrun {

// True for the known warnings of the offscreen and xcb plugins and of QStandardPaths about an
// unset runtime folder.
bool is_platform_chatter(const QString& message);

// Installs a Qt message handler that drops those warnings and passes every other message on to
// the handler installed before it. Call once, before the QApplication is made.
void filter_platform_chatter();

}  // namespace vireola::simrun
