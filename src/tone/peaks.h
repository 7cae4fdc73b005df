#pragma once
// Peak search on a sampled signal, following the documented rules of SciPy's
// signal.find_peaks (minimum distance, minimum prominence) and signal.peak_widths.

#include <cstddef>
#include <span>
#include <vector>

namespace vireola::tone {

struct PeakProminences {
  std::vector<double> prominences;
  std::vector<std::size_t> left_bases;
  std::vector<std::size_t> right_bases;
};

struct Peaks {
  std::vector<std::size_t> indices;  // ascending
  PeakProminences prominence;        // one entry per index
};

struct PeakWidths {
  std::vector<double> widths;
  std::vector<double> width_heights;
  std::vector<double> left_ips;  // fractional positions of the crossings
  std::vector<double> right_ips;
};

// Local maxima: for a run of equal samples a..b (often a = b) with a lower neighbour on each
// side, the middle sample (a + b) / 2 rounded down. The first and last sample are never peaks.
std::vector<std::size_t> local_maxima(std::span<const double> x);

// Keeps peaks at least `distance` samples apart, visiting them from the highest sample down
// (equal heights: the later index first); each kept peak removes its closer neighbours.
std::vector<std::size_t> select_by_distance(std::span<const double> x,
                                            const std::vector<std::size_t>& peaks,
                                            std::size_t distance);

// Prominence of each peak over the whole signal, with the bases where the minima on either
// side are first met walking outwards.
PeakProminences peak_prominences(std::span<const double> x, const std::vector<std::size_t>& peaks);

// find_peaks(x, distance=distance, prominence=min_prominence): local maxima, then the distance
// rule, then the peaks whose prominence is at least min_prominence.
Peaks find_peaks(std::span<const double> x, std::size_t distance, double min_prominence);

// peak_widths(x, peaks, rel_height): widths at `rel_height` of each peak's prominence,
// interpolated between samples. `prom` holds the prominences and bases of exactly `peaks`.
PeakWidths peak_widths(std::span<const double> x, const std::vector<std::size_t>& peaks,
                       double rel_height, const PeakProminences& prom);

}  // namespace vireola::tone
