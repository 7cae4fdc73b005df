#pragma once
// The about box: logo, name and version, author, contact and credit lines, "OK". Modal: it
// takes all input until closed, and returns only once it is gone. Window thread only.

#include <QSize>
#include <QString>

namespace vireola::dialogs {

// The logo's display size: its longer side becomes 120 pixels (smaller logos are enlarged).
QSize logo_display_size(QSize picture);

// The box's text for `year` (the current year when the box opens).
QString about_text(int year);

// Opens the box and waits for it; does nothing while a conversion run is active.
void show_about();

}  // namespace vireola::dialogs
