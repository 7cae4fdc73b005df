#pragma once
// A document's colour samplers: placed in order, at most MAX_COLOR_SAMPLERS, each inside the
// document (0 <= x < width, 0 <= y < height), removed one by one.

#include <cstddef>

#include "sim/model/document.h"

namespace vireola::sim {

// Throws ScriptError 8800 when the document already holds the most samplers or the position
// lies outside it. Returns the new sampler's id.
int add_color_sampler(Document& doc, double x, double y);
// Throws ScriptError 1302 when the document holds no sampler of that id.
const ColorSampler& color_sampler(const Document& doc, int id);
void remove_color_sampler(Document& doc, int id);

}  // namespace vireola::sim
