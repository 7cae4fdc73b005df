/*
 * Provides the fonts, canvases and text drawing that the pictures share. load_fonts stores the
 * family name that ui_font needs, so it has to run first. Plain and rich text are both measured
 * before they are painted, and text that does not fit raises DrawingError, which turns a layout
 * mistake into a failed run instead of a clipped picture.
 */
#include "painting.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace vireola::resgen {

namespace {

// Empty until load_fonts has loaded both files; a failed load leaves the previous value.
QString g_family;

constexpr int kDotsPerMeter = 3780;  // 96 dpi

// Shared by measuring and drawing, so rich_text_height predicts what draw_rich_text lays out at
// the same width. The zero margin keeps Qt's default border out of those sizes.
void prepare_document(QTextDocument& doc, const QString& html, const QFont& font,
                      double width) {
  doc.setDocumentMargin(0);
  doc.setDefaultFont(font);
  doc.setHtml(html);
  doc.setTextWidth(width);
}

}  // namespace

void load_fonts(const QString& dir) {
  const QStringList files = {QStringLiteral("DejaVuSans.ttf"),
                             QStringLiteral("DejaVuSans-Bold.ttf")};
  QString family;
  for (const QString& name : files) {
    const QString path = QDir(dir).filePath(name);
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
      throw DrawingError("cannot load font " + path.toStdString());
    }
    // The last name wins, which is fine because both files belong to the same family; ui_font
    // picks the weight through setBold.
    family = families.front();
  }
  g_family = family;
}

QFont ui_font(int pixel_size, bool bold) {
  if (g_family.isEmpty()) {
    throw DrawingError("fonts not loaded");
  }
  QFont font(g_family);
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setKerning(true);
  return font;
}

QImage new_canvas(int width, int height, const QColor& fill) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.setDotsPerMeterX(kDotsPerMeter);
  image.setDotsPerMeterY(kDotsPerMeter);
  // Needed even for an empty canvas, since a new QImage holds uninitialised pixels.
  image.fill(fill);
  return image;
}

void draw_text(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
               const QColor& color, int flags) {
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  const int all_flags = flags | Qt::TextWordWrap;
  // Measures with the painter's current font, so setFont has to come first. The half pixel of
  // slack below absorbs rounding.
  const QRectF needed = painter.boundingRect(box, all_flags, text);
  if (needed.width() > box.width() + 0.5 || needed.height() > box.height() + 0.5) {
    painter.restore();
    throw DrawingError("text does not fit its box: \"" + text.toStdString() + "\"");
  }
  painter.drawText(box, all_flags, text);
  painter.restore();
}

double rich_text_height(const QString& html, const QFont& font, double width) {
  QTextDocument doc;
  prepare_document(doc, html, font, width);
  return doc.size().height();
}

// Finds by bisection about the narrowest width that needs no more height than max_width does,
// which evens out the line lengths. From 300 it tries 150; if that wraps onto more lines, 225 is
// next.
double balanced_width(const QString& html, const QFont& font, double max_width) {
  const double height = rich_text_height(html, font, max_width);
  double narrow = 1;
  double wide = max_width;
  while (wide - narrow > 1) {
    const double mid = std::floor((narrow + wide) / 2);
    if (rich_text_height(html, font, mid) > height + 0.5) {
      narrow = mid;
    } else {
      wide = mid;
    }
  }
  // `wide` only ever takes widths that kept the height, so it is the one to return.
  return wide;
}

double draw_rich_text(QPainter& painter, const QRectF& box, const QString& html,
                      const QFont& font, const QColor& color) {
  QTextDocument doc;
  prepare_document(doc, html, font, box.width());
  const QSizeF size = doc.size();
  // The height alone would miss a line too wide for the box, so the ideal width is checked as
  // well.
  if (size.height() > box.height() + 0.5 || doc.idealWidth() > box.width() + 0.5) {
    throw DrawingError("text does not fit its box: \"" + doc.toPlainText().toStdString() +
                       "\"");
  }
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, color);
  painter.save();
  // The document draws from its own origin, so the painter is moved to the box.
  painter.translate(box.topLeft());
  doc.documentLayout()->draw(&painter, context);
  painter.restore();
  return size.height();
}

}  // namespace vireola::resgen
