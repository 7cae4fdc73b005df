#pragma once

// Shared pieces of the resource drawings: the program's colours, the bundled-by-system fonts
// and text placement that refuses to clip.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include <stdexcept>

class QPainter;

namespace vireola::resgen {

// The program's dark theme.
inline const QColor kWindow{0x2b, 0x2b, 0x2b};
inline const QColor kConsole{0x1e, 0x1e, 0x1e};
inline const QColor kText{0xcc, 0xcc, 0xcc};
inline const QColor kDimText{0x99, 0x99, 0x99};
inline const QColor kAccent{0xcc, 0x33, 0x33};
inline const QColor kButton{0x40, 0x40, 0x40};
inline const QColor kBorder{0x55, 0x55, 0x55};

// Photoshop layer colour labels as the layers panel shows them.
inline const QColor kLabelRed{0xc8, 0x44, 0x44};
inline const QColor kLabelGreen{0x4f, 0x9a, 0x55};
inline const QColor kLabelBlue{0x4a, 0x78, 0xc2};

// Film colours: the orange mask of a colour negative and its sprocket holes, which a scanner
// sees as bright light.
inline const QColor kFilmBase{0xc8, 0x74, 0x3a};
inline const QColor kFilmHole{0xf2, 0xf0, 0xea};

// Raised when a drawing cannot be made as designed (text that would be clipped, a missing
// font); the generator then fails instead of shipping a damaged picture.
class DrawingError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Loads DejaVu Sans and DejaVu Sans Bold from `dir` and makes them the only faces the
// drawings use, so the pictures do not depend on which other fonts a machine has.
void load_fonts(const QString& dir);

// A DejaVu Sans face of `pixel_size` pixels (pixel sizes keep the drawings independent of
// the screen resolution the offscreen platform reports).
QFont ui_font(int pixel_size, bool bold = false);

// A transparent ARGB canvas with a fixed physical resolution, so the PNG bytes never depend
// on the platform's notion of screen DPI.
QImage new_canvas(int width, int height, const QColor& fill = Qt::transparent);

// Draws `text` (plain, wrapped at word boundaries) in `box`. Throws DrawingError when the
// wrapped text needs more room than `box`: a caption never silently loses its end.
void draw_text(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
               const QColor& color, int flags = Qt::AlignLeft | Qt::AlignTop);

// Draws a small piece of rich text (HTML subset: <b>, <span style="color:...">) wrapped to
// the width of `box`, with `color` as the default colour. Throws DrawingError when it needs
// more height than `box` has. Returns the height used.
double draw_rich_text(QPainter& painter, const QRectF& box, const QString& html,
                      const QFont& font, const QColor& color);

// Height that draw_rich_text would use for `html` at `width`.
double rich_text_height(const QString& html, const QFont& font, double width);

// The narrowest width, at most `max_width`, at which `html` wraps into as few lines as at
// `max_width`: wrapping at it evens out the lines, so no paragraph ends in a lone word.
double balanced_width(const QString& html, const QFont& font, double max_width);

}  // namespace vireola::resgen
