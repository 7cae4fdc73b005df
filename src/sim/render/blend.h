#pragma once
// Blend modes of the simulated editor on colour values 0..1: the backdrop is the composite below
// the layer, the source is what the layer contributes (its pixels, or the adjusted backdrop).
// The layer then mixes the blended colour over the backdrop by its opacity times its mask:
//   result = backdrop + (blend(backdrop, source) - backdrop) x weight,
// which is the W3C source-over compositing of an opaque backdrop.
//
// Normal, Darken and Screen are the separable modes of W3C "Compositing and Blending Level 1",
// Color and Luminosity its non-separable ones, exactly as that document defines them (Lum,
// ClipColor, SetLum below). Photoshop's own results differ in detail.
//
// Divide is not in that document. This editor's rule: backdrop / source per channel, limited to
// white; a source of 0 gives white whatever the backdrop (0 / 0 included), so an image divided
// by itself is white everywhere.

#include <algorithm>

#include "sim/model/adjustment.h"

namespace vireola::sim::render {

struct Rgb {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
};

inline float lum(const Rgb& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

inline Rgb clip_color(Rgb c) {
  const float l = lum(c);
  const float n = std::min({c.r, c.g, c.b});
  const float x = std::max({c.r, c.g, c.b});
  if (n < 0.0f) {
    const float k = l / (l - n);
    c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
  }
  if (x > 1.0f) {
    const float k = (1.0f - l) / (x - l);
    c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
  }
  return c;
}

inline Rgb set_lum(const Rgb& c, float l) {
  const float d = l - lum(c);
  return clip_color({c.r + d, c.g + d, c.b + d});
}

// B(Cb, Cs) = SetLum(Cs, Lum(Cb)).
inline Rgb blend_color(const Rgb& backdrop, const Rgb& source) {
  return set_lum(source, lum(backdrop));
}

// B(Cb, Cs) = SetLum(Cb, Lum(Cs)).
inline Rgb blend_luminosity(const Rgb& backdrop, const Rgb& source) {
  return set_lum(backdrop, lum(source));
}

inline float blend_divide(float backdrop, float source) {
  if (!(source > 0.0f)) return 1.0f;
  const float q = backdrop / source;
  return q < 1.0f ? q : 1.0f;
}

inline float blend_darken(float backdrop, float source) { return std::min(backdrop, source); }

inline float blend_screen(float backdrop, float source) {
  return backdrop + source - backdrop * source;
}

// One separable mode on one channel; Color and Luminosity need the whole pixel (blend_pixel).
inline float blend_channel(BlendMode mode, float backdrop, float source) {
  switch (mode) {
    case BlendMode::Divide:
      return blend_divide(backdrop, source);
    case BlendMode::Darken:
      return blend_darken(backdrop, source);
    case BlendMode::Screen:
      return blend_screen(backdrop, source);
    default:
      return source;
  }
}

inline Rgb blend_pixel(BlendMode mode, const Rgb& backdrop, const Rgb& source) {
  switch (mode) {
    case BlendMode::Color:
      return blend_color(backdrop, source);
    case BlendMode::Luminosity:
      return blend_luminosity(backdrop, source);
    default:
      return {blend_channel(mode, backdrop.r, source.r), blend_channel(mode, backdrop.g, source.g),
              blend_channel(mode, backdrop.b, source.b)};
  }
}

// Apply Image of a grey channel onto a mask: target = blend(target, source), the source first
// inverted (1 - s) when asked, mixed at `opacity` percent, each result rounded to the nearest
// level of the mask's depth. `source` may be `target` itself. A mask has no transparent pixels,
// so "preserve transparency" changes nothing on it. Separable modes only; Color or Luminosity,
// or a source of another size, throw std::invalid_argument.
//
// With the mask as its own source: Darken of the inverted source leaves min(m, 1 - m); Screen
// leaves 1 - (1 - m)^2.
void apply_image(Mask& target, const Mask& source, BlendMode mode, bool invert_source,
                 double opacity = 100.0);

}  // namespace vireola::sim::render
