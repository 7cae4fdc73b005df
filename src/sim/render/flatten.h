#pragma once
// Flattening a document: its visible composite becomes its one Background layer.

#include "sim/model/document.h"

namespace vireola::sim {

// Every layer is merged into a Background layer holding the composite (hidden layers are
// dropped, uncovered areas are white), at the document's depth: an 8-bit document keeps
// 8-bit levels. The new layer is active.
void flatten(Document& doc);

// The composite as 16-bit pixels at the document's depth (what flatten and saving store).
Raster composite_pixels(const Document& doc);

}  // namespace vireola::sim
