#include "sim/render/adjustments.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vireola::sim::render {
namespace {

float limit01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The HSL hue of `c` turned by `sixths` (hue in units of 60 degrees), max and min kept.
Rgb turn_hue(const Rgb& c, float sixths) {
  const float mx = std::max({c.r, c.g, c.b});
  const float mn = std::min({c.r, c.g, c.b});
  const float chroma = mx - mn;
  if (chroma <= 0.0f) return c;
  float h;
  if (mx == c.r) {
    h = (c.g - c.b) / chroma;
  } else if (mx == c.g) {
    h = (c.b - c.r) / chroma + 2.0f;
  } else {
    h = (c.r - c.g) / chroma + 4.0f;
  }
  h = std::fmod(h + sixths, 6.0f);
  if (h < 0.0f) h += 6.0f;
  const float x = chroma * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
  switch (int(h)) {
    case 0:
      return {mn + chroma, mn + x, mn};
    case 1:
      return {mn + x, mn + chroma, mn};
    case 2:
      return {mn, mn + chroma, mn + x};
    case 3:
      return {mn, mn + x, mn + chroma};
    case 4:
      return {mn + x, mn, mn + chroma};
    default:
      return {mn + chroma, mn, mn + x};
  }
}

float saturation_gain(const HueSaturationParams& p) {
  return float(1.0 + std::clamp(p.saturation, -100.0, 100.0) / 100.0);
}
float lightness(const HueSaturationParams& p) {
  return float(std::clamp(p.lightness, -100.0, 100.0) / 100.0);
}

}  // namespace

Rgb hue_saturation(const HueSaturationParams& p, Rgb c) {
  if (p.hue != 0.0) c = turn_hue(c, float(p.hue / 60.0));
  kernels::saturation_lightness(saturation_gain(p), lightness(p), {&c.r, &c.g, &c.b}, 1);
  return c;
}

Rgb channel_mix(const ChannelMixerParams& p, const Rgb& c) {
  auto row = [&](const MixerRow& m) {
    return limit01(float(
        (m.red * double(c.r) + m.green * double(c.g) + m.blue * double(c.b) + m.constant) / 100.0));
  };
  return {row(p.red), row(p.green), row(p.blue)};
}

bool is_identity(const Adjustment& adjustment) {
  return std::visit(
      [](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, CurvesParams>) {
          return std::all_of(a.channels.begin(), a.channels.end(),
                             [](const CurvePoints& p) { return p.empty(); });
        } else if constexpr (std::is_same_v<T, InvertParams>) {
          return false;
        } else {
          return a == T{};
        }
      },
      adjustment);
}

CompiledAdjustment::CompiledAdjustment(const Adjustment& adjustment) {
  std::visit(
      [this](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, CurvesParams>) {
          op_ = Op::Luts;
          luts_ = curves_luts(a);
        } else if constexpr (std::is_same_v<T, LevelsParams>) {
          op_ = Op::Luts;
          luts_ = levels_luts(a);
        } else if constexpr (std::is_same_v<T, ExposureParams>) {
          // Worked out per pixel: x^(1/2.2) is too steep near 0 for a table.
          op_ = Op::Exposure;
          exposure_ = a;
        } else if constexpr (std::is_same_v<T, InvertParams>) {
          op_ = Op::Invert;
        } else if constexpr (std::is_same_v<T, HueSaturationParams>) {
          op_ = Op::HueSaturation;
          hue_sat_ = a;
        } else {
          op_ = Op::Mixer;
          const MixerRow* rows[3] = {&a.red, &a.green, &a.blue};
          for (int i = 0; i < 3; ++i) {
            matrix_[i][0] = float(rows[i]->red / 100.0);
            matrix_[i][1] = float(rows[i]->green / 100.0);
            matrix_[i][2] = float(rows[i]->blue / 100.0);
            matrix_[i][3] = float(rows[i]->constant / 100.0);
          }
        }
      },
      adjustment);
}

namespace {

void make_table(RgbLuts& luts, float (*f)(float)) {
  for (auto& lut : luts) {
    for (int i = 0; i <= LUT_INTERVALS; ++i) {
      lut.v[std::size_t(i)] = f(float(i) / float(LUT_INTERVALS));
    }
    lut.finish();
  }
}

}  // namespace

void CompiledAdjustment::fold_weight(float weight) {
  if (op_ == Op::Invert) {
    make_table(luts_, [](float x) { return 1.0f - x; });
    op_ = Op::Luts;
  }
  for (auto& lut : luts_) {
    for (int i = 0; i <= LUT_INTERVALS; ++i) {
      const float x = float(i) / float(LUT_INTERVALS);
      float& v = lut.v[std::size_t(i)];
      v = x + (v - x) * weight;
    }
    lut.finish();
  }
}

void CompiledAdjustment::append(const CompiledAdjustment& next) {
  if (op_ == Op::Invert) make_table(luts_, [](float x) { return 1.0f - x; });
  op_ = Op::Luts;
  const bool next_inverts = next.op_ == Op::Invert;
  for (std::size_t c = 0; c < 3; ++c) {
    for (int i = 0; i <= LUT_INTERVALS; ++i) {
      float& v = luts_[c].v[std::size_t(i)];
      v = next_inverts ? 1.0f - v : next.luts_[c](v);
    }
    luts_[c].finish();
  }
}

void CompiledAdjustment::apply(const RowRef& rows, int n) const {
  switch (op_) {
    case Op::Luts:
      kernels::table(luts_[0], rows.r, n);
      kernels::table(luts_[1], rows.g, n);
      kernels::table(luts_[2], rows.b, n);
      break;
    case Op::Exposure: {
      const float gain = float(std::exp2(exposure_.exposure));
      const float offset = float(exposure_.offset);
      const float power = float(1.0 / std::clamp(exposure_.gamma_correction, 0.01, 9.99));
      for (float* v : {rows.r, rows.g, rows.b}) kernels::exposure(gain, offset, power, v, n);
      break;
    }
    case Op::Invert:
      for (float* v : {rows.r, rows.g, rows.b}) kernels::invert(v, n);
      break;
    case Op::HueSaturation:
      if (hue_sat_.hue != 0.0) {
        const float sixths = float(hue_sat_.hue / 60.0);
        for (int x = 0; x < n; ++x) {
          const Rgb c = turn_hue({rows.r[x], rows.g[x], rows.b[x]}, sixths);
          rows.r[x] = c.r;
          rows.g[x] = c.g;
          rows.b[x] = c.b;
        }
      }
      kernels::saturation_lightness(saturation_gain(hue_sat_), lightness(hue_sat_), rows, n);
      break;
    case Op::Mixer:
      kernels::mixer(matrix_, rows, n);
      break;
  }
}

}  // namespace vireola::sim::render
