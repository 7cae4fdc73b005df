#pragma once
// Neutral-midtone analysis: the colour cast left in the midtones of the analysis zone.

#include <cstdint>
#include <optional>

#include "tone/image.h"

namespace vireola::tone {

inline constexpr std::uint32_t neutral_thresh = 12850;  // 50 x 257: pairwise spread sum, strict
inline constexpr std::uint32_t mid_min = 30326;         // 118 x 257: least midtone mean
inline constexpr std::uint32_t mid_max = 36494;         // 142 x 257: greatest midtone mean
inline constexpr int top_pct = 60;                      // share of midtones the fallback keeps
inline constexpr std::size_t STD_BINS = 65536;

// The midtone offsets in 8-bit levels (positive: the channel lies below the mean of the three
// in the midtones) and how they were found.
struct MidtoneOffsets {
  int red = 0;
  int green = 0;
  int blue = 0;

  // 1: the grey midtone pixels (at least 1 % of the zone); 2: the midtone pixels whose channels
  // lie closest together; 0: too few pixels, the offsets are zero.
  int plan = 0;
  std::int64_t neutral_pixels = 0;  // grey midtone pixels
  std::int64_t midtone_pixels = 0;
  std::int64_t selected_pixels = 0;  // the pixels the means were taken over
  int deviation_threshold = -1;      // plan 2: greatest per-pixel deviation kept

  friend bool operator==(const MidtoneOffsets&, const MidtoneOffsets&) = default;
};

// Reads `d` (H x W x C, C >= 3, levels 0..65535) band by band: one pass for plan 1, two for
// plan 2. Throws std::invalid_argument for fewer than 3 channels or an empty zone.
MidtoneOffsets snap_neutral_midtones_P2(const ImageView16& d,
                                        const std::optional<Region>& region = std::nullopt);

// The same for an array of any sample type, converted to single precision band by band.
MidtoneOffsets snap_neutral_midtones_P2(const Image& d,
                                        const std::optional<Region>& region = std::nullopt);

}  // namespace vireola::tone
