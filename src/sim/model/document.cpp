#include "sim/model/document.h"

#include "sim/model/script_error.h"

namespace vireola::sim {

const char* mode_name(ColorMode mode) {
  switch (mode) {
    case ColorMode::RGB:
      return "RGB";
    case ColorMode::Grayscale:
      return "GRAYSCALE";
  }
  return "RGB";
}

const Layer* Document::find_layer(int layer_id) const {
  for (const auto& l : layers) {
    if (l.id == layer_id) return &l;
  }
  return nullptr;
}

const Layer& Document::layer_by_name(const std::string& layer_name) const {
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    if (it->name == layer_name) return *it;
  }
  throw_no_such_element();
}

}  // namespace vireola::sim
