#include "sim/model/layer_edits.h"

#include <algorithm>

#include "sim/model/script_error.h"

namespace vireola::sim {
namespace {

std::vector<Layer>::iterator find(Document& doc, int layer_id) {
  auto it = std::find_if(doc.layers.begin(), doc.layers.end(),
                         [layer_id](const Layer& l) { return l.id == layer_id; });
  if (it == doc.layers.end()) throw_no_such_element();
  return it;
}

}  // namespace

Layer& add_pixel_layer(Document& doc) {
  Layer layer;
  layer.name = doc.next_layer_name("Layer");
  layer.kind = LayerKind::Pixel;
  layer.pixels = std::make_shared<const Raster>(doc.width, doc.height);
  layer.coverage = std::make_shared<const Mask>(doc.width, doc.height, 0, 16);
  return doc.add_above_active(std::move(layer));
}

void remove_layer(Document& doc, int layer_id) {
  auto it = find(doc, layer_id);
  if (doc.layers.size() == 1) {
    throw_general(
        "The command \"Delete\" is not currently available: a document keeps at "
        "least one layer.");
  }
  const bool was_active = doc.active_layer_id == layer_id;
  auto next = doc.layers.erase(it);
  if (was_active) {
    doc.active_layer_id = next == doc.layers.begin() ? next->id : std::prev(next)->id;
  }
  ++doc.revision;
}

void set_active_layer(Document& doc, int layer_id) {
  doc.active_layer_id = find(doc, layer_id)->id;
  ++doc.revision;
}

void set_layer_visible(Document& doc, int layer_id, bool visible) {
  find(doc, layer_id)->visible = visible;
  ++doc.revision;
}

void rename_layer(Document& doc, int layer_id, std::string name) {
  Layer& layer = *find(doc, layer_id);
  layer.name = std::move(name);
  if (layer.kind == LayerKind::Background && layer.name != "Background") {
    layer.kind = LayerKind::Pixel;
  }
  ++doc.revision;
}

}  // namespace vireola::sim
