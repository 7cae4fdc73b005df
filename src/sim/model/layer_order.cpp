#include "sim/model/layer_order.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "sim/model/script_error.h"

namespace vireola::sim {

void move_layer(Document& doc, int layer_id, int relative_id, Placement where) {
  auto position = [&](int id) {
    auto it = std::find_if(doc.layers.begin(), doc.layers.end(),
                           [id](const Layer& l) { return l.id == id; });
    if (it == doc.layers.end()) throw_no_such_element();
    return std::distance(doc.layers.begin(), it);
  };
  const auto from = position(layer_id);
  const auto relative = position(relative_id);
  if (from == relative) return;
  const Layer& moving = doc.layers[std::size_t(from)];
  if (moving.kind == LayerKind::Background) {
    throw_general("The background layer cannot be moved because it is locked.");
  }
  if (where == Placement::After &&
      doc.layers[std::size_t(relative)].kind == LayerKind::Background) {
    throw_general("A layer cannot be placed below the background layer.");
  }
  Layer taken = std::move(doc.layers[std::size_t(from)]);
  doc.layers.erase(doc.layers.begin() + from);
  // Layers are held bottom to top: "above" is the next index.
  auto at = doc.layers.begin() + position(relative_id);
  doc.layers.insert(where == Placement::Before ? at + 1 : at, std::move(taken));
  doc.touch();
}

const Layer& background_layer(const Document& doc) {
  auto it = std::find_if(doc.layers.begin(), doc.layers.end(),
                         [](const Layer& l) { return l.kind == LayerKind::Background; });
  if (it == doc.layers.end()) throw_no_such_element();
  return *it;
}

}  // namespace vireola::sim
