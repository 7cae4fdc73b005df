/*
 * Turns a zone's pixels into tone-curve points in two stages: luma is counted into a 256-bin
 * histogram, then all later work uses that histogram alone. The histogram is smoothed, its most
 * prominent peaks become zones, and each zone lifts the curve at its peak and dips it slightly at
 * both edges. An ordered map from x to y gathers the points, so a later write to the same x
 * replaces the earlier one. Extra points are then inserted at the sharpest bends, and a last sweep
 * removes any fall in y.
 */
#include "tone/local_contrast.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "tone/analysis_input.h"
#include "tone/kernels_u16.h"
#include "tone/peaks.h"
#include "tone/rounding.h"
#include "tone/tiff_reader.h"

namespace vireola::tone {
namespace {

// The upper bound is applied last, so hi wins if lo exceeds it.
constexpr double clip(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// Luma in 8-bit levels, single precision in the written order.
inline float luma(float r, float g, float b) {
  return ((0.299f * r + 0.587f * g) + 0.114f * b) / 257.0f;
}

// The bin of `v` among 256 equal bins over 0..255: i x 255/256 <= v < (i + 1) x 255/256, the
// last bin closed. v x 256 is exact in double and the quotient by 255 is rounded once, so the
// floor is the exact one; values outside 0..255 (and NaN) are not counted.
inline void count_luma(float v, std::int64_t* hist) {
  if (!(v >= 0.0f && v <= 255.0f)) return;
  // 255 needs its own case: 255 x 256 / 255 is 256, one past the last bin, while 254.5 gives
  // 255.49 and lands in bin 255.
  const auto k = v == 255.0f ? std::size_t{255}
                             : static_cast<std::size_t>((static_cast<double>(v) * 256.0) / 255.0);
  ++hist[k];
}

template <class T>
LuminanceHistogram histogram_of(const ImageSpan<T>& v) {
  LuminanceHistogram hist{};
  const std::size_t c = v.channels;
  for (auto [r0, r1] : detail::bands(v.height, _band_rows(v.width))) {
    for (std::size_t y = r0; y < r1; ++y) {
      const T* p = v.row(y);
      for (std::size_t x = 0; x < v.width; ++x, p += c) {
        count_luma(
            luma(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])),
            hist.data());
      }
    }
  }
  return hist;
}

// Ordering starts with the left edge, so after sorting the front zone has the lowest lo, from
// which the left anchors are measured.
struct Zone {
  int lo, c, hi;
  double amplitude;
  friend bool operator<(const Zone& a, const Zone& b) {
    return std::tie(a.lo, a.c, a.hi, a.amplitude) < std::tie(b.lo, b.c, b.hi, b.amplitude);
  }
};

}  // namespace

namespace detail {

LuminanceHistogram luminance_histogram(const ImageView16& zone16) {
  if (!have_u16_kernels()) return histogram_of(zone16);
  LuminanceHistogram hist{};
  for (auto [r0, r1] : bands(zone16.height, _band_rows(zone16.width))) {
    lc_histogram_u16(band_of(zone16, r0, r1), hist);
  }
  return hist;
}

// The divisor stays nine at the ends: bin 0 adds only bins 0 to 4, so counts at the borders are
// damped rather than renormalised.
std::array<double, 256> smooth_histogram(const LuminanceHistogram& hist) {
  constexpr double ninth = 1.0 / 9.0;
  std::array<double, 256> hs{};
  for (int i = 0; i < 256; ++i) {
    double sum = 0.0;
    for (int j = i - 4; j <= i + 4; ++j) {
      if (j >= 0 && j < 256) sum += static_cast<double>(hist[static_cast<std::size_t>(j)]) * ninth;
    }
    hs[static_cast<std::size_t>(i)] = sum;
  }
  return hs;
}

CurvePoints local_contrast_from_histogram(const LuminanceHistogram& hist) {
  const auto hs = smooth_histogram(hist);
  const double top = *std::max_element(hs.begin(), hs.end());
  // A histogram with no counts has a top of zero and leaves here, before any peak search.
  if (!(top > 0.0)) return identity_curve();

  // The prominence floor scales with the tallest smoothed bin, so it does not depend on the zone's
  // size: a top of 1000 asks for 40.
  const Peaks found = find_peaks(hs, LC_MIN_SEP, LC_PROMINENCE_FRAC * top);
  if (found.indices.empty()) return identity_curve();

  // Falling prominence; of equal ones the higher bin first (a stable rising sort read from
  // its end).
  std::vector<std::size_t> order(found.indices.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return found.prominence.prominences[a] < found.prominence.prominences[b];
  });
  // Prominences 5, 9, 9 sort to indices 0, 1, 2 and reverse to 2, 1, 0; the cut to two then keeps
  // 2 and 1.
  std::reverse(order.begin(), order.end());
  order.resize(std::min<std::size_t>(order.size(), LC_MAX_ZONES));
  std::vector<std::size_t> peaks;
  std::vector<double> proms;
  for (const std::size_t k : order) {
    peaks.push_back(found.indices[k]);
    proms.push_back(found.prominence.prominences[k]);
  }

  // Prominences are computed again for the chosen peaks in their new order, so that entry k of the
  // widths belongs to peaks[k].
  const PeakWidths widths = peak_widths(hs, peaks, 0.5, peak_prominences(hs, peaks));
  const double max_prom = std::max(*std::max_element(proms.begin(), proms.end()), 1e-9);
  std::vector<Zone> zones;
  for (std::size_t k = 0; k < peaks.size(); ++k) {
    const auto c = static_cast<double>(peaks[k]);
    // Each side is limited on its own: a peak at 100 with crossings at 88.5 and 145.2 gets
    // half-widths 30 and 45.2, hence lo 70 and hi 145.
    const double hw_left = clip(c - widths.left_ips[k], LC_HALFWIDTH[0], LC_HALFWIDTH[1]);
    const double hw_right = clip(widths.right_ips[k] - c, LC_HALFWIDTH[0], LC_HALFWIDTH[1]);
    // Edges stay within 1..254 so that they cannot overwrite the fixed end points at 0 and 255.
    const int lo = static_cast<int>(clip(c - hw_left, 1, 253));
    const int hi = static_cast<int>(clip(c + hw_right, lo + 4, 254));
    const double amplitude =
        LC_AMPLITUDE_RANGE[0] +
        (LC_AMPLITUDE_RANGE[1] - LC_AMPLITUDE_RANGE[0]) * (proms[k] / max_prom);
    zones.push_back({lo, static_cast<int>(peaks[k]), hi, amplitude});
  }
  std::sort(zones.begin(), zones.end());

  const int reach = static_cast<int>(LC_HALFWIDTH[1]);
  std::map<int, int> pts{{0, 0}, {255, 255}};
  // Anchors on the diagonal keep the curve straight away from the zones. With lo 140 they fall at
  // 30 and 15; with lo 112 or less there is no room and none is added.
  const int a_lo = zones.front().lo - reach;
  if (a_lo > 2) {
    pts[a_lo] = a_lo;
    const int a_lo2 = a_lo / 2;
    if (2 < a_lo2 && a_lo2 < a_lo) pts[a_lo2] = a_lo2;
  }
  const int a_hi = zones.back().hi + reach;
  if (a_hi < 253) {
    pts[a_hi] = a_hi;
    const int a_hi2 = a_hi + (255 - a_hi) / 2;
    if (a_hi < a_hi2 && a_hi2 < 253) pts[a_hi2] = a_hi2;
  }
  for (const Zone& z : zones) {
    // Truncation makes each dip a whole level or more: amplitude 14 gives 1.68, so an edge at 70
    // maps to 68, and amplitude 6 gives 0.72, so it maps to 69.
    const double dip = z.amplitude * LC_DIP_FRAC;
    pts[z.lo] = static_cast<int>(clip(z.lo - dip, 0, 255));
    pts[z.c] = static_cast<int>(std::min(255.0, z.c + z.amplitude));
    pts[z.hi] = static_cast<int>(clip(z.hi - dip, 0, 255));
  }

  // Each round adds one point beside the pair of neighbouring segments whose slopes differ most.
  // The end points and a zone edge guarantee at least two segments, so worst + 2 is a valid index.
  while (pts.size() < MAX_PTS) {
    std::vector<int> xs, ys;
    for (auto [x, y] : pts) {
      xs.push_back(x);
      ys.push_back(y);
    }
    std::vector<double> slopes;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      slopes.push_back(static_cast<double>(ys[i + 1] - ys[i]) /
                       static_cast<double>(xs[i + 1] - xs[i]));
    }
    std::size_t worst = 0;
    double worst_ratio = -1.0;
    for (std::size_t i = 0; i + 1 < slopes.size(); ++i) {
      const double d0 = slopes[i], d1 = slopes[i + 1];
      // A flat segment would divide by zero, so it counts as a ratio of 3; slopes 0.5 and 2 give 4
      // and take precedence.
      const double ratio =
          (d0 == 0.0 || d1 == 0.0) ? 3.0 : std::max(std::fabs(d0 / d1), std::fabs(d1 / d0));
      if (ratio > worst_ratio) {
        worst_ratio = ratio;
        worst = i;
      }
    }
    int x0 = xs[worst], x1 = xs[worst + 1];
    // The wider of the two segments is split, the left one on a tie.
    if (xs[worst + 2] - xs[worst + 1] > x1 - x0) {
      x0 = xs[worst + 1];
      x1 = xs[worst + 2];
    }
    // No whole x lies strictly between the ends, so a midpoint would hit an existing point and the
    // map would stop growing.
    if (x1 - x0 < 2) break;
    const int xm = (x0 + x1) / 2;
    const double t = static_cast<double>(xm - x0) / static_cast<double>(x1 - x0);
    pts[xm] = static_cast<int>(round_half_even(pts[x0] + t * (pts[x1] - pts[x0])));
  }

  CurvePoints out;
  // Dips and overlapping zones can make y fall, so each y is raised to the one before: 114
  // followed by 108 becomes 114, 114. This runs after the insertions, which interpolate the
  // unraised values.
  int y_prev = pts.begin()->second;
  for (auto [x, y] : pts) {
    if (y < y_prev) y = y_prev;
    y_prev = y;
    out.push_back({x, y});
  }
  return out;
}

}  // namespace detail

namespace {

template <class T>
CurvePoints analyse(const ImageSpan<T>& whole, const std::optional<Region>& region) {
  const ImageSpan<T> zone =
      detail::checked_colour_input(whole, region, "the local-contrast analysis");
  // Only 16-bit samples can use the vector kernels; other types take the per-pixel loop.
  if constexpr (std::is_same_v<T, std::uint16_t>) {
    return detail::local_contrast_from_histogram(detail::luminance_histogram(zone));
  } else {
    return detail::local_contrast_from_histogram(histogram_of(zone));
  }
}

}  // namespace

CurvePoints local_contrast_points(const ImageView16& zone16, const std::optional<Region>& region) {
  CurvePoints out = analyse(zone16, region);
  // Checked after the analysis, because a page of a mapped file lost during the reading arrives as
  // zeros and would distort the histogram unnoticed.
  detail::check_intact(zone16);
  return out;
}

CurvePoints local_contrast_points(const Image& zone16, const std::optional<Region>& region) {
  return detail::visit_image(zone16, "the local-contrast analysis", [&](const auto& view) {
    CurvePoints out = analyse(view, region);
    detail::check_intact(view);
    return out;
  });
}

}  // namespace vireola::tone
