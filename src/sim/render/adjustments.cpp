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

}  // namespace

Rgb hue_saturation(const HueSaturationParams& p, Rgb c) {
  if (p.hue != 0.0) c = turn_hue(c, float(p.hue / 60.0));
  const double sat = std::clamp(p.saturation, -100.0, 100.0);
  if (sat != 0.0) {
    const float mx = std::max({c.r, c.g, c.b});
    const float mn = std::min({c.r, c.g, c.b});
    const float l = 0.5f * (mx + mn);
    const float room = 1.0f - std::fabs(2.0f * l - 1.0f);
    const float chroma = mx - mn;
    if (chroma > 0.0f && room > 0.0f) {
      const float s = std::min(1.0f, chroma / room);
      const float s_new = std::min(1.0f, s * float(1.0 + sat / 100.0));
      const float k = s_new / s;
      c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
  }
  const float light = float(std::clamp(p.lightness, -100.0, 100.0) / 100.0);
  if (light > 0.0f) {
    c = {c.r + (1.0f - c.r) * light, c.g + (1.0f - c.g) * light, c.b + (1.0f - c.b) * light};
  } else if (light < 0.0f) {
    c = {c.r * (1.0f + light), c.g * (1.0f + light), c.b * (1.0f + light)};
  }
  return {limit01(c.r), limit01(c.g), limit01(c.b)};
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

void CompiledAdjustment::apply(const RowRef& in, const RowRef& out, int n) const {
  switch (op_) {
    case Op::Luts: {
      const ChannelLut& lr = luts_[0];
      const ChannelLut& lg = luts_[1];
      const ChannelLut& lb = luts_[2];
      for (int x = 0; x < n; ++x) {
        out.r[x] = lr(in.r[x]);
        out.g[x] = lg(in.g[x]);
        out.b[x] = lb(in.b[x]);
      }
      break;
    }
    case Op::Exposure: {
      const float gain = float(std::exp2(exposure_.exposure));
      const float offset = float(exposure_.offset);
      const float power = float(1.0 / std::clamp(exposure_.gamma_correction, 0.01, 9.99));
      auto f = [&](float v) {
        v = limit01(v * gain + offset);
        return power == 1.0f ? v : std::pow(v, power);
      };
      for (int x = 0; x < n; ++x) {
        out.r[x] = f(in.r[x]);
        out.g[x] = f(in.g[x]);
        out.b[x] = f(in.b[x]);
      }
      break;
    }
    case Op::Invert:
      for (int x = 0; x < n; ++x) {
        out.r[x] = 1.0f - in.r[x];
        out.g[x] = 1.0f - in.g[x];
        out.b[x] = 1.0f - in.b[x];
      }
      break;
    case Op::HueSaturation:
      for (int x = 0; x < n; ++x) {
        const Rgb c = hue_saturation(hue_sat_, {in.r[x], in.g[x], in.b[x]});
        out.r[x] = c.r;
        out.g[x] = c.g;
        out.b[x] = c.b;
      }
      break;
    case Op::Mixer: {
      const auto& m = matrix_;
      for (int x = 0; x < n; ++x) {
        const float r = in.r[x], g = in.g[x], b = in.b[x];
        out.r[x] = limit01(m[0][0] * r + m[0][1] * g + m[0][2] * b + m[0][3]);
        out.g[x] = limit01(m[1][0] * r + m[1][1] * g + m[1][2] * b + m[1][3]);
        out.b[x] = limit01(m[2][0] * r + m[2][1] * g + m[2][2] * b + m[2][3]);
      }
      break;
    }
  }
}

}  // namespace vireola::sim::render
