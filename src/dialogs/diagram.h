#pragma once
// The "How to adjust layers" window: the layer diagram beside the main window. Not modal;
// every call opens one more window. Window thread only.

#include <QPoint>
#include <QSize>

namespace vireola::dialogs {

// The picture's size in the window: fitted into 1200 x 900, never enlarged.
QSize diagram_display_size(QSize picture);

// Opens the window; does nothing while a conversion run is active. A missing picture shows
// the "Error" information box instead (and waits for it); an unreadable one shows the window
// with a red error text.
void show_diagram();

}  // namespace vireola::dialogs
