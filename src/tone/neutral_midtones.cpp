#include "tone/neutral_midtones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "tone/analysis_input.h"
#include "tone/kernels_u16.h"
#include "tone/rounding.h"
#include "tone/tiff_reader.h"

namespace vireola::tone {
namespace {

// The population standard deviation of three values, single precision, in the fixed order.
inline float deviation(float r, float g, float b) {
  const float m = ((r + g) + b) / 3.0f;
  const float dr = r - m, dg = g - m, db = b - m;
  return std::sqrt((((dr * dr) + (dg * dg)) + (db * db)) / 3.0f);
}

inline std::size_t deviation_bin(float s) {
  if (!(s > 0.0f)) return 0;  // also a NaN, which no midtone pixel can produce
  return static_cast<std::size_t>(std::min(s, 65535.0f));
}

struct Totals {
  double sum_r = 0.0, sum_g = 0.0, sum_b = 0.0;
  std::int64_t count = 0;
};

struct PassOne {
  Totals neutral;
  std::int64_t midtones = 0;
  std::vector<std::int64_t> hist_std;  // STD_BINS counters, for the plain path
};

// ---- 16-bit samples: the vector kernels, band by band ----
// For integer samples the midtone and grey tests are exact integer tests (R + G + B is exact in
// single precision, and (|R - G| + |G - B|) + |B - R| is twice the spread of the largest and the
// smallest channel), and the band sums are exact.

void add_band(Totals& t, const detail::ExactSums& band) {
  t.sum_r += static_cast<double>(band.r);
  t.sum_g += static_cast<double>(band.g);
  t.sum_b += static_cast<double>(band.b);
  t.count += band.count;
}

// One pass: the deviation table holds what plan 2 selects, with sums as exact as a second pass.
struct TablePass {
  Totals neutral;
  std::int64_t midtones = 0;
  detail::DeviationTable table;
};

void pass_u16(const ImageView16& v, TablePass& acc) {
  for (auto [r0, r1] : detail::bands(v.height, _band_rows(v.width))) {
    detail::ExactSums band;
    detail::nm_pass_u16(detail::band_of(v, r0, r1), band, acc.midtones, acc.table);
    add_band(acc.neutral, band);
  }
}

// ---- any other sample type: converted to single precision, tests as written ----

// Calls fn(r, g, b) for each midtone pixel of rows r0 .. r1 - 1, in single precision.
template <class T, class Fn>
void for_each_midtone(const ImageSpan<T>& v, std::size_t r0, std::size_t r1, Fn&& fn) {
  const std::size_t c = v.channels;
  for (std::size_t y = r0; y < r1; ++y) {
    const T* p = v.row(y);
    for (std::size_t x = 0; x < v.width; ++x, p += c) {
      const float r = static_cast<float>(p[0]), g = static_cast<float>(p[1]),
                  b = static_cast<float>(p[2]);
      const float lum = ((r + g) + b) / 3.0f;
      if (lum >= static_cast<float>(mid_min) && lum <= static_cast<float>(mid_max)) fn(r, g, b);
    }
  }
}

void add_pixel(Totals& t, float r, float g, float b) {
  t.sum_r += static_cast<double>(r);
  t.sum_g += static_cast<double>(g);
  t.sum_b += static_cast<double>(b);
  ++t.count;
}

void add_totals(Totals& to, const Totals& from) {
  to.sum_r += from.sum_r;
  to.sum_g += from.sum_g;
  to.sum_b += from.sum_b;
  to.count += from.count;
}

template <class T>
void pass_one(const ImageSpan<T>& v, PassOne& acc) {
  for (auto [r0, r1] : detail::bands(v.height, _band_rows(v.width))) {
    Totals band;
    std::int64_t band_mid = 0;
    for_each_midtone(v, r0, r1, [&](float r, float g, float b) {
      ++band_mid;
      const float neutrality = (std::fabs(r - g) + std::fabs(g - b)) + std::fabs(b - r);
      if (neutrality < static_cast<float>(neutral_thresh)) add_pixel(band, r, g, b);
      ++acc.hist_std[deviation_bin(deviation(r, g, b))];
    });
    add_totals(acc.neutral, band);
    acc.midtones += band_mid;
  }
}

template <class T>
Totals pass_two(const ImageSpan<T>& v, int thresh) {
  const float limit = static_cast<float>(thresh);
  Totals total;
  for (auto [r0, r1] : detail::bands(v.height, _band_rows(v.width))) {
    Totals band;
    for_each_midtone(v, r0, r1, [&](float r, float g, float b) {
      if (deviation(r, g, b) <= limit) add_pixel(band, r, g, b);
    });
    add_totals(total, band);
  }
  return total;
}

MidtoneOffsets offsets_from_means(double mr, double mg, double mb, MidtoneOffsets out) {
  const double avg = ((mr + mg) + mb) / 3.0;
  out.red = static_cast<int>(detail::round_half_even((avg - mr) / 257.0));
  out.green = static_cast<int>(detail::round_half_even((avg - mg) / 257.0));
  out.blue = static_cast<int>(detail::round_half_even((avg - mb) / 257.0));
  return out;
}

template <class T>
MidtoneOffsets analyse(const ImageSpan<T>& whole, const std::optional<Region>& region) {
  const ImageSpan<T> d =
      detail::checked_colour_input(whole, region, "the neutral-midtone analysis");
  if (d.empty()) {
    throw std::invalid_argument("the neutral-midtone analysis: the zone is empty (" +
                                std::to_string(d.width) + " x " + std::to_string(d.height) +
                                " pixels)");
  }
  const auto total_px = static_cast<std::int64_t>(d.height * d.width);

  constexpr bool u16 = std::is_same_v<T, std::uint16_t>;
  PassOne one;
  std::unique_ptr<TablePass> fast;
  if constexpr (u16) {
    if (detail::have_u16_kernels()) {
      fast = std::make_unique<TablePass>();
      pass_u16(d, *fast);
      one.neutral = fast->neutral;
      one.midtones = fast->midtones;
    }
  }
  if (!fast) {
    one.hist_std.assign(STD_BINS, 0);
    pass_one(d, one);
  }
  MidtoneOffsets out;
  out.neutral_pixels = one.neutral.count;
  out.midtone_pixels = one.midtones;

  const double share = static_cast<double>(100 * one.neutral.count) / static_cast<double>(total_px);
  if (share >= 1.0) {
    if (one.neutral.count < 10) return out;
    out.plan = 1;
    out.selected_pixels = one.neutral.count;
    const auto n = static_cast<double>(one.neutral.count);
    return offsets_from_means(one.neutral.sum_r / n, one.neutral.sum_g / n, one.neutral.sum_b / n,
                              out);
  }
  if (one.midtones < 10) return out;
  const auto n_top = std::max<std::int64_t>(
      1, static_cast<std::int64_t>(static_cast<double>(one.midtones * top_pct) / 100.0));
  std::vector<std::int64_t> cum(STD_BINS);
  std::int64_t running = 0;
  for (std::size_t i = 0; i < STD_BINS; ++i) {
    cum[i] = running += fast ? fast->table.all[i].count : one.hist_std[i];
  }
  const int thresh =
      static_cast<int>(std::lower_bound(cum.begin(), cum.end(), n_top) - cum.begin());
  out.deviation_threshold = thresh;

  Totals two;
  if (fast) {
    // s <= thresh: every pixel of the lower bins, and of bin thresh those exactly on it.
    detail::ExactSums sel;
    auto add = [&sel](const detail::DeviationBin& b) {
      sel.r += b.r;
      sel.g += b.g;
      sel.b += b.b;
      sel.count += b.count;
    };
    for (int i = 0; i < thresh; ++i) add(fast->table.all[static_cast<std::size_t>(i)]);
    add(fast->table.exact[static_cast<std::size_t>(thresh)]);
    add_band(two, sel);
  } else {
    two = pass_two(d, thresh);
  }
  out.selected_pixels = two.count;
  if (two.count == 0) return out;
  out.plan = 2;
  const auto n = static_cast<double>(two.count);
  return offsets_from_means(two.sum_r / n, two.sum_g / n, two.sum_b / n, out);
}

}  // namespace

MidtoneOffsets snap_neutral_midtones_P2(const ImageView16& d, const std::optional<Region>& region) {
  const MidtoneOffsets out = analyse(d, region);
  detail::check_intact(d);
  return out;
}

MidtoneOffsets snap_neutral_midtones_P2(const Image& d, const std::optional<Region>& region) {
  return detail::visit_image(d, "the neutral-midtone analysis", [&](const auto& view) {
    const MidtoneOffsets out = analyse(view, region);
    detail::check_intact(view);
    return out;
  });
}

}  // namespace vireola::tone
