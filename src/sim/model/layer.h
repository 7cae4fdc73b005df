#pragma once
// One layer of a document's stack: a pixel layer (the Background is one) or an adjustment layer
// with its settings, and an optional layer mask.

#include <memory>
#include <optional>
#include <string>

#include "sim/model/adjustment.h"
#include "sim/model/raster.h"

namespace vireola::sim {

enum class LayerKind { Background, Pixel, AdjustmentLayer };

// The colour label of the Layers panel.
enum class LayerLabel { None, Red, Orange, Yellow, Green, Blue, Violet, Gray };

struct Layer {
  int id = 0;  // unique within its document
  std::string name;
  LayerKind kind = LayerKind::Pixel;
  bool visible = true;
  double opacity = 100.0;  // percent
  BlendMode blend = BlendMode::Normal;
  LayerLabel label = LayerLabel::None;
  // Pixel and background layers. Shared and immutable, so copies of a document (history,
  // previews) cost no pixels.
  std::shared_ptr<const Raster> pixels;
  // Adjustment layers.
  std::optional<Adjustment> adjustment;
  // None: the layer shows everywhere.
  std::shared_ptr<const Mask> mask;
  // A pixel layer's transparency (65535 opaque); none: opaque everywhere.
  std::shared_ptr<const Mask> coverage;
};

// Adjustment layers always have a mask, as Photoshop makes them by default; none stored
// (`mask` null) reveals all, so they cost no memory until the mask is changed.
inline bool has_layer_mask(const Layer& layer) {
  return layer.mask != nullptr || layer.kind == LayerKind::AdjustmentLayer;
}

}  // namespace vireola::sim
