/*
 * Draws the product mark at any requested size from one set of coordinates. draw_mark scales the
 * painter, lays down the dark film body and, from 48 pixels up, its sprocket holes, then passes
 * the picture window's bounds to draw_scene. That function splits the window along its rising
 * diagonal and paints each half in turn, with the seam last.
 */
#include "drawings.h"
#include "painting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vireola::resgen {

namespace {

// Drawn in a 256-unit square and scaled, so every size shares one geometry.
constexpr double kUnits = 256.0;

// Without sprocket holes the window can grow from 100 to 152 units in height, which keeps the
// picture legible in small icons.
QPainterPath picture_window(bool detailed) {
  QPainterPath path;
  if (detailed) {
    path.addRoundedRect(QRectF(34, 78, 188, 100), 6, 6);
  } else {
    path.addRoundedRect(QRectF(30, 52, 196, 152), 10, 10);
  }
  return path;
}

// The negative half (above the diagonal) and the positive half (below it).
void draw_scene(QPainter& p, const QRectF& window) {
  // Both triangles share this diagonal, so together they cover the window exactly.
  const QPointF low_left = window.bottomLeft();
  const QPointF high_right = window.topRight();

  QPainterPath negative;
  negative.moveTo(window.topLeft());
  negative.lineTo(high_right);
  negative.lineTo(low_left);
  negative.closeSubpath();

  QPainterPath positive;
  positive.moveTo(high_right);
  positive.lineTo(window.bottomRight());
  positive.lineTo(low_left);
  positive.closeSubpath();

  const double w = window.width();
  const double h = window.height();
  const auto at = [&](double fx, double fy) {
    return QPointF(window.left() + fx * w, window.top() + fy * h);
  };

  // Positive: blue sky, red sun, dark hills.
  p.save();
  p.setClipPath(positive);
  QLinearGradient sky(window.topLeft(), window.bottomLeft());
  sky.setColorAt(0.0, QColor(0x2f, 0x6f, 0xb0));
  sky.setColorAt(1.0, QColor(0xa8, 0xcf, 0xe6));
  p.fillRect(window, sky);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  // Both radii derive from the width, so the sun stays round. Its centre fractions add up to 1.26;
  // sums above 1 lie below the diagonal, in the positive half.
  p.drawEllipse(at(0.70, 0.56), 0.11 * w, 0.11 * w);
  QPainterPath hills;
  hills.moveTo(at(0.0, 1.0));
  hills.cubicTo(at(0.30, 0.70), at(0.55, 0.95), at(0.78, 0.74));
  hills.cubicTo(at(0.88, 0.66), at(0.95, 0.72), at(1.0, 0.70));
  hills.lineTo(at(1.0, 1.0));
  hills.closeSubpath();
  p.setBrush(QColor(0x24, 0x3b, 0x2c));
  p.drawPath(hills);
  p.restore();

  // Negative: the same scene inverted under the orange mask.
  p.save();
  p.setClipPath(negative);
  QLinearGradient base(window.topLeft(), window.bottomLeft());
  base.setColorAt(0.0, QColor(0x9a, 0x50, 0x24));
  base.setColorAt(1.0, QColor(0xd6, 0x8c, 0x4c));
  p.fillRect(window, base);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2a, 0x66, 0x6e));
  // Here the fractions add up to 0.60, which puts the disc in the negative half.
  p.drawEllipse(at(0.26, 0.34), 0.08 * w, 0.08 * w);
  p.restore();

  // A thin light seam where the negative turns positive.
  QPen seam(kFilmHole);
  // Grows with the window: 188 / 70 is about 2.7 units, or 2.7 pixels at size 256. Drawn last, it
  // covers the join of the two halves.
  seam.setWidthF(w / 70.0);
  p.setPen(seam);
  p.drawLine(low_left, high_right);
}

}  // namespace

QImage draw_mark(int size) {
  QImage image = new_canvas(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // From here on all coordinates are in the 256-unit square; at size 16 one pixel covers 16 units.
  p.scale(size / kUnits, size / kUnits);

  const bool detailed = size >= 48;
  const QRectF frame = detailed ? QRectF(10, 38, 236, 180) : QRectF(6, 28, 244, 200);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x24, 0x24, 0x24));
  p.drawRoundedRect(frame, 24, 24);

  if (detailed) {
    // Sprocket holes along both edges of the strip.
    p.setBrush(kFilmHole);
    constexpr int kHoles = 6;
    // 188 is the detailed window's width and 34 its left edge, so the holes line up with the
    // picture. Each 18-unit hole is centred in a pitch of about 31.3, leaving about 6.7 units on
    // either side.
    const double pitch = 188.0 / kHoles;
    for (int i = 0; i < kHoles; ++i) {
      const double x = 34 + i * pitch + (pitch - 18) / 2;
      p.drawRoundedRect(QRectF(x, 50, 18, 14), 3, 3);
      p.drawRoundedRect(QRectF(x, 192, 18, 14), 3, 3);
    }
  }

  const QPainterPath window = picture_window(detailed);
  p.save();
  p.setClipPath(window);
  draw_scene(p, window.boundingRect());
  p.restore();
  p.end();
  return image;
}

}  // namespace vireola::resgen
