#include "tone/neutral_midtones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "tone/analysis_input.h"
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
  std::vector<std::int64_t> hist_std = std::vector<std::int64_t>(STD_BINS, 0);
};

// ---- 16-bit samples: the masks in exact integer arithmetic ----
// For integer samples every test below equals its single-precision form: R + G + B is exact
// in float, ((R + G) + B) / 3 >= 30326 exactly when R + G + B >= 3 x 30326 (and likewise for the
// upper bound), and (|R - G| + |G - B|) + |B - R| is twice the spread of the largest and
// smallest channel. The deviation s itself is computed in single precision as written.

constexpr std::uint32_t SUM_MIN = 3 * MID_MIN;
constexpr std::uint32_t SUM_SPAN = 3 * MID_MAX - 3 * MID_MIN;
constexpr std::uint32_t SPREAD_MAX = (NEUTRAL_THRESH - 1) / 2;  // 6424

// Band sums are exact integers; 64 bits hold any zone.
struct IntTotals {
  std::uint64_t r = 0, g = 0, b = 0;
  std::int64_t count = 0;
  void into(Totals& t) const {
    t.sum_r += static_cast<double>(r);
    t.sum_g += static_cast<double>(g);
    t.sum_b += static_cast<double>(b);
    t.count += count;
  }
};

void pass_one(const ImageView16& v, PassOne& acc) {
  const std::size_t c = v.channels;
  for (auto [r0, r1] : detail::bands(v.height, _band_rows(v.width))) {
    IntTotals band;
    std::int64_t band_mid = 0;
    for (std::size_t y = r0; y < r1; ++y) {
      const std::uint16_t* p = v.row(y);
      for (std::size_t x = 0; x < v.width; ++x, p += c) {
        const std::uint32_t r = p[0], g = p[1], b = p[2];
        if (r + g + b - SUM_MIN > SUM_SPAN) continue;  // not a midtone (unsigned wrap below)
        ++band_mid;
        const std::uint32_t hi = std::max(r, std::max(g, b));
        const std::uint32_t lo = std::min(r, std::min(g, b));
        if (hi - lo <= SPREAD_MAX) {
          band.r += r;
          band.g += g;
          band.b += b;
          ++band.count;
        }
        ++acc.hist_std[deviation_bin(deviation(static_cast<float>(r), static_cast<float>(g),
                                               static_cast<float>(b)))];
      }
    }
    band.into(acc.neutral);
    acc.midtones += band_mid;
  }
}

Totals pass_two(const ImageView16& v, int thresh) {
  const float limit = static_cast<float>(thresh);
  const std::size_t c = v.channels;
  Totals total;
  for (auto [r0, r1] : detail::bands(v.height, _band_rows(v.width))) {
    IntTotals band;
    for (std::size_t y = r0; y < r1; ++y) {
      const std::uint16_t* p = v.row(y);
      for (std::size_t x = 0; x < v.width; ++x, p += c) {
        const std::uint32_t r = p[0], g = p[1], b = p[2];
        if (r + g + b - SUM_MIN > SUM_SPAN) continue;
        if (deviation(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)) <=
            limit) {
          band.r += r;
          band.g += g;
          band.b += b;
          ++band.count;
        }
      }
    }
    band.into(total);
  }
  return total;
}

// ---- any other sample type: converted to single precision, tests as written ----

template <class T>
void pass_one(const ImageSpan<T>& v, PassOne& acc) {
  const std::size_t c = v.channels;
  for (auto [r0, r1] : detail::bands(v.height, _band_rows(v.width))) {
    Totals band;
    std::int64_t band_mid = 0;
    for (std::size_t y = r0; y < r1; ++y) {
      const T* p = v.row(y);
      for (std::size_t x = 0; x < v.width; ++x, p += c) {
        const float r = static_cast<float>(p[0]), g = static_cast<float>(p[1]),
                    b = static_cast<float>(p[2]);
        const float lum = ((r + g) + b) / 3.0f;
        if (!(lum >= static_cast<float>(MID_MIN) && lum <= static_cast<float>(MID_MAX))) continue;
        ++band_mid;
        const float neutrality = (std::fabs(r - g) + std::fabs(g - b)) + std::fabs(b - r);
        if (neutrality < static_cast<float>(NEUTRAL_THRESH)) {
          band.sum_r += static_cast<double>(r);
          band.sum_g += static_cast<double>(g);
          band.sum_b += static_cast<double>(b);
          ++band.count;
        }
        ++acc.hist_std[deviation_bin(deviation(r, g, b))];
      }
    }
    acc.neutral.sum_r += band.sum_r;
    acc.neutral.sum_g += band.sum_g;
    acc.neutral.sum_b += band.sum_b;
    acc.neutral.count += band.count;
    acc.midtones += band_mid;
  }
}

template <class T>
Totals pass_two(const ImageSpan<T>& v, int thresh) {
  const float limit = static_cast<float>(thresh);
  const std::size_t c = v.channels;
  Totals total;
  for (auto [r0, r1] : detail::bands(v.height, _band_rows(v.width))) {
    Totals band;
    for (std::size_t y = r0; y < r1; ++y) {
      const T* p = v.row(y);
      for (std::size_t x = 0; x < v.width; ++x, p += c) {
        const float r = static_cast<float>(p[0]), g = static_cast<float>(p[1]),
                    b = static_cast<float>(p[2]);
        const float lum = ((r + g) + b) / 3.0f;
        if (!(lum >= static_cast<float>(MID_MIN) && lum <= static_cast<float>(MID_MAX))) continue;
        if (deviation(r, g, b) <= limit) {
          band.sum_r += static_cast<double>(r);
          band.sum_g += static_cast<double>(g);
          band.sum_b += static_cast<double>(b);
          ++band.count;
        }
      }
    }
    total.sum_r += band.sum_r;
    total.sum_g += band.sum_g;
    total.sum_b += band.sum_b;
    total.count += band.count;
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
  const ImageSpan<T> d = detail::checked_colour_input(whole, region, "neutral midtones");
  if (d.empty()) {
    throw std::invalid_argument("neutral midtones: the zone is empty (" +
                                std::to_string(d.width) + " x " + std::to_string(d.height) +
                                " pixels)");
  }
  const auto total_px = static_cast<std::int64_t>(d.height * d.width);

  PassOne one;
  pass_one(d, one);
  MidtoneOffsets out;
  out.neutral_pixels = one.neutral.count;
  out.midtone_pixels = one.midtones;

  const double share = static_cast<double>(100 * one.neutral.count) /
                       static_cast<double>(total_px);
  if (share >= 1.0) {
    if (one.neutral.count < 10) return out;
    out.plan = 1;
    out.selected_pixels = one.neutral.count;
    const auto n = static_cast<double>(one.neutral.count);
    return offsets_from_means(one.neutral.sum_r / n, one.neutral.sum_g / n,
                              one.neutral.sum_b / n, out);
  }
  if (one.midtones < 10) return out;
  const auto n_top = std::max<std::int64_t>(
      1, static_cast<std::int64_t>(static_cast<double>(one.midtones * TOP_PCT) / 100.0));
  std::vector<std::int64_t> cum(STD_BINS);
  std::int64_t running = 0;
  for (std::size_t i = 0; i < STD_BINS; ++i) cum[i] = running += one.hist_std[i];
  const int thresh =
      static_cast<int>(std::lower_bound(cum.begin(), cum.end(), n_top) - cum.begin());
  out.deviation_threshold = thresh;

  const Totals two = pass_two(d, thresh);
  out.selected_pixels = two.count;
  if (two.count == 0) return out;
  out.plan = 2;
  const auto n = static_cast<double>(two.count);
  return offsets_from_means(two.sum_r / n, two.sum_g / n, two.sum_b / n, out);
}

}  // namespace

MidtoneOffsets snap_neutral_midtones_P2(const ImageView16& d, const std::optional<Region>& region) {
  return analyse(d, region);
}

MidtoneOffsets snap_neutral_midtones_P2(const Image& d, const std::optional<Region>& region) {
  return detail::visit_image(d, "neutral midtones",
                             [&](const auto& view) { return analyse(view, region); });
}

}  // namespace vireola::tone
