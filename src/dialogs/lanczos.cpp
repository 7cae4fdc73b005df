/*
 * Resizes 8-bit pictures in two passes, first along the rows and then down the columns. For each
 * direction make_taps works out once which input samples feed each output position and with what
 * weight, and all rows or columns share that table. resize_lanczos3 wraps this for QImage: it
 * converts to premultiplied RGBA, packs the rows tightly, resamples, and repairs colours that
 * ended up above their alpha.
 */
#include "dialogs/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace vireola::dialogs {
namespace {

constexpr double kSupport = 3.0;

double sinc(double x) {
  // The limit at zero is 1; the formula itself would divide 0 by 0.
  if (x == 0.0) return 1.0;
  double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Weights of one output position: the first input index and its normalised weights.
struct Taps {
  int first = 0;
  std::vector<double> weights;
};

std::vector<Taps> make_taps(int in_size, int out_size) {
  double scale = static_cast<double>(in_size) / out_size;
  // Only shrinking widens the kernel. Going from 8 to 4 samples gives a stretch of 2 and a support
  // of 6; going from 2 to 4 keeps them at 1 and 3.
  double stretch = std::max(scale, 1.0);
  double support = kSupport * stretch;
  std::vector<Taps> taps(static_cast<std::size_t>(out_size));
  for (int i = 0; i < out_size; ++i) {
    // Pixel centres lie at half positions: for 8 to 4, output 0 is centred at 0.5 * 2 = 1.0 in
    // input coordinates.
    double centre = (i + 0.5) * scale;
    int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    // Rounding outward may include a sample too many, which the kernel weighs as 0. In the 8 to 4
    // case output 0 reads inputs 0 to 7, and input 7 lies at (7.5 - 1) / 2 = 3.25, outside the
    // kernel.
    int hi = std::min(in_size - 1, static_cast<int>(std::ceil(centre + support)));
    Taps& t = taps[static_cast<std::size_t>(i)];
    t.first = lo;
    double sum = 0.0;
    for (int j = lo; j <= hi; ++j) {
      double w = lanczos3((j + 0.5 - centre) / stretch);
      t.weights.push_back(w);
      sum += w;
    }
    // Making the weights add up to 1 keeps a flat area at its value, also at the borders, where
    // part of the kernel is cut off.
    if (sum != 0.0) {
      for (double& w : t.weights) w /= sum;
    }
  }
  return taps;
}

std::uint8_t to_byte(double v) {
  // Negative weights can push a sum out of range: -3.2 becomes 0 and 260.7 becomes 255. The clamp
  // must precede the cast, which would wrap.
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

double lanczos3(double x) {
  if (x <= -kSupport || x >= kSupport) return 0.0;
  // Between 1 and 2 the product is negative, for example about -0.135 at 1.5; this sharpens edges
  // but also causes overshoot.
  return sinc(x) * sinc(x / kSupport);
}

std::vector<std::uint8_t> resample_lanczos3(std::span<const std::uint8_t> src, int width,
                                            int height, int channels, int new_width,
                                            int new_height) {
  // Checked before the conversions to size_t below, where a negative size would turn into a huge
  // one.
  if (width <= 0 || height <= 0 || new_width <= 0 || new_height <= 0) {
    throw std::invalid_argument("resample_lanczos3: empty size " + std::to_string(width) + "x" +
                                std::to_string(height) + " -> " + std::to_string(new_width) + "x" +
                                std::to_string(new_height));
  }
  if (channels < 1 || channels > 4) {
    throw std::invalid_argument("resample_lanczos3: channels must be 1..4, got " +
                                std::to_string(channels));
  }
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const auto c = static_cast<std::size_t>(channels);
  const auto nw = static_cast<std::size_t>(new_width);
  const auto nh = static_cast<std::size_t>(new_height);
  if (src.size() != w * h * c) {
    throw std::invalid_argument("resample_lanczos3: buffer holds " + std::to_string(src.size()) +
                                " bytes, size needs " + std::to_string(w * h * c));
  }

  // Horizontal pass into floating point, so that rounding happens once at the end.
  auto htaps = make_taps(width, new_width);
  // Already has the new width but still the old height. Fitting 4000 x 3000 RGBA into 1200 x 900
  // takes 1200 * 3000 * 4 = 14,400,000 doubles here, about 115 MB.
  std::vector<double> mid(nw * h * c);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = src.data() + y * w * c;
    double* out = mid.data() + y * nw * c;
    for (std::size_t x = 0; x < nw; ++x) {
      const Taps& t = htaps[x];
      for (std::size_t ch = 0; ch < c; ++ch) {
        double acc = 0.0;
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
          acc += t.weights[k] * row[(static_cast<std::size_t>(t.first) + k) * c + ch];
        }
        out[x * c + ch] = acc;
      }
    }
  }

  auto vtaps = make_taps(height, new_height);
  std::vector<std::uint8_t> dst(nw * nh * c);
  for (std::size_t y = 0; y < nh; ++y) {
    const Taps& t = vtaps[y];
    std::uint8_t* out = dst.data() + y * nw * c;
    // Columns and channels run through one index, since a vertical step is the same nw * c samples
    // for each of them.
    for (std::size_t i = 0; i < nw * c; ++i) {
      double acc = 0.0;
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        acc += t.weights[k] * mid[(static_cast<std::size_t>(t.first) + k) * nw * c + i];
      }
      out[i] = to_byte(acc);
    }
  }
  return dst;
}

QImage resize_lanczos3(const QImage& image, QSize size) {
  // This shortcut keeps the picture's own pixel format; the premultiplied RGBA result applies only
  // when the sizes differ.
  if (image.size() == size) return image;
  QImage src = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const int w = src.width();
  const int h = src.height();
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (int y = 0; y < h; ++y) {
    const uchar* line = src.constScanLine(y);
    // Copied line by line because the resampler expects rows without gaps, while QImage decides
    // its own line length.
    std::copy(line, line + static_cast<std::ptrdiff_t>(w) * 4,
              packed.begin() + static_cast<std::ptrdiff_t>(y) * w * 4);
  }
  auto out = resample_lanczos3(packed, w, h, 4, size.width(), size.height());
  // The filter's negative lobes can push a colour above its alpha at hard transparency edges;
  // premultiplied data must never hold that.
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    // Red 104 with alpha 100 is lowered to 100; alpha itself stays as it is.
    for (std::size_t ch = 0; ch < 3; ++ch) out[i + ch] = std::min(out[i + ch], out[i + 3]);
  }
  QImage result(size, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < size.height(); ++y) {
    std::copy(out.begin() + static_cast<std::ptrdiff_t>(y) * size.width() * 4,
              out.begin() + static_cast<std::ptrdiff_t>(y + 1) * size.width() * 4,
              result.scanLine(y));
  }
  return result;
}

}  // namespace vireola::dialogs
