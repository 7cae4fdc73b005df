#pragma once
// The per-pixel work of the analyses on 16-bit samples, several pixels at a time (internal).
// Each kernel gives exactly the numbers of the single-precision formulas written in the
// analyses: integer tests where they are equivalent, IEEE single-precision vector arithmetic
// (the same rounding as scalar code) where they are not.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tone/image.h"

namespace vireola::tone::detail {

// Whether the vector kernels are built in (SSE2 on x86-64); otherwise the analyses use their
// plain per-pixel loops.
bool have_u16_kernels();

struct ExactSums {
  std::uint64_t r = 0, g = 0, b = 0;
  std::int64_t count = 0;
};

// Neutral midtones, pass 1 over `rows`: sums of the grey midtone pixels, the number of midtone
// pixels, and the deviation histogram (65536 bins) of the midtone pixels.
void nm_pass_one_u16(const ImageView16& rows, ExactSums& neutral, std::int64_t& midtones,
                     std::vector<std::int64_t>& hist_std);

// Neutral midtones, pass 2: sums of the midtone pixels whose deviation is at most `limit`.
void nm_pass_two_u16(const ImageView16& rows, float limit, ExactSums& selected);

// Local contrast: luma counted into 256 bins.
void lc_histogram_u16(const ImageView16& rows, std::array<std::int64_t, 256>& hist);

}  // namespace vireola::tone::detail
