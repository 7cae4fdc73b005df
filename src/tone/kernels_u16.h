#pragma once
// The per-pixel work of the analyses on 16-bit samples, several pixels at a time (internal).
// Each kernel gives exactly the numbers of the single-precision formulas written in the
// analyses: integer tests where they are equivalent, IEEE single-precision vector arithmetic
// (the same rounding as scalar code) where they are not.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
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

// The midtone pixels by deviation bin (the truncated single-precision deviation s): how many
// and their exact channel sums, once for all of them and once for those whose s is exactly the
// bin's whole number. Plan 2 keeps the pixels with s <= t: all of the bins below t and the exact
// ones of bin t, so one pass gives its sums as well.
struct DeviationBin {
  std::int64_t count = 0;
  std::uint64_t r = 0, g = 0, b = 0;
};
// Zeroed on demand: calloc leaves a large table to the system's zero pages, so only the bins a
// picture reaches cost memory and time.
class DeviationBins {
 public:
  DeviationBins() : bins_(static_cast<DeviationBin*>(std::calloc(65536, sizeof(DeviationBin)))) {
    if (!bins_) throw std::bad_alloc();
  }
  ~DeviationBins() { std::free(bins_); }
  DeviationBins(const DeviationBins&) = delete;
  DeviationBins& operator=(const DeviationBins&) = delete;
  DeviationBin* data() { return bins_; }
  const DeviationBin& operator[](std::size_t i) const { return bins_[i]; }

 private:
  DeviationBin* bins_;
};

struct DeviationTable {
  DeviationBins all;
  DeviationBins exact;
};

// Neutral midtones over `rows`: sums of the grey midtone pixels, the number of midtone pixels,
// and their deviation table.
void nm_pass_u16(const ImageView16& rows, ExactSums& neutral, std::int64_t& midtones,
                 DeviationTable& table);

// Local contrast: luma counted into 256 bins.
void lc_histogram_u16(const ImageView16& rows, std::array<std::int64_t, 256>& hist);

}  // namespace vireola::tone::detail
