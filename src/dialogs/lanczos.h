#pragma once
// Separable Lanczos resampling (a = 3) for fitting pictures into windows. Each output sample
// is the normalised, Lanczos-weighted sum of the input samples around its centre; when
// shrinking, the kernel is stretched by the shrink factor so that it also filters out detail
// the smaller picture cannot hold. Samples are 8-bit, channels interleaved; pass premultiplied
// alpha so that transparent pixels do not bleed colour.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <span>
#include <vector>

namespace vireola::dialogs {

// The Lanczos kernel with a = 3: sinc(x) * sinc(x / 3) for |x| < 3, else 0.
double lanczos3(double x);

// Resamples `src` (width x height x channels, row-major) to new_width x new_height.
// Throws std::invalid_argument on empty sizes, channel counts outside 1..4 or a buffer that
// does not match the size.
std::vector<std::uint8_t> resample_lanczos3(std::span<const std::uint8_t> src, int width,
                                            int height, int channels, int new_width,
                                            int new_height);

// The same for a picture: the result is premultiplied RGBA of `size`; a picture that already
// has that size is returned as it is.
QImage resize_lanczos3(const QImage& image, QSize size);

}  // namespace vireola::dialogs
