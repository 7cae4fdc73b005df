#include "sim/render/curve.h"

#include <algorithm>
#include <cmath>

namespace vireola::sim::render {
namespace {

double limit01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

double gamma_limited(double g) {
  if (!(g >= 0.01)) return 0.01;  // NaN too
  return g > 9.99 ? 9.99 : g;
}

template <class F>
ChannelLut sample(F f) {
  ChannelLut lut;
  for (int i = 0; i <= LUT_INTERVALS; ++i) {
    lut.v[std::size_t(i)] = float(limit01(f(double(i) / LUT_INTERVALS)));
  }
  lut.finish();
  return lut;
}

}  // namespace

MonotoneCurve::MonotoneCurve(const CurvePoints& points) {
  if (points.empty()) {
    identity_ = true;
    return;
  }
  CurvePoints sorted = points;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.input < b.input; });
  for (const auto& p : sorted) {
    if (!x_.empty() && x_.back() == p.input) {
      right_.back() = p.output;
      continue;
    }
    x_.push_back(p.input);
    left_.push_back(p.output);
    right_.push_back(p.output);
  }
  const std::size_t n = x_.size();
  tan_in_.assign(n, 0.0);
  tan_out_.assign(n, 0.0);
  if (n < 2) return;

  std::vector<double> secant(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    secant[k] = (left_[k + 1] - right_[k]) / (x_[k + 1] - x_[k]);
  }
  // A step splits the curve: each side of it ends there as at an end point.
  auto is_step = [&](std::size_t k) { return left_[k] != right_[k]; };
  for (std::size_t k = 0; k < n; ++k) {
    const bool has_left = k > 0, has_right = k + 1 < n;
    if (has_left) tan_in_[k] = secant[k - 1];
    if (has_right) tan_out_[k] = secant[k];
    if (has_left && has_right && !is_step(k)) {
      const double a = secant[k - 1], b = secant[k];
      const double m = (a * b <= 0.0) ? 0.0 : 0.5 * (a + b);
      tan_in_[k] = tan_out_[k] = m;
    }
  }
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const double d = secant[k];
    double& m0 = tan_out_[k];
    double& m1 = tan_in_[k + 1];
    if (d == 0.0) {
      m0 = m1 = 0.0;
    } else {
      const double a = m0 / d, b = m1 / d;
      const double r2 = a * a + b * b;
      if (r2 > 9.0) {
        const double tau = 3.0 / std::sqrt(r2);
        m0 = tau * a * d;
        m1 = tau * b * d;
      }
    }
    // A smooth node keeps one tangent on both sides; shrinking it keeps the interval on its
    // left monotone.
    if (!is_step(k)) tan_in_[k] = m0;
    if (!is_step(k + 1)) tan_out_[k + 1] = m1;
  }
}

double MonotoneCurve::operator()(double level) const {
  if (identity_) return level;
  const std::size_t n = x_.size();
  if (!(level >= x_[0])) return left_[0];  // NaN too
  if (level >= x_[n - 1]) return right_[n - 1];
  const std::size_t k = std::size_t(std::upper_bound(x_.begin(), x_.end(), level) - x_.begin()) - 1;
  const double h = x_[k + 1] - x_[k];
  const double t = (level - x_[k]) / h;
  const double t2 = t * t, t3 = t2 * t;
  const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
  const double h10 = t3 - 2.0 * t2 + t;
  const double h01 = -2.0 * t3 + 3.0 * t2;
  const double h11 = t3 - t2;
  return h00 * right_[k] + h10 * h * tan_out_[k] + h01 * left_[k + 1] + h11 * h * tan_in_[k + 1];
}

double levels_map(const LevelsChannel& l, double value) {
  const double black = l.input_black / 255.0, white = l.input_white / 255.0;
  double t;
  if (white <= black) {
    t = value >= black ? 1.0 : 0.0;
  } else {
    t = limit01((value - black) / (white - black));
  }
  t = std::pow(t, 1.0 / gamma_limited(l.gamma));
  return (l.output_black + t * (l.output_white - l.output_black)) / 255.0;
}

double exposure_map(const ExposureParams& e, double value) {
  const double v = limit01(value * std::exp2(e.exposure) + e.offset);
  return std::pow(v, 1.0 / gamma_limited(e.gamma_correction));
}

RgbLuts curves_luts(const CurvesParams& curves) {
  const MonotoneCurve composite(curves.channels[index(CurveChannel::Composite)]);
  RgbLuts luts;
  for (std::size_t c = 0; c < 3; ++c) {
    const MonotoneCurve channel(curves.channels[c + 1]);
    luts[c] = sample([&](double v) {
      const double mid = std::clamp(channel(v * 255.0), 0.0, 255.0);
      return composite(mid) / 255.0;
    });
  }
  return luts;
}

RgbLuts levels_luts(const LevelsParams& levels) {
  const LevelsChannel& composite = levels.channels[index(CurveChannel::Composite)];
  RgbLuts luts;
  for (std::size_t c = 0; c < 3; ++c) {
    const LevelsChannel& channel = levels.channels[c + 1];
    luts[c] =
        sample([&](double v) { return levels_map(composite, limit01(levels_map(channel, v))); });
  }
  return luts;
}

}  // namespace vireola::sim::render
