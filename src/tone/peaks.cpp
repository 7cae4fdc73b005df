/*
 * Finds peaks in a sampled signal and measures how far they stand out and how wide they are.
 * find_peaks takes candidates from local_maxima, thins them with select_by_distance and then cuts
 * on the values from peak_prominences. The bases found there bound the walks in peak_widths, so
 * both calls need the same signal. Peaks travel between the steps as ascending sample positions,
 * and no state is kept between calls.
 */
#include "tone/peaks.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

namespace vireola::tone {

std::vector<std::size_t> local_maxima(std::span<const double> x) {
  std::vector<std::size_t> peaks;
  const std::size_t n = x.size();
  if (n < 3) return peaks;
  std::size_t i = 1;
  while (i + 1 < n) {
    if (x[i - 1] < x[i]) {
      std::size_t ahead = i + 1;
      while (ahead + 1 < n && x[ahead] == x[i]) ++ahead;
      // Fails for a run that climbs again or that reaches the last sample, since such a run has no
      // lower right neighbour.
      if (x[ahead] < x[i]) {
        // For samples 1, 3, 3, 3, 2 the run starts at i = 1 and ahead stops at 4, giving (1 + 4 -
        // 1) / 2 = 2.
        peaks.push_back((i + ahead - 1) / 2);
        i = ahead;  // the sample after a plateau's end cannot start a peak
      }
    }
    ++i;
  }
  return peaks;
}

std::vector<std::size_t> select_by_distance(std::span<const double> x,
                                            const std::vector<std::size_t>& peaks,
                                            std::size_t distance) {
  const std::size_t n = peaks.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return x[peaks[a]] < x[peaks[b]]; });
  std::vector<bool> keep(n, true);
  for (std::size_t r = n; r-- > 0;) {
    const std::size_t j = order[r];
    if (!keep[j]) continue;
    // Both scans stop at the first peak far enough away, which is right only while peaks ascends.
    // With distance 5 and heights 9, 8, 7 at 10, 14, 18, the peak at 10 removes 14; 14 is then
    // skipped, so 18 survives.
    for (std::size_t k = j; k-- > 0 && peaks[j] - peaks[k] < distance;) keep[k] = false;
    for (std::size_t k = j + 1; k < n && peaks[k] - peaks[j] < distance; ++k) keep[k] = false;
  }
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < n; ++k) {
    if (keep[k]) out.push_back(peaks[k]);
  }
  return out;
}

PeakProminences peak_prominences(std::span<const double> x, const std::vector<std::size_t>& peaks) {
  PeakProminences out;
  for (const std::size_t peak : peaks) {
    if (peak >= x.size()) {
      throw std::invalid_argument("peak " + std::to_string(peak) + " lies outside the signal");
    }
    const double top = x[peak];
    std::size_t left_base = peak;
    double left_min = top;
    // Starting one past the peak makes the first sample tested the peak itself, and the walk ends
    // after index 0 without wrapping.
    for (std::size_t i = peak + 1; i-- > 0 && x[i] <= top;) {
      if (x[i] < left_min) {
        left_min = x[i];
        left_base = i;
      }
    }
    std::size_t right_base = peak;
    double right_min = top;
    for (std::size_t i = peak; i < x.size() && x[i] <= top; ++i) {
      if (x[i] < right_min) {
        right_min = x[i];
        right_base = i;
      }
    }
    // The higher minimum decides: a top of 9 with minima 2 and 5 has prominence 4.
    out.prominences.push_back(top - std::max(left_min, right_min));
    out.left_bases.push_back(left_base);
    out.right_bases.push_back(right_base);
  }
  return out;
}

Peaks find_peaks(std::span<const double> x, std::size_t distance, double min_prominence) {
  if (distance < 1) throw std::invalid_argument("peak distance must be at least 1");
  // Distance goes first, so a tall peak that later fails the prominence cut has already removed
  // its neighbours.
  const auto spaced = select_by_distance(x, local_maxima(x), distance);
  const auto prom = peak_prominences(x, spaced);
  Peaks out;
  for (std::size_t k = 0; k < spaced.size(); ++k) {
    if (prom.prominences[k] >= min_prominence) {
      out.indices.push_back(spaced[k]);
      out.prominence.prominences.push_back(prom.prominences[k]);
      out.prominence.left_bases.push_back(prom.left_bases[k]);
      out.prominence.right_bases.push_back(prom.right_bases[k]);
    }
  }
  return out;
}

PeakWidths peak_widths(std::span<const double> x, const std::vector<std::size_t>& peaks,
                       double rel_height, const PeakProminences& prom) {
  if (prom.prominences.size() != peaks.size() || prom.left_bases.size() != peaks.size() ||
      prom.right_bases.size() != peaks.size()) {
    throw std::invalid_argument("peak_widths: prominence data do not match the peaks");
  }
  PeakWidths out;
  for (std::size_t p = 0; p < peaks.size(); ++p) {
    const std::size_t peak = peaks[p];
    const std::size_t lo = prom.left_bases[p], hi = prom.right_bases[p];
    // Keeps the walks below, and their reads at i + 1 and i - 1, inside the signal.
    if (peak >= x.size() || lo > peak || hi < peak || hi >= x.size()) {
      throw std::invalid_argument("peak_widths: peak " + std::to_string(peak) +
                                  " does not lie between its bases");
    }
    const double height = x[peak] - prom.prominences[p] * rel_height;

    std::size_t i = peak;
    while (lo < i && height < x[i]) --i;
    double left_ip = static_cast<double>(i);
    // Interpolates only if the walk went below the height; otherwise the position stays whole.
    // With 5 at sample 3, 9 at sample 4 and height 7, the crossing is 3 + 2 / 4 = 3.5.
    if (x[i] < height) left_ip += (height - x[i]) / (x[i + 1] - x[i]);

    i = peak;
    while (i < hi && height < x[i]) ++i;
    double right_ip = static_cast<double>(i);
    if (x[i] < height) right_ip -= (height - x[i]) / (x[i - 1] - x[i]);

    out.widths.push_back(right_ip - left_ip);
    out.width_heights.push_back(height);
    out.left_ips.push_back(left_ip);
    out.right_ips.push_back(right_ip);
  }
  return out;
}

}  // namespace vireola::tone
