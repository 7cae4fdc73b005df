#pragma once
// Where layers stand in a document's stack: moving one relative to another, and the background
// layer. Editor's thread.

#include "sim/model/document.h"

namespace vireola::sim {

// ElementPlacement for an art layer relative to another: PLACEBEFORE puts it directly above
// the other layer, PLACEAFTER directly below.
enum class Placement { Before, After };

// Moves layer `layer_id` directly above or below layer `relative_id`. The active layer stays
// what it was. Moving a layer next to itself changes nothing. Throws ScriptError 1302 when
// either layer is not in the document, and 8800 when the background layer would move or a
// layer would go below it (the background is always the bottom of the stack).
void move_layer(Document& doc, int layer_id, int relative_id, Placement where);

// The document's background layer; throws ScriptError 1302 when it has none.
const Layer& background_layer(const Document& doc);

}  // namespace vireola::sim
