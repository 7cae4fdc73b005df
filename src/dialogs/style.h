#pragma once
// The look shared by the program's windows: fonts with fall-backs for machines without the
// Windows fonts, label and button style sheets, and small layout helpers. Window thread only.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace vireola::dialogs {

// "Segoe UI" at `pixels` pixel height (the toolkit sizes fonts in pixels).
QFont ui_font(int pixels, bool bold = false);
// "Consolas" for the console.
QFont console_font(int pixels);

// Gives a top-level window its solid background colour.
void set_window_colour(QWidget* window, const QColor& colour);

// A label in `colour`; wraps its text at `wrap_px` pixels (0: never) with lines justified
// left, or centred when `centred`.
QLabel* make_label(const QString& text, const QColor& colour, const QFont& font, int wrap_px,
                   QWidget* parent, bool centred = false);

// Applies the wrapping rule of `make_label` to the label's current text; call it again after
// the text changes.
void wrap_label(QLabel* label, int wrap_px);

// A filled button of the dialogs: `fill` with `hover`, rounded by `radius`; width and height
// in pixels (the toolkit's default is 140 x 28).
QPushButton* make_button(const QString& text, QWidget* parent, int width = 140, int height = 28,
                         int radius = 6, const char* fill = "#404040",
                         const char* hover = "#505050");

// Wraps `widget` in a transparent holder with the given margins (left, top, right, bottom),
// the way the toolkit pads a packed or gridded widget.
QWidget* padded(QWidget* widget, int left, int top, int right, int bottom);

// The text colour of buttons in the dark theme.
inline constexpr const char* BUTTON_TEXT = "#dce4ee";

}  // namespace vireola::dialogs
