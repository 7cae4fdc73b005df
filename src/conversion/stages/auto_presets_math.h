#pragma once
// The measurement behind the Auto presets: colourfulness, tonal spread and mean brightness of
// the luminance-check image, and the three settings they give.
//
// The arithmetic is that of NumPy on single-precision arrays, so that the values and the log
// record come out as the program has always written them:
// - samples become float32 (16-bit ones divided by 257); per-pixel luminance, chroma and the
//   red-green / yellow-blue differences are float32;
// - means and population standard deviations are float32 reductions as NumPy sums: the values
//   in buffers of 8192, each buffer summed pairwise (blocks of 8 lanes, halves above 128
//   values) and added to the running total;
// - the 5th and 95th percentiles are NumPy's linear ones, computed in double on the float32
//   luminances (index (n - 1) * p / 100, interpolation from the nearer end);
// - the three settings follow Python's mixed arithmetic: a float32 operand keeps an operation in
//   float32 until a clamp replaces it by a plain number; rounding is half to even.

#include <cstdint>
#include <string>

#include "tone/image.h"

namespace vireola::conversion {

// The settings when no measurement is available.
struct AutoPresets {
  int auto_sat = 0;   // saturation of "SATURATION" (sent only when above 0)
  int auto_con = 20;  // opacity of "CONTRAST %", percent
  int auto_den = 23;  // opacity of "LOG DENSITY %", percent
};

struct AutoPresetMeasurement {
  float chroma = 0.2f;         // mean chroma of the midtone pixels; 0.2 without midtones
  float colorfulness = 45.0f;  // 45 without midtones
  double p5 = 0.0;
  double p95 = 0.0;
  double spread = 0.0;  // p95 - p5
  float mean_l = 0.0f;  // mean luminance of all pixels
  AutoPresets presets;
};

// Measures an H x W x C image (C >= 3; channels past the third are ignored). 16-bit levels
// are divided by 257; samples of every other type (8-bit, float...) are taken as they are.
// Throws std::invalid_argument when the image has fewer than three channels, no pixels, or a
// sample that is not a finite number.
AutoPresetMeasurement measure_auto_presets(const tone::ImageSpan<std::uint8_t>& image);
AutoPresetMeasurement measure_auto_presets(const tone::ImageSpan<std::uint16_t>& image);
AutoPresetMeasurement measure_auto_presets(const tone::ImageSpan<float>& image);
// The image as the TIFF reader gives it, whatever its sample type.
AutoPresetMeasurement measure_auto_presets(const tone::Image& image);

// The three settings from the colourfulness, the spread and the mean luminance.
AutoPresets auto_presets_from(float colorfulness, double spread, float mean_l);

// "Auto presets: chroma=0.123 colorfulness=31.4 -> SATURATION +23 | spread=150 -> CONTRAST % 18%
// | mean=128.0 -> LOG DENSITY % 23%" (one line).
std::string auto_presets_record(const AutoPresetMeasurement& m);

namespace detail {
inline constexpr std::size_t SUM_BUFFER = 8192;
// NumPy's pairwise sum of float32 values (one buffer).
float pairwise_sum(const float* values, std::size_t n);
// NumPy's sum of a float32 array: buffer by buffer.
float float32_sum(const float* values, std::size_t n);
}  // namespace detail

}  // namespace vireola::conversion
