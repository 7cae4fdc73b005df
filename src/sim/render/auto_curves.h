#pragma once
// The simulated editor's automatic curves. Photoshop's algorithms are not published; these are
// this editor's own rules, measured on the 16-bit composite below the new layer, over the
// selected pixels (a pixel counts when its selection value is at least half; no selection: the
// whole image).
//
// Clip levels: clips are percentages of the measured samples (0.5 = half a percent), limited to
// 0..100. The black point is the 16-bit level b below which at most the black-clip share of the
// samples lie (the darkest level for a clip of 0), the white point the level w above which at
// most the white-clip share lie (the lightest level for a clip of 0). Should clipping cross the
// two (b > w), both become their mean, rounded down. Each point is stored in 8-bit units
// (level / 257, fractions kept) as the two-point curve (b, 0), (w, 255).
//
// Every kind stores its points as the red, green and blue curves and leaves the composite as the
// identity (no entry), so a read-back lists red, green and blue in that order:
// - PerChannel ("auto", and "Auto" inside a curves adjustment): each channel stretched by its
//   own clipped levels.
// - BlackWhite ("autoBlackWhite", find dark and light colours): the clip levels b and w of the
//   pixels' brightness ((r + g + b) / 3, rounded) pick the dark pixels (brightness at or below
//   b) and the light ones (at or above w). A group never rests on a few pixels, so that one
//   noisy pixel cannot set the colour balance: one holding fewer than the colour population
//   (colour_population below) takes in the next brightness levels, whole, until it holds that
//   many; so do groups that clips of 100 % would leave empty. The dark colour is the dark
//   pixels' mean per channel, the light colour the light pixels' (16-bit, rounded). Each
//   channel is stretched from its dark level to its light level; a channel whose dark level
//   lies above its light level takes their mean, rounded down, for both, as crossing clips do.
// - Contrast ("AuCo", auto contrast): one black and one white point from the red, green and
//   blue samples pooled, stored alike on the three channels.
// With no selected pixel nothing is measured: the curves stay as the identity (for PerChannel
// the three colour channels get (0, 0), (255, 255), so a read-back still lists them).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/model/adjustment.h"
#include "sim/render/compositor.h"

namespace vireola::sim::render {

enum class AutoCurves { PerChannel, BlackWhite, Contrast };

// Counts of the selected pixels' 16-bit levels.
struct LevelHistograms {
  static constexpr std::size_t LEVELS = 65536;
  std::array<std::vector<std::uint64_t>, 3> channel;  // red, green, blue
  std::vector<std::uint64_t> brightness;
  // Per brightness level, the red, green and blue sums of its pixels: [3 * level + channel].
  std::vector<std::uint64_t> brightness_sums;
  std::uint64_t pixels = 0;

  LevelHistograms();
  void add(std::uint16_t r, std::uint16_t g, std::uint16_t b);
  void merge(const LevelHistograms& other);
};

// The parts of LevelHistograms a measurement fills; the others stay zero.
enum class HistogramParts { Channels, All };

// The histograms of `image` over `selection` (of the image's size; null: every pixel). A
// selection of another size throws std::invalid_argument.
LevelHistograms measure(RgbView image, const Mask* selection);
// The same, of the composite of `below` (bottom to top, document size), rendered band by band
// over the selection's bounding box only, without keeping the image. With `parts` Channels only
// the channel histograms and the pixel count are filled.
LevelHistograms measure_stack(std::span<const RenderLayer> below, int doc_width, int doc_height,
                              const Mask* selection, const RenderOptions& options = {},
                              HistogramParts parts = HistogramParts::All);

// The black and white points of one histogram (auto_curves' rule); no sample gives the full
// range.
struct ClipLevels {
  int black = 0;  // 16-bit levels
  int white = 65535;
};
ClipLevels clip_levels(const std::vector<std::uint64_t>& histogram, std::uint64_t samples,
                       double black_clip, double white_clip);

// The fewest pixels a dark or light group of BlackWhite averages: 0.01 % of the measured
// samples (rounded up), and never fewer than 64 where the zone allows it: a zone of under 512
// pixels takes an eighth of its samples, at least one.
inline constexpr std::uint64_t COLOUR_POPULATION_PER_MYRIAD = 1;
inline constexpr std::uint64_t COLOUR_POPULATION_MIN = 64;
std::uint64_t colour_population(std::uint64_t samples);

CurvesParams auto_curves(AutoCurves kind, const LevelHistograms& histograms, double black_clip,
                         double white_clip);

// Measure and compute in one call.
CurvesParams auto_curves(AutoCurves kind, RgbView below, const Mask* selection, double black_clip,
                         double white_clip);
CurvesParams auto_curves(AutoCurves kind, std::span<const RenderLayer> below, int doc_width,
                         int doc_height, const Mask* selection, double black_clip,
                         double white_clip, const RenderOptions& options = {});

}  // namespace vireola::sim::render
