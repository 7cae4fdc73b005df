/*
 * Draws the two sampling help pictures on fresh canvases of one size. Both entry functions paint
 * back to front: title, film strip, negative frames, then the selection marks, and last the
 * captions. Coordinates are plain pixels, so strip, frames and text boxes have to be moved
 * together. load_fonts must have succeeded first, because ui_font throws without a family, and
 * draw_text throws rather than cut off text that outgrows its box.
 */
#include "drawings.h"
#include "painting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace vireola::resgen {

namespace {

// Both pictures fit the help window's 330 x 330 box unscaled, so their text stays crisp.
constexpr int kWidth = 330;
// The text rows use this height up: captions of 34 pixels start at 206 and 244 and end at 240 and
// 278, and the closing line runs from 284 to 304.
constexpr int kHeight = 312;
// Spans x 14 to 316 and y 46 to 196. Caption boxes also end at x 316, so text and strip share a
// right edge.
const QRectF kStrip(14, 46, 302, 150);
constexpr double kHoleTop = 52;
// The lower holes start 4 pixels below this value, at 184, and end at 194, just inside the strip's
// bottom edge at 196.
constexpr double kHoleBottom = 180;

const QColor kGood(0x6c, 0xc0, 0x6c);

// Leaves the painter without a pen and with the hole brush set, so whatever is drawn next must
// choose its own.
void draw_strip_base(QPainter& p) {
  QLinearGradient base(kStrip.topLeft(), kStrip.bottomLeft());
  base.setColorAt(0.0, kFilmBase.darker(108));
  base.setColorAt(0.5, kFilmBase);
  base.setColorAt(1.0, kFilmBase.darker(108));
  p.setPen(Qt::NoPen);
  p.fillRect(kStrip, base);

  // Sprocket holes let the scanner light through: they come out white.
  p.setBrush(kFilmHole);
  // Stops before a hole would cross the strip's right end: x runs 22, 46, ... 286, which gives 12
  // holes, and the next at 310 would reach 324, past 316.
  for (double x = kStrip.left() + 8; x + 14 <= kStrip.right(); x += 24) {
    p.drawRoundedRect(QRectF(x, kHoleTop, 14, 10), 2, 2);
    p.drawRoundedRect(QRectF(x, kHoleBottom + 4, 14, 10), 2, 2);
  }
}

// One frame of the negative: a landscape with its tones and colours inverted under the mask.
void draw_negative_frame(QPainter& p, const QRectF& frame) {
  // The clip, pen and brush set below last only until the restore, so the caller's painter state
  // survives.
  p.save();
  p.setClipRect(frame);
  QLinearGradient sky(frame.topLeft(), frame.bottomLeft());
  sky.setColorAt(0.0, QColor(0x7a, 0x3c, 0x1c));
  // Below 60 percent of the height the gradient simply holds this colour; the hills cover most of
  // that part.
  sky.setColorAt(0.6, QColor(0xa8, 0x5c, 0x2e));
  p.setPen(Qt::NoPen);
  p.fillRect(frame, sky);

  // Maps fractions of the frame to pixels, so one landscape fits frames of any size; (0, 0) is the
  // top left and (1, 1) the bottom right.
  const auto at = [&](double fx, double fy) {
    return QPointF(frame.left() + fx * frame.width(), frame.top() + fy * frame.height());
  };
  p.setBrush(QColor(0x2e, 0x4a, 0x66));
  // Both radii come from the height, which keeps the disc round in a frame that is wider than
  // tall.
  p.drawEllipse(at(0.72, 0.28), frame.height() * 0.11, frame.height() * 0.11);

  QPainterPath far_hills;
  far_hills.moveTo(at(0, 0.62));
  far_hills.cubicTo(at(0.25, 0.42), at(0.45, 0.58), at(0.62, 0.48));
  far_hills.cubicTo(at(0.78, 0.40), at(0.9, 0.52), at(1, 0.50));
  far_hills.lineTo(at(1, 1));
  far_hills.lineTo(at(0, 1));
  far_hills.closeSubpath();
  p.setBrush(QColor(0xc0, 0x7e, 0x8a));
  p.drawPath(far_hills);

  // Painted after the far hills so that it overlaps their lower part and reads as nearer.
  QPainterPath field;
  field.moveTo(at(0, 0.80));
  field.cubicTo(at(0.3, 0.66), at(0.6, 0.86), at(1, 0.72));
  field.lineTo(at(1, 1));
  field.lineTo(at(0, 1));
  field.closeSubpath();
  p.setBrush(QColor(0xd8, 0xa0, 0xb0));
  p.drawPath(field);
  p.restore();
}

void draw_title(QPainter& p, const QString& text) {
  draw_text(p, QRectF(12, 10, kWidth - 24, 26), text, ui_font(15, true), kText,
            Qt::AlignHCenter | Qt::AlignTop);
}

// Caption lines under the strip; `mark` is a check, a cross or nothing.
void draw_caption(QPainter& p, double top, const QString& mark, const QColor& mark_color,
                  const QString& text) {
  if (!mark.isEmpty()) {
    draw_text(p, QRectF(14, top, 18, 20), mark, ui_font(14, true), mark_color);
  }
  // The text starts at x 34 whether or not there is a mark, so captions stay aligned.
  draw_text(p, QRectF(34, top, kWidth - 48, 34), text, ui_font(13), kText);
}

// Solid white goes down first and black dashes on top, so the white shows in the gaps and the
// outline reads on light and dark ground. Dash lengths count in pen widths: 3 x 1.6 is 4.8 pixels.
void draw_marching_ants(QPainter& p, const QRectF& rect) {
  p.save();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 1.6));
  p.drawRect(rect);
  QPen dash(Qt::black, 1.6);
  dash.setDashPattern({3, 3});
  p.setPen(dash);
  p.drawRect(rect);
  p.restore();
}

// The arrow pointer at the end of a drag.
void draw_pointer(QPainter& p, const QPointF& tip) {
  QPainterPath arrow;
  arrow.moveTo(tip);
  arrow.lineTo(tip + QPointF(0, 17));
  arrow.lineTo(tip + QPointF(4.5, 13));
  arrow.lineTo(tip + QPointF(8, 20));
  arrow.lineTo(tip + QPointF(10.5, 19));
  arrow.lineTo(tip + QPointF(7.2, 12));
  arrow.lineTo(tip + QPointF(12.5, 12));
  arrow.closeSubpath();
  p.save();
  p.setPen(QPen(Qt::black, 1.2));
  p.setBrush(Qt::white);
  p.drawPath(arrow);
  p.restore();
}

// Photoshop's colour sampler marker: a target with the sampler's number beside it.
void draw_sampler(QPainter& p, const QPointF& c, int number, const QPointF& label_offset) {
  p.save();
  p.setBrush(Qt::NoBrush);
  // The wide black pass lies under the thin white one, leaving (3.2 - 1.4) / 2 = 0.9 pixels of
  // black on each side of every line.
  p.setPen(QPen(Qt::black, 3.2));
  p.drawEllipse(c, 6.5, 6.5);
  p.drawLine(c + QPointF(-11, 0), c + QPointF(11, 0));
  p.drawLine(c + QPointF(0, -11), c + QPointF(0, 11));
  p.setPen(QPen(Qt::white, 1.4));
  p.drawEllipse(c, 6.5, 6.5);
  p.drawLine(c + QPointF(-11, 0), c + QPointF(11, 0));
  p.drawLine(c + QPointF(0, -11), c + QPointF(0, 11));

  const QRectF tag(c + label_offset, QSizeF(15, 16));
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawRect(tag);
  p.restore();
  draw_text(p, tag, QString::number(number), ui_font(12, true), Qt::black, Qt::AlignCenter);
}

}  // namespace

QImage draw_select_mask() {
  QImage image = new_canvas(kWidth, kHeight, kWindow);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  draw_title(p, "Select plain orange film base");
  draw_strip_base(p);
  // Frame A covers x 28 to 198 and frame B starts at 246, which leaves 48 pixels of plain base
  // between them.
  const QRectF frame_a(kStrip.left() + 14, 72, 170, 102);
  const QRectF frame_b(kStrip.left() + 232, 72, 120, 102);
  draw_negative_frame(p, frame_a);
  p.save();
  p.setClipRect(kStrip);
  draw_negative_frame(p, frame_b);
  p.restore();

  // The selection sits on plain base between two frames, clear of holes and picture.
  const QRectF marquee(frame_a.right() + 11, 84, 26, 78);
  // The marquee spans x 209 to 235, 11 pixels from either frame, and y 84 to 162, between the hole
  // rows.
  draw_marching_ants(p, marquee);
  draw_pointer(p, marquee.bottomRight());

  draw_caption(p, 206, "✓", kGood, "Rectangular Marquee on plain orange base, between "
                                   "frames or along the edge");
  draw_caption(p, 244, "✗", kAccent, "No picture, no white holes or scanner glass, "
                                     "no black holder");
  draw_text(p, QRectF(14, 284, kWidth - 28, 20), "Then click OK.  No border at all? SKIP.",
            ui_font(13, true), kText, Qt::AlignHCenter | Qt::AlignTop);
  // Ends painting before the image is returned, so no painter is still active on it when it is
  // handed over.
  p.end();
  return image;
}

QImage draw_select_zone() {
  QImage image = new_canvas(kWidth, kHeight, kWindow);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  draw_title(p, "Click the 4 corners of the picture");
  draw_strip_base(p);
  const QRectF frame(kStrip.left() + 26, 70, kStrip.width() - 52, 106);
  draw_negative_frame(p, frame);

  // Samplers just inside each corner of the picture area.
  constexpr double kInset = 12;
  // Clockwise from the top left. The tag offsets, the sampler numbers and the zone rectangle all
  // rely on this order.
  const std::array<QPointF, 4> corners = {
      frame.topLeft() + QPointF(kInset, kInset),
      frame.topRight() + QPointF(-kInset, kInset),
      frame.bottomRight() + QPointF(-kInset, -kInset),
      frame.bottomLeft() + QPointF(kInset, -kInset),
  };
  // Each 15 x 16 tag sits towards the middle of the picture. The offsets mirror each other: -24 +
  // 15 leaves the same 9 pixel gap as +9, and -21 + 16 the same 5 as +5.
  const std::array<QPointF, 4> tags = {QPointF(9, 5), QPointF(-24, 5), QPointF(-24, -21),
                                       QPointF(9, -21)};

  // The analysis zone the corners enclose.
  QPen zone(QColor(255, 255, 255, 150), 1);
  zone.setDashPattern({4, 3});
  p.setPen(zone);
  p.setBrush(Qt::NoBrush);
  // Corners 0 and 2 are diagonal opposites, here (52, 82) and (278, 164), so they define the whole
  // rectangle.
  p.drawRect(QRectF(corners[0], corners[2]));

  for (std::size_t i = 0; i < corners.size(); ++i) {
    draw_sampler(p, corners[i], static_cast<int>(i) + 1, tags[i]);
  }

  draw_caption(p, 206, "✓", kGood, "Color Sampler tool: one click per corner, just inside "
                                   "the image");
  draw_caption(p, 244, "✗", kAccent, "Not on the orange border, scratches, holes or the "
                                     "holder");
  draw_text(p, QRectF(14, 284, kWidth - 28, 20), "4 samplers placed? Click OK.",
            ui_font(13, true), kText, Qt::AlignHCenter | Qt::AlignTop);
  p.end();
  return image;
}

}  // namespace vireola::resgen
