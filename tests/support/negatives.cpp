#include "support/negatives.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vireola::testing {

std::array<double, 3> scene_patch(int column, int row) {
  static constexpr std::array<std::array<double, 3>, 8> patches{{
      {0.1, 0.1, 0.1},
      {0.3, 0.3, 0.3},
      {0.55, 0.55, 0.55},
      {0.85, 0.85, 0.85},
      {0.7, 0.15, 0.1},
      {0.15, 0.6, 0.2},
      {0.1, 0.2, 0.7},
      {0.8, 0.6, 0.5},
  }};
  return patches[static_cast<std::size_t>(std::clamp(row, 0, 1) * 4 + std::clamp(column, 0, 3))];
}

Fill synthetic_negative(const NegativeSpec& spec) {
  return [spec](int x, int y) {
    std::array<double, 3> scene{0, 0, 0};
    const int inner_w = spec.width - 2 * spec.border;
    const int inner_h = spec.height - 2 * spec.border;
    const bool inside = x >= spec.border && y >= spec.border && x < spec.width - spec.border &&
                        y < spec.height - spec.border && inner_w > 0 && inner_h > 0;
    if (inside) {
      scene = scene_patch((x - spec.border) * 4 / inner_w, (y - spec.border) * 2 / inner_h);
    }
    std::array<std::uint16_t, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
      const double t = spec.mask[c] * (1.0 - 0.85 * scene[c]);
      out[c] = static_cast<std::uint16_t>(std::lround(std::clamp(t, 0.0, 1.0) * 65535.0));
    }
    return out;
  };
}

}  // namespace vireola::testing

namespace vireola::testing {
namespace {

using Rgb = std::array<double, 3>;

// Ten-fold exposure steps above the film's toe for a scene level of 1.
constexpr double EXPOSURE_LOG = 2.0;

// A counter-based random stream: the same pixel gets the same noise in any order of reading.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}
double uniform(std::uint64_t key) {  // (0, 1)
  return (double(mix(key) >> 11) + 0.5) / 9007199254740992.0;
}
double gauss(std::uint64_t key) {
  const double u1 = uniform(key), u2 = uniform(key ^ 0xA5A5A5A5A5A5A5A5ULL);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}
std::uint64_t key_of(std::uint64_t seed, int x, int y, int c) {
  return mix(seed) ^ (std::uint64_t(std::uint32_t(x)) << 34) ^
         (std::uint64_t(std::uint32_t(y)) << 4) ^ std::uint64_t(c);
}

Rgb mixed(const Rgb& a, const Rgb& b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

struct NamedColour {
  const char* name;
  Rgb scene;
  bool neutral;
};
// Linear light; the neutrals a ladder of doublings, the colours about as saturated as a
// colour chart's.
constexpr std::array<NamedColour, 13> PATCH_ROW{{
    {"grey 3%", {0.031, 0.031, 0.031}, true},
    {"grey 6%", {0.0625, 0.0625, 0.0625}, true},
    {"grey 12%", {0.125, 0.125, 0.125}, true},
    {"grey 25%", {0.25, 0.25, 0.25}, true},
    {"grey 50%", {0.5, 0.5, 0.5}, true},
    {"grey 90%", {0.9, 0.9, 0.9}, true},
    {"red", {0.42, 0.06, 0.05}, false},
    {"green", {0.08, 0.28, 0.07}, false},
    {"blue", {0.05, 0.07, 0.33}, false},
    {"cyan", {0.05, 0.26, 0.42}, false},
    {"magenta", {0.42, 0.08, 0.28}, false},
    {"yellow", {0.62, 0.48, 0.05}, false},
    {"skin", {0.52, 0.33, 0.24}, false},
}};
constexpr Rgb GREY_CARD{0.18, 0.18, 0.18};

// Picture fractions of the scene's parts.
constexpr double ROW_TOP = 0.80, ROW_BOTTOM = 0.95, ROW_LEFT = 0.03, ROW_RIGHT = 0.97;
constexpr double CARD_LEFT = 0.70, CARD_RIGHT = 0.82, CARD_TOP = 0.40, CARD_BOTTOM = 0.62;

Rect inset(const Rect& r, double fraction) {
  const int dx = int((r.right - r.left) * fraction), dy = int((r.bottom - r.top) * fraction);
  return {r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
}
Rect part(const Rect& picture, double l, double t, double r, double b) {
  const double w = picture.right - picture.left, h = picture.bottom - picture.top;
  return {picture.left + int(std::lround(l * w)), picture.top + int(std::lround(t * h)),
          picture.left + int(std::lround(r * w)), picture.top + int(std::lround(b * h))};
}
bool inside(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

SampleLayout sample_layout(const SampleSpec& spec) {
  if (spec.width < 120 || spec.height < 80 || spec.width > 30000 || spec.height > 30000) {
    throw std::invalid_argument("a sample negative is 120 x 80 to 30000 x 30000 pixels, not " +
                                std::to_string(spec.width) + " x " + std::to_string(spec.height));
  }
  SampleLayout l;
  const int border = std::max(6, int(std::lround(0.05 * std::min(spec.width, spec.height))));
  l.picture = {border, border, spec.width - border, spec.height - border};
  l.film_base = {border / 4, spec.height / 4, border - border / 4, spec.height - spec.height / 4};
  const int in = std::max(2, int(std::lround(0.01 * std::min(spec.width, spec.height))));
  const int r = l.picture.right - 1 - in, b = l.picture.bottom - 1 - in;
  const int x0 = l.picture.left + in, y0 = l.picture.top + in;
  l.corners = {{{x0, y0}, {r, y0}, {r, b}, {x0, b}}};
  l.patches.push_back({"grey card",
                       inset(part(l.picture, CARD_LEFT, CARD_TOP, CARD_RIGHT, CARD_BOTTOM), 0.2),
                       GREY_CARD, true});
  const double cell = (ROW_RIGHT - ROW_LEFT) / double(PATCH_ROW.size());
  for (std::size_t i = 0; i < PATCH_ROW.size(); ++i) {
    const double left = ROW_LEFT + cell * double(i);
    l.patches.push_back(
        {PATCH_ROW[i].name,
         inset(part(l.picture, left + 0.1 * cell, ROW_TOP + 0.1 * (ROW_BOTTOM - ROW_TOP),
                    left + 0.9 * cell, ROW_BOTTOM - 0.1 * (ROW_BOTTOM - ROW_TOP)),
               0.2),
         PATCH_ROW[i].scene, PATCH_ROW[i].neutral});
  }
  return l;
}

std::array<double, 3> sample_scene(const SampleLayout& l, int x, int y) {
  const double w = l.picture.right - l.picture.left, h = l.picture.bottom - l.picture.top;
  const double u = (x - l.picture.left + 0.5) / w, v = (y - l.picture.top + 0.5) / h;
  const double aspect = w / h;
  // The patch row on its dark board, drawn over everything else.
  if (v >= ROW_TOP - 0.02 && v < ROW_BOTTOM + 0.02 && u >= ROW_LEFT - 0.01 &&
      u < ROW_RIGHT + 0.01) {
    const double cell = (ROW_RIGHT - ROW_LEFT) / double(PATCH_ROW.size());
    const double k = (u - ROW_LEFT) / cell;
    const double f = k - std::floor(k);
    if (k >= 0 && k < double(PATCH_ROW.size()) && f > 0.1 && f < 0.9 &&
        v >= ROW_TOP + 0.1 * (ROW_BOTTOM - ROW_TOP) &&
        v < ROW_BOTTOM - 0.1 * (ROW_BOTTOM - ROW_TOP)) {
      return PATCH_ROW[std::size_t(k)].scene;
    }
    return {0.02, 0.02, 0.02};
  }
  if (u >= CARD_LEFT && u < CARD_RIGHT && v >= CARD_TOP && v < CARD_BOTTOM) return GREY_CARD;
  // A face above a blue shirt.
  const double fu = (u - 0.58) * aspect / 0.05, fv = (v - 0.45) / 0.09;
  if (fu * fu + fv * fv < 1.0) return {0.56, 0.36, 0.26};
  if (u >= 0.53 && u < 0.63 && v >= 0.53 && v < 0.80) return {0.07, 0.11, 0.30};
  // The house: a red roof over a light wall with a dark window.
  if (v >= 0.22 && v < 0.38) {
    const double half = 0.18 * (v - 0.22) / 0.16;
    if (u >= 0.25 - half && u < 0.25 + half) return {0.40, 0.06, 0.04};
  }
  if (u >= 0.10 && u < 0.40 && v >= 0.38 && v < 0.62) {
    if (u >= 0.20 && u < 0.30 && v >= 0.44 && v < 0.54) return {0.03, 0.03, 0.04};
    return {0.50, 0.44, 0.36};
  }
  // The bright light: a sun several times brighter than white, with a glow into the sky.
  const double du = (u - 0.86) * aspect, dv = v - 0.14;
  const double d = std::sqrt(du * du + dv * dv);
  if (d < 0.045) return {5.0, 5.0, 5.0};
  if (v < 0.45) {
    Rgb sky = mixed({0.20, 0.32, 0.70}, {0.50, 0.60, 0.80}, v / 0.45);
    const double glow = 0.8 * std::exp(-(d - 0.045) / 0.08);
    for (double& c : sky) c += glow;
    return sky;
  }
  if (v < 0.62) return {0.10, 0.13, 0.07};  // a distant field
  // Grass with a coarse texture of lighter and darker blades.
  const int bx = int(u * w / 3.0), by = int(v * h / 2.0);
  const double t =
      0.75 + 0.5 * uniform((std::uint64_t(std::uint32_t(bx)) << 32) ^ std::uint32_t(by));
  return {0.07 * t, 0.20 * t, 0.045 * t};
}

std::array<double, 3> film_transmission(const Film& film, const std::array<double, 3>& scene) {
  Rgb t{};
  for (std::size_t c = 0; c < 3; ++c) {
    // The characteristic curve: flat in the toe (no light leaves the bare base), then straight
    // with the layer's contrast.
    const double x = scene[c] > 0 ? std::log10(scene[c]) + EXPOSURE_LOG : -50.0;
    const double density = film.contrast[c] * std::log10(1.0 + std::pow(10.0, x));
    t[c] = film.base[c] * std::pow(10.0, -density);
  }
  return t;
}

Fill sample_negative(const SampleSpec& spec) {
  const SampleLayout layout = sample_layout(spec);
  return [spec, layout](int x, int y) {
    const Rgb scene = inside(layout.picture, x, y) ? sample_scene(layout, x, y) : Rgb{0, 0, 0};
    const Rgb t = film_transmission(spec.film, scene);
    std::array<std::uint16_t, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
      // Read noise plus a little grain that grows with the light through the film.
      const double sd = spec.noise * (1.0 + 3.0 * t[c]);
      double level = std::clamp(t[c] + sd * gauss(key_of(spec.seed, x, y, int(c))), 0.0, 1.0);
      if (spec.scan == Scan::Gamma) level = std::pow(level, 1.0 / 2.2);
      out[c] = static_cast<std::uint16_t>(std::lround(level * 65535.0));
    }
    return out;
  };
}

void write_sample_negative(const std::filesystem::path& file, const SampleSpec& spec) {
  const Fill fill = sample_negative(spec);
  const auto w = std::uint32_t(spec.width), h = std::uint32_t(spec.height);
  TIFF* tif = TIFFOpen(file.string().c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + file.string());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(16));
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
  std::vector<std::uint16_t> row(std::size_t(w) * 3);
  bool ok = true;
  for (std::uint32_t y = 0; y < h && ok; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto p = fill(int(x), int(y));
      std::copy(p.begin(), p.end(), row.begin() + std::ptrdiff_t(3 * x));
    }
    ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
  }
  TIFFClose(tif);
  if (!ok) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    throw std::runtime_error("cannot write " + file.string());
  }
}

}  // namespace vireola::testing
