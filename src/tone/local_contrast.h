#pragma once
// Local-contrast curve: bumps on the most crowded tonal ranges of the zone's luminance
// histogram, held on the diagonal elsewhere.

#include <array>
#include <cstdint>
#include <optional>

#include "tone/curves.h"
#include "tone/image.h"

namespace vireola::tone {

inline constexpr std::array<double, 2> LC_AMPLITUDE_RANGE = {6, 14};  // lift at the peak
inline constexpr int LC_MAX_ZONES = 2;
inline constexpr int LC_MIN_SEP = 45;                             // bins between peaks
inline constexpr std::array<double, 2> LC_HALFWIDTH = {30, 110};  // window half-width
inline constexpr double LC_PROMINENCE_FRAC = 0.04;
inline constexpr double LC_DIP_FRAC = 0.12;
inline constexpr std::size_t MAX_PTS = 16;

using LuminanceHistogram = std::array<std::int64_t, 256>;

// The composite curve of the "Local contrast %" layer for the zone `zone16` (H x W x C, C >= 3,
// levels 0..65535): [x, y] pairs, x strictly rising from 0 to 255, y never falling, at most 16
// pairs; the identity curve when the zone has no pixel or its histogram no peak. Throws
// std::invalid_argument for fewer than three channels.
CurvePoints local_contrast_points(const ImageView16& zone16,
                                  const std::optional<Region>& region = std::nullopt);

// The same for an array of any sample type, converted to single precision band by band.
CurvePoints local_contrast_points(const Image& zone16,
                                  const std::optional<Region>& region = std::nullopt);

namespace detail {

// Step one on its own: BT.601 luma of each pixel in 8-bit levels, counted into 256 equal bins
// over 0..255 (the last bin closed); values outside 0..255 are not counted.
LuminanceHistogram luminance_histogram(const ImageView16& zone16);

// Everything after the histogram.
CurvePoints local_contrast_from_histogram(const LuminanceHistogram& hist);

// The nine-bin moving average, zeros beyond both ends, products summed left to right.
std::array<double, 256> smooth_histogram(const LuminanceHistogram& hist);

}  // namespace detail
}  // namespace vireola::tone
