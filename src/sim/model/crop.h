#pragma once
// Cropping a document to a rectangle of whole pixels that lies inside it (this editor does not
// grow the canvas): every layer's pixels, transparency and mask, and the alpha channels, are
// cut to it; the selection is dropped; colour samplers move with the picture, and those outside
// the rectangle go. A rectangle not inside the document, or empty, throws ScriptError 8800.

#include "sim/model/document.h"

namespace vireola::sim {

void crop(Document& doc, const PixelRect& rect);

}  // namespace vireola::sim
