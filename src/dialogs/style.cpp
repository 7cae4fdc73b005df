/*
 * Builds the fonts, colours, labels and buttons from which windows are put together. The functions
 * keep no state between calls; each returns a new object or changes the widget it is given.
 * make_label finishes through wrap_label, which measures with the label's own font, so text and
 * font must be set before it runs.
 */
#include "dialogs/style.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

namespace vireola::dialogs {

QFont ui_font(int pixels, bool bold) {
  QFont f;
  f.setFamilies({"Segoe UI", "DejaVu Sans", "Noto Sans", "Arial"});
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

QFont console_font(int pixels) {
  QFont f;
  f.setFamilies({"Consolas", "DejaVu Sans Mono", "Noto Mono", "Courier New"});
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(pixels);
  // Consolas is narrower than the usual monospaced fall-backs: shrink those to about the same
  // advance so that lines wrap where they do with Consolas.
  if (!QFontInfo(f).family().contains("Consolas", Qt::CaseInsensitive)) {
    // Eleven twelfths, rounded to nearest in integers: 12 gives 138 / 12 = 11 and 14 gives 160 /
    // 12 = 13. The lower bound matters because Qt rejects a pixel size of 0.
    f.setPixelSize(std::max(1, (pixels * 11 + 6) / 12));
  }
  return f;
}

void set_window_colour(QWidget* window, const QColor& colour) {
  QPalette pal = window->palette();
  pal.setColor(QPalette::Window, colour);
  window->setPalette(pal);
  window->setAutoFillBackground(true);
}

QLabel* make_label(const QString& text, const QColor& colour, const QFont& font, int wrap_px,
                   QWidget* parent, bool centred) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: transparent; }").arg(colour.name()));
  label->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
  wrap_label(label, wrap_px);
  return label;
}

void wrap_label(QLabel* label, int wrap_px) {
  int widest = 0;
  if (wrap_px > 0) {
    QFontMetrics fm(label->font());
    for (const QString& line : label->text().split('\n'))
      widest = std::max(widest, fm.horizontalAdvance(line));
  }
  // A wrap_px of 0 leaves widest at 0, so the label never wraps; a line exactly wrap_px wide stays
  // whole too.
  const bool wrap = widest > wrap_px;
  label->setWordWrap(wrap);
  if (wrap) {
    label->setFixedWidth(wrap_px);
  } else {
    // An earlier call may have pinned both limits with setFixedWidth, so both are released when
    // the new text fits.
    label->setMinimumWidth(0);
    label->setMaximumWidth(QWIDGETSIZE_MAX);
  }
}

QPushButton* make_button(const QString& text, QWidget* parent, int width, int height, int radius,
                         const char* fill, const char* hover) {
  auto* b = new QPushButton(text, parent);
  b->setFixedSize(width, height);
  b->setCursor(Qt::ArrowCursor);
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                  " border-radius: %3px; padding: 0px; }"
                                  "QPushButton:hover { background: %4; }"
                                  "QPushButton:disabled { color: #8a8a8a; }")
                       .arg(fill, BUTTON_TEXT)
                       .arg(radius)
                       .arg(hover));
  return b;
}

QWidget* padded(QWidget* widget, int left, int top, int right, int bottom) {
  // The current parent is read before addWidget moves the widget into the holder; callers lay out
  // the holder, not the widget.
  auto* holder = new QWidget(widget->parentWidget());
  auto* lay = new QHBoxLayout(holder);
  lay->setContentsMargins(left, top, right, bottom);
  lay->setSpacing(0);
  lay->addWidget(widget);
  return holder;
}

}  // namespace vireola::dialogs
