#pragma once
// The adjustment layers of the simulated editor as pixel operations on colour values 0..1, and
// their compiled form the compositor runs row by row (tables built once per render, one switch
// per row, no call per pixel).
//
// Curves and Levels are per-channel tables (curve.h); Exposure (curve.h) is worked out per
// pixel; Invert is 1 - x.
//
// Hue/Saturation is this editor's own rule (Photoshop's is not published), on the HSL model
// (lightness l = (max + min) / 2, chroma c = max - min, saturation s = c / (1 - |2l - 1|)), in
// this order:
//   1. hue: the HSL hue turns by `hue` degrees; max and min, so lightness and chroma, stay;
//   2. saturation +N / -N: s becomes min(1, s x (1 + N / 100)) at the same hue and lightness,
//      i.e. every channel's distance from l is scaled by the same factor (-100 gives grey l);
//      a grey pixel stays grey;
//   3. lightness +N moves every channel N % of the way to white, -N N % of the way to black.
// Saturation and lightness are limited to -100..100.
//
// Channel Mixer: each output channel is (red% x r + green% x g + blue% x b + constant%) / 100,
// limited to 0..1.

#include <cstdint>

#include "sim/model/adjustment.h"
#include "sim/render/blend.h"
#include "sim/render/curve.h"
#include "sim/render/kernels.h"

namespace vireola::sim::render {

Rgb hue_saturation(const HueSaturationParams& params, Rgb c);
Rgb channel_mix(const ChannelMixerParams& params, const Rgb& c);

// True when the settings change no pixel (the defaults of every kind), so a renderer may skip
// the layer.
bool is_identity(const Adjustment& adjustment);

class CompiledAdjustment {
 public:
  explicit CompiledAdjustment(const Adjustment& adjustment);
  // rows = adjustment(rows) for `n` pixels.
  void apply(const RowRef& rows, int n) const;

  // Curves, Levels and Invert are per-channel functions; at a uniform weight in Normal mode
  // such a layer is one still (x -> x + (f(x) - x) w), so neighbours of that kind fold into
  // one table and the compositor reads one table instead of several.
  bool per_channel() const { return op_ == Op::Luts || op_ == Op::Invert; }
  // Each channel's result depends on that channel's value alone (Exposure too, which never
  // folds as its result is no table of the value).
  bool channelwise() const { return per_channel() || op_ == Op::Exposure; }
  // Folds the weight into the tables (per_channel() only).
  void fold_weight(float weight);
  // Becomes this followed by `next` (both per_channel()).
  void append(const CompiledAdjustment& next);

 private:
  enum class Op : std::uint8_t { Luts, Exposure, Invert, HueSaturation, Mixer };
  Op op_ = Op::Invert;
  RgbLuts luts_{};
  ExposureParams exposure_{};
  HueSaturationParams hue_sat_{};
  float matrix_[3][4] = {};
};

}  // namespace vireola::sim::render
