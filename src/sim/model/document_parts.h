#pragma once
// What a document holds besides its layers: the selection, its alpha channels and its colour
// samplers, as plain values. The rules that make and change them are in selection.h and
// color_samplers.h.

#include <cstddef>
#include <memory>
#include <string>

#include "sim/model/adjustment.h"

namespace vireola::sim {

// A grey channel shared between a document and its copies (history, previews); never changed
// in place, a change makes a new one.
using MaskPtr = std::shared_ptr<const Mask>;

// A rectangle of whole pixels; right and bottom are exclusive, so width = right - left.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// An alpha channel: white selects, black does not. Its id is unique within its document.
struct AlphaChannel {
  int id = 0;
  std::string name;
  MaskPtr mask;
};

// A colour sampler, at a position in document pixels (fractions allowed: scripts may place
// one between pixels; clicks in the window place them on whole pixels).
struct ColorSampler {
  int id = 0;  // unique within its document
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const ColorSampler&, const ColorSampler&) = default;
};

// Photoshop holds at most ten colour samplers per document.
inline constexpr std::size_t MAX_COLOR_SAMPLERS = 10;

}  // namespace vireola::sim
