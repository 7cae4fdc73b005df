#pragma once
// Adding, removing and choosing layers, as the script objects and the "Dlt " event do them:
// - a new pixel layer is empty (fully transparent), visible, Normal at 100 %, named "Layer N"
//   with the lowest N no layer uses, put directly above the active layer and made active;
// - removing a layer makes the one below it active (the one above when it was the lowest);
//   the only layer of a document cannot be removed (ScriptError 8800);
// - renaming the Background makes it an ordinary pixel layer, as in Photoshop.
// Lookups of a layer id the document does not hold throw ScriptError 1302.

#include <string>

#include "sim/model/document.h"

namespace vireola::sim {

Layer& add_pixel_layer(Document& doc);
void remove_layer(Document& doc, int layer_id);
void set_active_layer(Document& doc, int layer_id);
void set_layer_visible(Document& doc, int layer_id, bool visible);
void rename_layer(Document& doc, int layer_id, std::string name);

}  // namespace vireola::sim
