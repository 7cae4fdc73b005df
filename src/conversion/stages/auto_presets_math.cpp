#include "conversion/stages/auto_presets_math.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace vireola::conversion {
namespace {

double round_half_even(double v) {
  const double fl = std::floor(v);
  const double frac = v - fl;
  if (frac < 0.5) return fl;
  if (frac > 0.5) return fl + 1.0;
  return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

int R(double v) { return static_cast<int>(round_half_even(v)); }

// A float32 reduction divided by its count: NumPy divides in double and rounds once.
float mean_f32(const std::vector<float>& v) {
  return static_cast<float>(static_cast<double>(detail::float32_sum(v.data(), v.size())) /
                            static_cast<double>(v.size()));
}

// Population standard deviation (divisor n), in float32 throughout.
float std_f32(const std::vector<float>& v) {
  const float mean = mean_f32(v);
  std::vector<float> sq(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const float d = v[i] - mean;
    sq[i] = d * d;
  }
  return std::sqrt(mean_f32(sq));
}

// NumPy's linear percentile; reorders `v`.
double percentile(std::vector<float>& v, double p) {
  const std::size_t n = v.size();
  const double h = static_cast<double>(n - 1) * (p / 100.0);
  const double below = std::floor(h);
  std::size_t lo = n - 1, hi = n - 1;
  if (h < static_cast<double>(n - 1)) {
    lo = static_cast<std::size_t>(below);
    hi = lo + 1;
  }
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(lo), v.end());
  const float a = v[lo];
  const float b =
      hi == lo ? a : *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(hi), v.end());
  const float diff = b - a;
  const double gamma = h - below;
  // From the nearer end, as NumPy does for accuracy.
  if (gamma >= 0.5) return static_cast<double>(b) - static_cast<double>(diff) * (1.0 - gamma);
  return static_cast<double>(a) + static_cast<double>(diff) * gamma;
}

// A value in Python's mixed arithmetic: a NumPy float32, or a plain number once a clamp has
// put a literal in its place.
struct Num {
  double v;
  bool f32;
};
Num f32(float v) { return {static_cast<double>(v), true}; }
Num plain(double v) { return {v, false}; }
Num times(double c, Num a) {
  return a.f32 ? f32(static_cast<float>(c) * static_cast<float>(a.v)) : plain(c * a.v);
}
Num at_most(double limit, Num a) { return a.v < limit ? a : plain(limit); }   // min(limit, a)
Num at_least(double limit, Num a) { return a.v > limit ? a : plain(limit); }  // max(limit, a)

}  // namespace

AutoPresets auto_presets_from(float cf, double spread, float mean_l) {
  AutoPresets out;
  // R(0.75 x max(0, min(35, (45.0 / max(cf, 0.001) - 1) x 100)))
  Num t = 0.001 > static_cast<double>(cf) ? plain(0.001) : f32(cf);
  t = t.f32 ? f32(45.0f / static_cast<float>(t.v)) : plain(45.0 / t.v);
  t = t.f32 ? f32(static_cast<float>(t.v) - 1.0f) : plain(t.v - 1.0);
  t = times(100.0, t);
  out.auto_sat = R(times(0.75, at_least(0.0, at_most(35.0, t))).v);
  // max(5, min(60, R((180 - spread) x 0.6)))
  out.auto_con = std::max(5, std::min(60, R((180.0 - spread) * 0.6)));
  // R(0.67 x max(5, min(60, 35 + (mean - 128) x 0.4)))
  const float density = 35.0f + (mean_l - 128.0f) * 0.4f;
  out.auto_den = R(times(0.67, at_least(5.0, at_most(60.0, f32(density)))).v);
  return out;
}

namespace {

template <class T>
AutoPresetMeasurement measure(const tone::ImageSpan<T>& image) {
  if (image.channels < 3) {
    throw std::invalid_argument("the check image has " + std::to_string(image.channels) +
                                " channels, three are needed");
  }
  if (image.empty()) throw std::invalid_argument("the check image has no pixels");
  const std::size_t n = image.width * image.height;
  std::vector<float> lum, chm, rg, yb;
  lum.reserve(n);
  for (std::size_t y = 0; y < image.height; ++y) {
    const T* px = image.row(y);
    for (std::size_t x = 0; x < image.width; ++x, px += image.channels) {
      float r = static_cast<float>(px[0]), g = static_cast<float>(px[1]),
            b = static_cast<float>(px[2]);
      if constexpr (std::is_floating_point_v<T>) {
        // A NaN would leave the sorting of the percentiles without an order.
        if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) {
          throw std::invalid_argument("the check image holds a sample that is not a number");
        }
      }
      if constexpr (sizeof(T) == 2) {
        r /= 257.0f;
        g /= 257.0f;
        b /= 257.0f;
      }
      const float l = (r + g + b) / 3.0f;
      lum.push_back(l);
      if (l >= 40.0f && l <= 170.0f) {
        chm.push_back((std::max({r, g, b}) - std::min({r, g, b})) / 255.0f);
        rg.push_back(r - g);
        yb.push_back(0.5f * (r + g) - b);
      }
    }
  }

  AutoPresetMeasurement m;
  if (!chm.empty()) {
    m.chroma = mean_f32(chm);
    const float sd_rg = std_f32(rg), sd_yb = std_f32(yb);
    const float mean_rg = mean_f32(rg), mean_yb = mean_f32(yb);
    m.colorfulness = std::sqrt(sd_rg * sd_rg + sd_yb * sd_yb) +
                     0.3f * std::sqrt(mean_rg * mean_rg + mean_yb * mean_yb);
  }
  m.mean_l = mean_f32(lum);  // before the percentiles reorder the values
  m.p5 = percentile(lum, 5.0);
  m.p95 = percentile(lum, 95.0);
  m.spread = m.p95 - m.p5;
  m.presets = auto_presets_from(m.colorfulness, m.spread, m.mean_l);
  return m;
}

}  // namespace

namespace detail {

float pairwise_sum(const float* a, std::size_t n) {
  if (n < 8) {
    float res = 0.0f;
    for (std::size_t i = 0; i < n; ++i) res += a[i];
    return res;
  }
  if (n <= 128) {
    float r[8];
    for (int j = 0; j < 8; ++j) r[j] = a[j];
    std::size_t i = 8;
    for (; i < n - (n % 8); i += 8) {
      for (int j = 0; j < 8; ++j) r[j] += a[i + static_cast<std::size_t>(j)];
    }
    float res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += a[i];
    return res;
  }
  std::size_t n2 = n / 2;
  n2 -= n2 % 8;
  return pairwise_sum(a, n2) + pairwise_sum(a + n2, n - n2);
}

float float32_sum(const float* a, std::size_t n) {
  float out = 0.0f;
  for (std::size_t at = 0; at < n; at += SUM_BUFFER) {
    out += pairwise_sum(a + at, std::min(SUM_BUFFER, n - at));
  }
  return out;
}

}  // namespace detail

AutoPresetMeasurement measure_auto_presets(const tone::ImageSpan<std::uint8_t>& image) {
  return measure(image);
}

AutoPresetMeasurement measure_auto_presets(const tone::ImageSpan<std::uint16_t>& image) {
  return measure(image);
}

AutoPresetMeasurement measure_auto_presets(const tone::ImageSpan<float>& image) {
  return measure(image);
}

AutoPresetMeasurement measure_auto_presets(const tone::Image& image) {
  return tone::visit_samples(image, [](const auto& view) { return measure(view); });
}

std::string auto_presets_record(const AutoPresetMeasurement& m) {
  return fmt::format(
      "Auto presets: chroma={:.3f} colorfulness={:.1f} -> SATURATION +{} | spread={:.0f} -> "
      "CONTRAST % {}% | mean={:.1f} -> LOG DENSITY % {}%",
      static_cast<double>(m.chroma), static_cast<double>(m.colorfulness), m.presets.auto_sat,
      m.spread, m.presets.auto_con, static_cast<double>(m.mean_l), m.presets.auto_den);
}

}  // namespace vireola::conversion
