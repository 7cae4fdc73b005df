#include "app/widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "core/app_state.h"
#include "core/guard.h"
#include "dialogs/style.h"

namespace vireola::app {

SegmentedButton::SegmentedButton(const QStringList& values, const QString& initial, QWidget* parent)
    : QWidget(parent), value_(initial) {
  setObjectName("segmented");
  setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(3, 3, 3, 3);
  row->setSpacing(0);
  for (const QString& v : values) {
    auto* b = new QPushButton(v, this);
    b->setCheckable(true);
    b->setFont(dialogs::ui_font(12));
    b->setFixedHeight(22);
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(v) + 24);
    segments_.push_back(b);
    row->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, v] {
      set_value(v);
      if (command_) run_guarded([this, v] { command_(v); });
    });
  }
  setFixedHeight(28);
  restyle();
}

void SegmentedButton::set_value(const QString& value) {
  value_ = value;
  for (auto* b : segments_) b->setChecked(b->text() == value_);
}

void SegmentedButton::set_selected_colours(const QColor& selected, const QColor& hover) {
  selected_ = selected;
  selected_hover_ = hover;
  restyle();
}

QPushButton* SegmentedButton::segment(const QString& value) const {
  for (auto* b : segments_)
    if (b->text() == value) return b;
  return nullptr;
}

void SegmentedButton::restyle() {
  setStyleSheet(
      QStringLiteral("#segmented { background: %1; border-radius: 6px; }"
                     "QPushButton { background: %1; color: %5; border: none; border-radius: 4px;"
                     " padding: 0px 10px; }"
                     "QPushButton:hover { background: %2; }"
                     "QPushButton:checked { background: %3; }"
                     "QPushButton:checked:hover { background: %4; }"
                     "QPushButton:disabled { color: #8a8a8a; }")
          .arg(BUTTON_COLOR, BUTTON_HOVER, selected_.name(), selected_hover_.name(),
               dialogs::BUTTON_TEXT));
  set_value(value_);
}

CheckBox::CheckBox(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setCheckable(true);
  setFont(dialogs::ui_font(12));
  setCursor(Qt::ArrowCursor);
}

QSize CheckBox::sizeHint() const {
  return {24 + 6 + fontMetrics().horizontalAdvance(text()) + 2, 24};
}

void CheckBox::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CheckBox::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void CheckBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.5);
  const QRectF box(1.5, 1.5, 21, 21);
  QPainterPath path;
  path.addRoundedRect(box, 5, 5);
  if (isChecked()) {
    p.fillPath(path, QColor(hover_ ? "#dd4444" : ALERT_COLOR));
    QPen tick(QColor("#ffffff"), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tick);
    const QPointF pts[] = {{7, 12.5}, {10.5, 16}, {17, 8.5}};
    p.drawPolyline(pts, 3);
  } else {
    if (hover_) p.fillPath(path, QColor(BUTTON_HOVER));
    p.setPen(QPen(QColor("#686868"), 3));
    p.drawPath(path);
  }
  p.setPen(QColor(TEXT_FG));
  p.setFont(font());
  p.drawText(QRect(30, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace vireola::app
