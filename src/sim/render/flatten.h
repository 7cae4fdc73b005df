#pragma once
// Flattening a document: its visible composite becomes its one Background layer.

#include <memory>

#include "sim/model/document.h"

namespace vireola::sim {

// Every layer is merged into a Background layer holding the composite (hidden layers are
// dropped, uncovered areas are white), at the document's depth: an 8-bit document keeps
// 8-bit levels. The new layer is active.
void flatten(Document& doc);

// The composite as 16-bit pixels at the document's depth (what flatten and saving store).
Raster composite_pixels(const Document& doc);
// The same, shared with the document's own layer where one layer's pixels are the whole
// composite (a 16-bit document whose top-most drawn layer is an opaque Normal pixel layer at
// full opacity, unmasked), so that nothing is rendered or copied then.
std::shared_ptr<const Raster> composite_shared(const Document& doc);

}  // namespace vireola::sim
