/*
 * Paints a 1600 x 1200 help picture of an adjustment-layer stack: a header with a legend, one row
 * per layer, an arrow for the order of application and a footer. The texts and states come from
 * one table, which the entry function at the end walks from top to bottom, moving a running y
 * position down by a fixed step. The helpers share nothing but the painter, so they either save
 * and restore its state or set the pen and brush they need before drawing. Positions are fixed
 * pixels, and explanations that do not fit their row stop the drawing with an exception.
 */
#include "drawings.h"
#include "painting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace vireola::resgen {

namespace {

// The canvas size is tied to the row count: ten rows of 86 + 8 from y = 184 end at 1116, and the
// footer starts at 1132. An eleventh row would push the footer to 1226, below the bottom edge.
constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

// Layout, in pixels of the 1600 x 1200 picture (shown at 3/4 of that in the diagram window).
constexpr double kLeft = 64;           // left edge of the layer cells
// Works out to 1552. With kTextLeft = 64 + 580 + 28 = 672, the explanations get 880 pixels of
// width.
constexpr double kRight = kWidth - 48;  // right edge of the explanations
constexpr double kRowsTop = 184;
constexpr double kRowHeight = 86;
constexpr double kRowGap = 8;
constexpr double kCellWidth = 580;
constexpr double kTextLeft = kLeft + kCellWidth + 28;
constexpr double kThumb = 60;

enum class Label { None, Red, Green, Blue };

// Selects the small picture of a row. A new value needs its own case in draw_thumb, or the row
// shows an empty frame. Pixels has a second effect: draw_row takes it as the mark of the
// background row and sets the name dim and not bold.
enum class Thumb {
  Levels,
  HueSaturation,
  ChannelMixer,
  ContrastCurve,
  DensityCurve,
  AutoContrastCurve,
  RedGreenCurves,
  WhiteBalanceCurves,
  ColorCurves,
  Pixels,
};

// One line of the table. `visible` picks the eye or the empty box and nothing else, so an "off" in
// `kind` or `adjust` has to be kept in step by hand. `does` and `adjust` go through the rich text
// functions, `adjust` behind an HTML prefix, so a "<" or "&" in them would count as markup.
struct Row {
  QString name;
  QString kind;
  Label label;
  bool visible;
  Thumb thumb;
  QString does;
  QString adjust;
};

using Curve = std::vector<std::pair<double, double>>;

// The order of the entries is the order on the picture, since rows are drawn as they come. Each
// explanation pair has to fit into 86 pixels when wrapped at 880 or less, otherwise draw_row
// throws; longer wording therefore shows up as a failed drawing, not as overlapping text.
std::vector<Row> stack_rows() {
  // Top to bottom, as the Layers panel lists them when a conversion has finished.
  return {
      {"CLIP CONTROL", "Levels · mask: picture area", Label::Red, true, Thumb::Levels,
       "Final black and white points, limited to the picture area by its mask.",
       "black slider → right: deeper blacks · white slider ← left: brighter whites · "
       "grey slider ← lighter, → darker. Alt+drag shows what clips."},
      {"SATURATION", "Hue/Saturation · Color mode", Label::Green, true, Thumb::HueSaturation,
       "Colour strength without touching brightness; starts at the Auto preset (0 to +26).",
       "Saturation → right: richer colour, ← left: quieter colour. The Sat Mask button "
       "spares near-blacks and near-whites."},
      {"PRIMARIES", "Channel Mixer · off", Label::None, false, Thumb::ChannelMixer,
       "Pulls red, green and blue further apart: purer, more separated primaries.",
       "off by default: click its eye to compare; lower its opacity if it is too strong."},
      {"CONTRAST %", "Curves · opacity: auto 5–60 %", Label::Blue, true, Thumb::ContrastCurve,
       "Overall S-curve contrast; the layer opacity is its strength (set from the tonal "
       "spread).",
       "opacity ↑ for more punch, ↓ for a flatter, softer picture."},
      {"LOG DENSITY %", "Curves · opacity: auto 3–40 %", Label::Blue, true,
       Thumb::DensityCurve,
       "Film-like density: darkens the low and middle tones while white stays white.",
       "opacity ↑ for a denser, darker, richer picture, ↓ for a lighter, airier one (set "
       "from the mean brightness)."},
      {"MONOCHROMATIC CONTRAST", "Curves · auto contrast · 95 %", Label::Red, true,
       Thumb::AutoContrastCurve,
       "Stretches the tones of the picture area to the full range without shifting colours.",
       "opacity ↓ for softer contrast (0 % turns it off); keep it high for deep blacks."},
      {"RED/GREEN LUMINANCE", "Curves · Luminosity · 50 % · off", Label::None, false,
       Thumb::RedGreenCurves,
       "Changes how light colours come out, not their hue: reds darker, greens lighter.",
       "off by default: turn it on for lighter foliage and deeper reds; its opacity sets "
       "how much."},
      {"WHITE BALANCE", "Curves R, G, B · selected at the end", Label::Green, true,
       Thumb::WhiteBalanceCurves,
       "Fine colour balance of the midtones; this is the active layer when the run ends.",
       "in Properties pick Red, Green or Blue and drag the middle point (127) ↑ for more "
       "of that colour, ↓ for its opposite (cyan, magenta, yellow)."},
      {"COLOR", "Curves R, G, B · the conversion", Label::Red, true, Thumb::ColorCurves,
       "The conversion itself: auto tone, neutral-midtone balance and black/white points.",
       "usually leave it; hide it to see the plain inverted scan, edit a channel only "
       "against a strong cast."},
      {"Background", "pixels · the positive", Label::None, true, Thumb::Pixels,
       "The scan with the film base divided out and inverted.",
       "leave it untouched: every correction lives in the layers above it."},
  };
}

// An arrow or a number stays on one line with the word after it ("↓ for", "95 %").
QString keep_together(QString text) {
  // Only the space after an arrow becomes a no-break space (U+00A0). The one before it stays
  // ordinary, so "opacity ↑ for" can wrap after "opacity" but not between "↑" and "for".
  for (const QString& glyph : {QStringLiteral("↑"), QStringLiteral("↓"), QStringLiteral("→"),
                               QStringLiteral("←")}) {
    text.replace(glyph + ' ', glyph + QChar(0x00a0));
  }
  // Here it is the space before the sign that is fixed, so a number holds on to its "%" while the
  // text can still wrap after it.
  text.replace(QStringLiteral(" %"), QStringLiteral("\u00a0%"));
  return text;
}

// None leaves the switch and gets the neutral border colour, as would a value without a case, so a
// valid colour comes back either way.
QColor label_color(Label label) {
  switch (label) {
    case Label::Red:
      return kLabelRed;
    case Label::Green:
      return kLabelGreen;
    case Label::Blue:
      return kLabelBlue;
    case Label::None:
      break;
  }
  return kBorder;
}

// Monotone cubic (Fritsch-Carlson) through the points: smooth like Photoshop's curves, and
// never overshooting between points, so a thumbnail shows the curve's real shape.
QPainterPath curve_path(const Curve& pts, const QRectF& box) {
  // Needs at least two points, with x strictly rising: n - 1 sizes the secants, the ends read
  // secant[0] and secant[n - 2], and each secant divides by the distance in x.
  const std::size_t n = pts.size();
  std::vector<double> slope(n, 0.0);
  std::vector<double> secant(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    secant[i] = (pts[i + 1].second - pts[i].second) / (pts[i + 1].first - pts[i].first);
  }
  // The ends have one neighbour each, so they start with the slope of their single segment.
  slope[0] = secant[0];
  slope[n - 1] = secant[n - 2];
  for (std::size_t i = 1; i + 1 < n; ++i) {
    // A point where the curve turns or meets a flat segment gets slope 0, which keeps it from
    // bulging past the point. Elsewhere it is the mean of both secants: at (63, 38) in the
    // contrast curve, 38/63 = 0.60 and 89/64 = 1.39 give about 1.00.
    slope[i] = secant[i - 1] * secant[i] <= 0 ? 0.0 : (secant[i - 1] + secant[i]) / 2;
  }
  // Limits the slopes segment by segment. A later segment may shrink a slope the earlier one
  // already used, which does no harm: smaller slopes of the same sign still satisfy the earlier
  // limit.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Both ends of a flat segment must be level for it to stay flat. Skipping the rest also avoids
    // the division by a zero secant below.
    if (secant[i] == 0) {
      slope[i] = slope[i + 1] = 0;
      continue;
    }
    const double a = slope[i] / secant[i];
    const double b = slope[i + 1] / secant[i];
    const double r = a * a + b * b;
    // Keeps (a, b) within a circle of radius 3, which is enough for a monotone cubic. In the auto
    // contrast curve the first secant is 1/22 = 0.045 and the slope at x = 22 starts at 0.622, so
    // a = 1, b = 13.7 and t = 0.219; the slope drops to 0.136. Without this the curve would dip
    // below 0 before reaching (22, 1).
    if (r > 9) {
      const double t = 3 / std::sqrt(r);
      slope[i] = t * a * secant[i];
      slope[i + 1] = t * b * secant[i];
    }
  }
  // Turns curve values 0..255 into box pixels. y is flipped because the painter's y grows
  // downwards: 0 lands on the bottom edge, 255 on the top. The clamp applies to control points as
  // well, so the drawn curve cannot leave the box vertically.
  const auto map = [&](double x, double y) {
    return QPointF(box.left() + x / 255.0 * box.width(),
                   box.bottom() - std::clamp(y, 0.0, 255.0) / 255.0 * box.height());
  };
  QPainterPath path;
  path.moveTo(map(pts[0].first, pts[0].second));
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double h = pts[i + 1].first - pts[i].first;
    // A cubic with given end slopes becomes a Bézier segment by placing the control points a third
    // of the way in from each end, along the slopes. For h = 63 they sit 21 to the right of the
    // start and 21 to the left of the end.
    path.cubicTo(map(pts[i].first + h / 3, pts[i].second + slope[i] * h / 3),
                 map(pts[i + 1].first - h / 3, pts[i + 1].second - slope[i + 1] * h / 3),
                 map(pts[i + 1].first, pts[i + 1].second));
  }
  return path;
}

void draw_curve(QPainter& p, const QRectF& box, const Curve& pts, const QColor& color) {
  QPen pen(color);
  pen.setWidthF(2.2);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // An open path is still filled if a brush is set, and draw_thumb has set one for the frame, so
  // it has to be cleared to leave just the line.
  p.setBrush(Qt::NoBrush);
  p.drawPath(curve_path(pts, box));
}

// Lines at each quarter, 12, 24 and 36 pixels into a 48 pixel box, and a dotted diagonal where
// output equals input. A curve above the diagonal lightens, one below darkens. It is drawn before
// the curves so that they lie on top.
void draw_curve_grid(QPainter& p, const QRectF& box) {
  p.setPen(QPen(QColor(0x44, 0x44, 0x44), 1));
  for (int i = 1; i < 4; ++i) {
    const double x = box.left() + box.width() * i / 4;
    const double y = box.top() + box.height() * i / 4;
    p.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
    p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
  }
  p.setPen(QPen(QColor(0x5a, 0x5a, 0x5a), 1, Qt::DotLine));
  p.drawLine(box.bottomLeft(), box.topRight());
}

void draw_levels(QPainter& p, const QRectF& box) {
  QPainterPath hist;
  // Takes 4 pixels off the top and 14 off the bottom. The sliders reach up to 11 pixels above the
  // bottom edge, which leaves 3 pixels between them and the histogram.
  const QRectF area(box.left(), box.top() + 4, box.width(), box.height() - 18);
  hist.moveTo(area.bottomLeft());
  constexpr int kSteps = 48;
  for (int i = 0; i <= kSteps; ++i) {
    const double x = static_cast<double>(i) / kSteps;
    // Two bell shapes, a wide one at 0.42 and a lower, narrow one at 0.74, make a plausible
    // histogram. Their sum can pass 1 by a hair near the first peak, hence the min below.
    const double v = std::exp(-std::pow((x - 0.42) / 0.17, 2)) +
                     0.55 * std::exp(-std::pow((x - 0.74) / 0.08, 2));
    hist.lineTo(area.left() + x * area.width(), area.bottom() - std::min(v, 1.0) * area.height());
  }
  hist.lineTo(area.bottomRight());
  hist.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x9a, 0x9a, 0x9a));
  p.drawPath(hist);

  const double base = box.bottom() - 2;
  // Draws one slider with its tip at x, pointing up. It sets its own pen because the histogram was
  // filled with none, and without an outline the black slider would fade into the dark frame.
  const auto triangle = [&](double x, const QColor& fill) {
    QPainterPath t;
    t.moveTo(x, base - 9);
    t.lineTo(x - 6, base);
    t.lineTo(x + 6, base);
    t.closeSubpath();
    p.setPen(QPen(QColor(0x88, 0x88, 0x88), 1));
    p.setBrush(fill);
    p.drawPath(t);
  };
  triangle(box.left() + 7, Qt::black);
  triangle(box.center().x(), QColor(0x80, 0x80, 0x80));
  triangle(box.right() - 7, Qt::white);
}

void draw_hue_saturation(QPainter& p, const QRectF& box) {
  const QRectF band(box.left(), box.top() + 8, box.width(), 16);
  QLinearGradient hue(band.topLeft(), band.topRight());
  // Red stands at both ends because hue is a circle. The seven stops are spaced 1/6 apart, so the
  // gradient between two neighbours changes a single channel.
  const std::array<QColor, 7> stops = {QColor(255, 0, 0),   QColor(255, 255, 0),
                                       QColor(0, 255, 0),   QColor(0, 255, 255),
                                       QColor(0, 0, 255),   QColor(255, 0, 255),
                                       QColor(255, 0, 0)};
  for (std::size_t i = 0; i < stops.size(); ++i) {
    hue.setColorAt(static_cast<double>(i) / (stops.size() - 1), stops[i]);
  }
  p.setPen(Qt::NoPen);
  p.fillRect(band, hue);

  const QRectF grey(box.left(), band.bottom() + 4, box.width(), 8);
  QLinearGradient fade(grey.topLeft(), grey.topRight());
  fade.setColorAt(0, QColor(0x80, 0x80, 0x80));
  fade.setColorAt(1, QColor(0xe0, 0x40, 0x40));
  p.fillRect(grey, fade);

  const double track_y = box.bottom() - 8;
  p.setPen(QPen(QColor(0x88, 0x88, 0x88), 2));
  p.drawLine(QPointF(box.left() + 2, track_y), QPointF(box.right() - 2, track_y));
  p.setPen(QPen(QColor(0x22, 0x22, 0x22), 1));
  p.setBrush(kText);
  // The knob sits at 66 % of the track, right of the middle, to show saturation being raised.
  p.drawEllipse(QPointF(box.left() + box.width() * 0.66, track_y), 5, 5);
}

void draw_channel_mixer(QPainter& p, const QRectF& box) {
  // The circles are added up on a transparent layer of their own. Plus mode straight on the
  // thumbnail would also add the frame's background colour to them.
  QImage layer(static_cast<int>(box.width()), static_cast<int>(box.height()),
               QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter q(&layer);
    q.setRenderHint(QPainter::Antialiasing);
    // Overlapping channels add and stop at 255. Red and green give (255, 240, 80), a yellow; where
    // all three meet each channel sums to 320 and the middle turns white.
    q.setCompositionMode(QPainter::CompositionMode_Plus);
    q.setPen(Qt::NoPen);
    const double r = box.width() * 0.27;
    // The centre is 2 pixels low because the upper circle is offset by 0.62 r and the lower two by
    // just 0.36 r.
    const QPointF c(box.width() / 2, box.height() / 2 + 2);
    q.setBrush(QColor(230, 40, 40));
    q.drawEllipse(c + QPointF(0, -r * 0.62), r, r);
    q.setBrush(QColor(40, 200, 40));
    q.drawEllipse(c + QPointF(-r * 0.56, r * 0.36), r, r);
    q.setBrush(QColor(50, 80, 240));
    q.drawEllipse(c + QPointF(r * 0.56, r * 0.36), r, r);
  }
  p.drawImage(box.topLeft(), layer);
}

// The drawing order builds the scene from back to front: sky, sun, then hills, which cover what
// lies below them. Sizes are fractions of the box, so it fits the larger box this thumbnail gets.
void draw_pixels(QPainter& p, const QRectF& box) {
  QLinearGradient sky(box.topLeft(), box.bottomLeft());
  sky.setColorAt(0, QColor(0x3b, 0x78, 0xb4));
  sky.setColorAt(1, QColor(0xb4, 0xd4, 0xe8));
  p.fillRect(box, sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe8, 0xc0, 0x50));
  p.drawEllipse(QPointF(box.left() + box.width() * 0.7, box.top() + box.height() * 0.35),
                box.width() * 0.1, box.width() * 0.1);
  QPainterPath hills;
  hills.moveTo(box.left(), box.bottom());
  hills.cubicTo(box.left() + box.width() * 0.3, box.top() + box.height() * 0.5,
                box.left() + box.width() * 0.6, box.top() + box.height() * 0.95,
                box.right(), box.top() + box.height() * 0.6);
  hills.lineTo(box.bottomRight());
  hills.closeSubpath();
  p.setBrush(QColor(0x3d, 0x6b, 0x3a));
  p.drawPath(hills);
}

void draw_thumb(QPainter& p, const QRectF& cell, Thumb kind) {
  p.save();
  p.setPen(QPen(kBorder, 1));
  p.setBrush(kWindow);
  p.drawRoundedRect(cell, 4, 4);
  // Leaves 48 x 48 pixels of the 60 pixel cell for the drawing.
  const QRectF box = cell.adjusted(6, 6, -6, -6);
  // Set after the frame is drawn and one pixel inside it, so thick lines ending in the corners
  // cannot paint over the border. The clip lasts until the restore at the end, so every case has
  // to break, not return.
  p.setClipRect(cell.adjusted(1, 1, -1, -1));

  const QColor red(0xe0, 0x55, 0x55);
  const QColor green(0x5c, 0xc0, 0x5c);
  const QColor blue(0x5a, 0x8c, 0xe8);
  switch (kind) {
    case Thumb::Levels:
      draw_levels(p, box);
      break;
    case Thumb::HueSaturation:
      draw_hue_saturation(p, box);
      break;
    case Thumb::ChannelMixer:
      draw_channel_mixer(p, box);
      break;
    case Thumb::ContrastCurve:
      draw_curve_grid(p, box);
      draw_curve(p, box, {{0, 0}, {63, 38}, {127, 127}, {191, 216}, {255, 255}}, kText);
      break;
    case Thumb::DensityCurve: {
      draw_curve_grid(p, box);
      const std::array<int, 16> out = {0,  3,  7,  11, 16,  23,  31,  41,
                                       53, 67, 85, 107, 134, 167, 206, 255};
      Curve pts;
      for (std::size_t i = 0; i < out.size(); ++i) {
        // Sixteen inputs spaced by 17 cover 0 to 255 exactly (15 x 17 = 255). Entry 12, for
        // example, maps 204 to 134, well below the diagonal.
        pts.emplace_back(17.0 * static_cast<double>(i), out[i]);
      }
      draw_curve(p, box, pts, kText);
      break;
    }
    case Thumb::AutoContrastCurve:
      draw_curve_grid(p, box);
      draw_curve(p, box, {{0, 0}, {22, 1}, {233, 254}, {255, 255}}, kText);
      break;
    case Thumb::RedGreenCurves:
      draw_curve_grid(p, box);
      draw_curve(p, box, {{0, 0}, {127, 97}, {255, 255}}, red);
      draw_curve(p, box, {{0, 0}, {127, 157}, {255, 255}}, green);
      break;
    case Thumb::WhiteBalanceCurves: {
      draw_curve_grid(p, box);
      draw_curve(p, box, {{0, 0}, {255, 255}}, QColor(0xb0, 0xb0, 0xb0));
      const QPointF mid = box.center();
      p.setPen(QPen(QColor(0x22, 0x22, 0x22), 1));
      p.setBrush(red);
      // The three dots are moved apart along the diagonal, up being minus y. Their centres lie
      // about 15.6 pixels from each other, more than the 9 pixel diameter, so none hides another.
      p.drawEllipse(mid + QPointF(-11, 11), 4.5, 4.5);
      p.setBrush(green);
      p.drawEllipse(mid, 4.5, 4.5);
      p.setBrush(blue);
      p.drawEllipse(mid + QPointF(11, -11), 4.5, 4.5);
      break;
    }
    case Thumb::ColorCurves:
      draw_curve_grid(p, box);
      draw_curve(p, box, {{0, 0}, {40, 18}, {128, 146}, {255, 255}}, red);
      draw_curve(p, box, {{0, 0}, {40, 26}, {128, 132}, {255, 255}}, green);
      draw_curve(p, box, {{0, 0}, {40, 34}, {128, 116}, {255, 255}}, blue);
      break;
    case Thumb::Pixels:
      // Uses the whole cell inside the border instead of the inset box, so the picture fills its
      // frame like a layer's image.
      draw_pixels(p, cell.adjusted(1, 1, -1, -1));
      break;
  }
  p.restore();
}

// Photoshop's eye for a visible layer; an empty box for a hidden one.
void draw_visibility(QPainter& p, const QPointF& c, bool visible) {
  p.save();
  if (visible) {
    QPainterPath eye;
    eye.moveTo(c.x() - 13, c.y());
    // A quadratic curve rises half as far as its control point, so the 13 here gives lids 6.5
    // pixels above and below the centre: an eye 26 wide and 13 high, with room for the pupil of
    // radius 4.2.
    eye.quadTo(c.x(), c.y() - 13, c.x() + 13, c.y());
    eye.quadTo(c.x(), c.y() + 13, c.x() - 13, c.y());
    p.setPen(QPen(kText, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(eye);
    p.setPen(Qt::NoPen);
    p.setBrush(kText);
    p.drawEllipse(c, 4.2, 4.2);
  } else {
    p.setPen(QPen(QColor(0x6a, 0x6a, 0x6a), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(c.x() - 9, c.y() - 9, 18, 18), 2, 2);
  }
  p.restore();
}

void draw_row(QPainter& p, const Row& row, double top) {
  const QRectF cell(kLeft, top, kCellWidth, kRowHeight);
  p.save();
  p.setPen(QPen(QColor(0x3c, 0x3c, 0x3c), 1));
  p.setBrush(kConsole);
  p.drawRoundedRect(cell, 8, 8);

  // Colour label stripe at the left edge, as in the Layers panel.
  QPainterPath stripe;
  // The stripe is rounded on the left and straight on the right: a 16 pixel wide rounded rectangle
  // loses its right half to `cut`, which leaves 8 pixels. Its radius of 8 must match the cell's,
  // or the stripe would stick out at the corners.
  stripe.addRoundedRect(QRectF(cell.left(), cell.top(), 16, cell.height()), 8, 8);
  QPainterPath cut;
  cut.addRect(QRectF(cell.left() + 8, cell.top(), 8, cell.height()));
  p.setPen(Qt::NoPen);
  p.setBrush(row.label == Label::None ? QColor(0x33, 0x33, 0x33) : label_color(row.label));
  p.drawPath(stripe.subtracted(cut));
  p.restore();

  const double cy = top + kRowHeight / 2;
  draw_visibility(p, QPointF(cell.left() + 40, cy), row.visible);
  draw_thumb(p, QRectF(cell.left() + 68, cy - kThumb / 2, kThumb, kThumb), row.thumb);

  const double name_left = cell.left() + 68 + kThumb + 18;
  // The name runs from x = 210 to 630, which gives 420 pixels up to the 14 pixel margin of the
  // cell.
  const double name_width = cell.right() - 14 - name_left;
  const bool is_background = row.thumb == Thumb::Pixels;
  draw_text(p, QRectF(name_left, top + 13, name_width, 32), row.name,
            ui_font(22, !is_background), is_background ? kDimText : kText);
  draw_text(p, QRectF(name_left, top + 50, name_width, 24), row.kind, ui_font(17), kDimText);

  // What the layer does, then how to move it; each paragraph wrapped evenly.
  const QFont font = ui_font(19);
  const double text_width = kRight - kTextLeft;
  const QString adjust =
      "<span style=\"color:#cc3333; font-weight:bold\">Adjust:</span> " + keep_together(row.adjust);
  // Widths come first, because the heights depend on where the lines wrap. The same font, width
  // and text must then go to the drawing calls, or the measured heights would not hold.
  const double does_width = balanced_width(row.does, font, text_width);
  const double adjust_width = balanced_width(adjust, font, text_width);
  const double does_height = rich_text_height(row.does, font, does_width);
  const double adjust_height = rich_text_height(adjust, font, adjust_width);
  constexpr double kParagraphGap = 2;
  const double total = does_height + kParagraphGap + adjust_height;
  // Text higher than the row would run into its neighbours. The exception names the layer, so the
  // entry to shorten is easy to find, and no picture is returned.
  if (total > kRowHeight) {
    throw DrawingError("explanation of " + row.name.toStdString() + " is too long");
  }
  // Centres both paragraphs as one block on the row: a total of 70 leaves 8 pixels above and
  // below.
  const double text_top = top + (kRowHeight - total) / 2;
  draw_rich_text(p, QRectF(kTextLeft, text_top, does_width, does_height), row.does, font,
                 kText);
  draw_rich_text(p,
                 QRectF(kTextLeft, text_top + does_height + kParagraphGap, adjust_width,
                        adjust_height),
                 adjust, font, kText);
}

void draw_header(QPainter& p) {
  draw_text(p, QRectF(kLeft, 34, 900, 60), "How to adjust layers", ui_font(46, true), kText);
  p.fillRect(QRectF(kLeft, 100, 110, 5), kAccent);
  // The box ends at 120 + 64 = 184, exactly where the rows begin, so a longer introduction needs
  // kRowsTop to move too.
  draw_text(p, QRectF(kLeft, 120, 1000, 64),
            "The layers a conversion leaves in Photoshop, listed top to bottom as in the "
            "Layers panel. Each one works on everything below it: double-click its icon to "
            "open it in Properties, or change its opacity.",
            ui_font(19), kText);

  // Legend.
  const double x = 1140;
  // The legend uses the same function as the rows, so its symbols cannot drift from theirs. Its
  // texts end at 1140 + 40 + 372 = 1552, in line with kRight.
  draw_visibility(p, QPointF(x + 12, 54), true);
  draw_text(p, QRectF(x + 40, 42, 372, 26), "visible after the run", ui_font(18), kText);
  draw_visibility(p, QPointF(x + 12, 94), false);
  draw_text(p, QRectF(x + 40, 82, 372, 26), "off: click the eye to try it", ui_font(18),
            kText);
  const std::array<QColor, 3> chips = {kLabelRed, kLabelGreen, kLabelBlue};
  for (std::size_t i = 0; i < chips.size(); ++i) {
    p.fillRect(QRectF(x + static_cast<double>(i) * 9, 124, 6, 22), chips[i]);
  }
  draw_text(p, QRectF(x + 40, 122, 372, 26), "Photoshop colour label", ui_font(18), kText);
}

// The arrow along the left margin: Photoshop applies the stack from the bottom up.
void draw_order_arrow(QPainter& p, double rows_bottom) {
  const double x = 30;
  p.save();
  QPen pen(kAccent, 3);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // The shaft stops at kRowsTop + 18, two pixels inside the head, whose base is at + 20, so no gap
  // shows between them.
  p.drawLine(QPointF(x, rows_bottom - 4), QPointF(x, kRowsTop + 18));
  QPainterPath head;
  head.moveTo(x, kRowsTop + 2);
  head.lineTo(x - 9, kRowsTop + 20);
  head.lineTo(x + 9, kRowsTop + 20);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawPath(head);

  // Caption on a dark backing so the arrow does not run through it.
  const QFont font = ui_font(16);
  const QString caption = "applied from the bottom up";
  const double length = 250;
  const double middle = (kRowsTop + rows_bottom) / 2;
  // The order matters: moving first and turning second puts the origin on the middle of the arrow,
  // with the text's x axis running up the page. Turning first would send the offset in another
  // direction.
  p.translate(x, middle);
  p.rotate(-90);
  const QRectF box(-length / 2, -11, length, 22);
  // Painted after the shaft so that it covers it, in the canvas colour so that it looks like a
  // gap. With 6 extra pixels at each end it hides 262 pixels of the line.
  p.fillRect(box.adjusted(-6, 0, 6, 0), kWindow);
  draw_text(p, box, caption, font, kDimText, Qt::AlignCenter);
  p.restore();
}

void draw_footer(QPainter& p, double top) {
  const QString html =
      "<span style=\"color:#cc3333; font-weight:bold\">After the run</span> the buttons of "
      "Vireola add to this stack: <b>Sat Mask</b> gives SATURATION a mask · <b>Local "
      "Contrast</b> adds “Local&nbsp;contrast&nbsp;%” above COLOR (raise its opacity for more local "
      "contrast) · <b>Export</b> saves the result as a Photoshop document.";
  const QFont font = ui_font(18);
  const double width = balanced_width(html, font, kRight - kLeft);
  // With the rows ending at 1116, top is 1132 and 58 pixels remain above the 10 pixel bottom
  // margin; the text has to fit into that.
  draw_rich_text(p, QRectF(kLeft, top, width, kHeight - top - 10), html, font, kText);
}

}  // namespace

QImage draw_layer_diagram() {
  QImage image = new_canvas(kWidth, kHeight, kWindow);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  draw_header(p);
  const std::vector<Row> rows = stack_rows();
  double top = kRowsTop;
  for (const Row& row : rows) {
    draw_row(p, row, top);
    top += kRowHeight + kRowGap;
  }
  // The loop adds a gap after the last row too; taking it off gives the true lower edge, 1116, for
  // the arrow and the footer.
  const double rows_bottom = top - kRowGap;
  draw_order_arrow(p, rows_bottom);
  draw_footer(p, rows_bottom + 16);
  // Finishes painting before the image is handed out, since a painter still active on it would
  // hold on to its pixels while it is returned.
  p.end();
  return image;
}

}  // namespace vireola::resgen
