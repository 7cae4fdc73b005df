#include "sim/model/document.h"

#include <algorithm>
#include <utility>

#include "sim/model/script_error.h"

namespace vireola::sim {

const char* mode_name(ColorMode mode) {
  switch (mode) {
    case ColorMode::RGB:
      return "RGB";
    case ColorMode::Grayscale:
      return "GRAYSCALE";
    case ColorMode::CMYK:
      return "CMYK";
    case ColorMode::Lab:
      return "LAB";
    case ColorMode::Indexed:
      return "INDEXEDCOLOR";
  }
  return "RGB";
}

const Layer* Document::find_layer(int layer_id) const {
  for (const auto& l : layers) {
    if (l.id == layer_id) return &l;
  }
  return nullptr;
}

Layer* Document::find_layer(int layer_id) {
  return const_cast<Layer*>(std::as_const(*this).find_layer(layer_id));
}

Layer& Document::active_layer() {
  Layer* layer = find_layer(active_layer_id);
  if (!layer) throw_no_such_element();
  return *layer;
}

Layer& Document::add_above_active(Layer layer) {
  layer.id = next_layer_id++;
  auto at = std::find_if(layers.begin(), layers.end(),
                         [&](const Layer& l) { return l.id == active_layer_id; });
  auto placed = layers.insert(at == layers.end() ? layers.end() : at + 1, std::move(layer));
  active_layer_id = placed->id;
  touch();
  return *placed;
}

std::string Document::next_layer_name(const std::string& base) const {
  for (int n = 1;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (std::none_of(layers.begin(), layers.end(),
                     [&](const Layer& l) { return l.name == candidate; })) {
      return candidate;
    }
  }
}

void Document::set_bits(int new_bits) {
  if (new_bits == bits) return;
  if (new_bits < bits) {
    for (auto& layer : layers) {
      if (!layer.pixels) continue;
      auto r = std::make_shared<Raster>(*layer.pixels);
      for (auto& v : r->samples) v = std::uint16_t((v + 128) / 257 * 257);
      layer.pixels = std::move(r);
    }
  }
  bits = new_bits;
  touch();
}

const Layer& Document::layer_by_name(const std::string& layer_name) const {
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    if (it->name == layer_name) return *it;
  }
  throw_no_such_element();
}

}  // namespace vireola::sim
