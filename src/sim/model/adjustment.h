#pragma once
// The settings of the simulated editor's adjustment layers, its blend modes and its grey masks,
// as plain values (no script or widget types). Levels are given in 8-bit units (0..255) as the
// scripts send them, whatever the document's depth; every default is the identity, so a layer
// made with the default preset changes nothing until it is set.

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "sim/model/pixel_buffer.h"

namespace vireola::sim {

// The channels an adjustment may address, in the order Photoshop lists them.
enum class CurveChannel : std::uint8_t { Composite, Red, Green, Blue };
inline constexpr std::size_t CURVE_CHANNELS = 4;
constexpr std::size_t index(CurveChannel c) { return static_cast<std::size_t>(c); }

// One point of a curve: input and output level, 0..255, fractions allowed.
struct CurvePoint {
  double input = 0.0;
  double output = 0.0;
  friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};
using CurvePoints = std::vector<CurvePoint>;

// The most points a channel's curve holds: a Photoshop document stores no more.
inline constexpr std::size_t MAX_CURVE_POINTS = 19;

// Curves: one point list per channel, indexed by CurveChannel. An empty list is the identity
// and is not listed when the layer is read back; the others are listed in channel order. Each
// colour channel's curve applies first, then the composite curve.
struct CurvesParams {
  std::array<CurvePoints, CURVE_CHANNELS> channels;
  friend bool operator==(const CurvesParams&, const CurvesParams&) = default;
};

// Levels of one channel: input range, gamma (1 = linear), output range.
struct LevelsChannel {
  double input_black = 0.0;
  double input_white = 255.0;
  double gamma = 1.0;
  double output_black = 0.0;
  double output_white = 255.0;
  friend bool operator==(const LevelsChannel&, const LevelsChannel&) = default;
};

// Levels: indexed by CurveChannel; each colour channel applies first, then the composite.
struct LevelsParams {
  std::array<LevelsChannel, CURVE_CHANNELS> channels;
  friend bool operator==(const LevelsParams&, const LevelsParams&) = default;
};

// Exposure in stops, offset added after it, gamma correction applied last (2.2 maps x to
// x^(1/2.2)).
struct ExposureParams {
  double exposure = 0.0;
  double offset = 0.0;
  double gamma_correction = 1.0;
  friend bool operator==(const ExposureParams&, const ExposureParams&) = default;
};

struct InvertParams {
  friend bool operator==(const InvertParams&, const InvertParams&) = default;
};

// Hue/Saturation, not colorized: the master range only. Hue in degrees -180..180, saturation
// and lightness -100..100.
struct HueSaturationParams {
  double hue = 0.0;
  double saturation = 0.0;
  double lightness = 0.0;
  friend bool operator==(const HueSaturationParams&, const HueSaturationParams&) = default;
};

// One output channel of the Channel Mixer: percent of each input channel, plus a constant in
// percent of white.
struct MixerRow {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double constant = 0.0;
  friend bool operator==(const MixerRow&, const MixerRow&) = default;
};

struct ChannelMixerParams {
  MixerRow red{100.0, 0.0, 0.0, 0.0};
  MixerRow green{0.0, 100.0, 0.0, 0.0};
  MixerRow blue{0.0, 0.0, 100.0, 0.0};
  friend bool operator==(const ChannelMixerParams&, const ChannelMixerParams&) = default;
};

using Adjustment = std::variant<CurvesParams, LevelsParams, ExposureParams, InvertParams,
                                HueSaturationParams, ChannelMixerParams>;

// Layer blend modes, and the modes Apply Image uses (Darken, Screen).
enum class BlendMode : std::uint8_t { Normal, Divide, Color, Luminosity, Darken, Screen };

// A grey channel the size of the document (layer mask, selection, alpha channel): 0 black,
// 65535 white. An 8-bit document's masks hold multiples of 257 only (`bits` 8), so 8-bit and
// 16-bit masks share one sample type.
struct Mask {
  int width = 0;
  int height = 0;
  int bits = 16;
  PixelVector values;  // width * height, row by row, top row first

  Mask() = default;
  Mask(int w, int h, std::uint16_t fill = 65535, int depth = 16)
      : width(w),
        height(h),
        bits(depth),
        // Zeros need no fill pass: the storage comes zeroed (pixel_buffer.h).
        values(fill == 0 ? PixelVector(std::size_t(w) * std::size_t(h))
                         : PixelVector(std::size_t(w) * std::size_t(h), fill)) {}
  std::uint16_t at(int x, int y) const {
    return values[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  }
  std::uint16_t& at(int x, int y) {
    return values[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  }
};

}  // namespace vireola::sim
