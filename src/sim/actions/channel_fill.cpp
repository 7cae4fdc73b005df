// The target channel and Fill.
//
// "slct" of a channel reference (class "Chnl", enumeration "Chnl"): "RGB " or "Cmps" targets
// the composite, "Msk " the active layer's mask; "MkVs" (show the mask instead of the picture)
// changes nothing stored and is accepted. Other channels are not built in.
//
// "Fl  " with "Usng" = "FlCn" "Wht " or "Blck" fills the target with white or black: the mask
// when it is the target, else the active layer's pixels. Rules of the simulated editor:
// - an adjustment layer always has a mask (a missing one reveals all, as a white mask does), so
//   its mask can be selected and Fill always goes to it;
// - a pixel layer without a mask refuses "slct" of "Msk ";
// - the mask target lasts while its layer is the active one: making another layer active
//   targets the composite again;
// - Fill covers the selection where there is one (a partly selected pixel gets that share of
//   the colour), else the whole layer; keys other than "Usng", such as an opacity, are not
//   read; filling a mask gives the layer a mask of its own even where it had none.
#include <algorithm>
#include <cmath>
#include <memory>

#include "sim/actions/dispatch.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"

namespace vireola::sim::actions {
namespace {

Document& active_document(ActionContext& ctx) { return ctx.model.document(ctx.model.active_id()); }

Descriptor select_channel(ActionContext& ctx, const Descriptor& desc) {
  const Reference& ref = desc.get_reference(char_id("null"));
  const ReferencePart& part = ref.parts.front();
  if (part.form != ReferencePart::Form::Enumerated || part.enumerated.type != char_id("Chnl")) {
    throw_general("The simulated editor selects channels by their \"Chnl\" value only.");
  }
  Document& doc = active_document(ctx);
  const TypeId channel = part.enumerated.value;
  if (channel == char_id("RGB ") || channel == char_id("Cmps")) {
    doc.mask_target.reset();
  } else if (channel == char_id("Msk ")) {
    Layer& layer = doc.active_layer();
    if (!has_layer_mask(layer))
      throw_general("The layer \"" + layer.name + "\" has no layer mask.");
    doc.mask_target = layer.id;
  } else {
    throw_general("The simulated editor selects the composite or the layer mask only.");
  }
  return {};
}

Descriptor fill(ActionContext& ctx, const Descriptor& desc) {
  const Enumerated use = desc.get_enumerated(char_id("Usng"));
  if (use.type != char_id("FlCn") ||
      (use.value != char_id("Wht ") && use.value != char_id("Blck"))) {
    throw_general("The simulated editor fills with white or black only.");
  }
  const std::uint16_t level = use.value == char_id("Wht ") ? 65535 : 0;
  Document& doc = active_document(ctx);
  Layer& layer = doc.active_layer();
  const Mask* selected = doc.selection.get();
  // The share of the fill a pixel gets: all of it without a selection.
  const double step = doc.bits == 8 ? 257.0 : 1.0;  // an 8-bit document keeps 8-bit levels
  auto filled = [&](std::uint16_t old, std::size_t pixel) -> std::uint16_t {
    if (!selected) return level;
    const double share = selected->values[pixel] / 65535.0;
    return std::uint16_t(std::lround((old + (double(level) - old) * share) / step) * step);
  };
  if (doc.mask_target == layer.id || layer.kind == LayerKind::AdjustmentLayer) {
    auto mask = layer.mask
                    ? std::make_shared<Mask>(*layer.mask)
                    : std::make_shared<Mask>(doc.width, doc.height, 65535, doc.bits == 8 ? 8 : 16);
    for (std::size_t i = 0; i < mask->values.size(); ++i) {
      mask->values[i] = filled(mask->values[i], i);
    }
    layer.mask = std::move(mask);
  } else {
    if (!layer.pixels) throw_general("The layer \"" + layer.name + "\" has no pixels to fill.");
    auto pixels = std::make_shared<Raster>(*layer.pixels);
    for (std::size_t i = 0; i < pixels->samples.size(); ++i) {
      pixels->samples[i] = filled(pixels->samples[i], i / 3);
    }
    layer.pixels = std::move(pixels);
  }
  doc.touch();
  return {};
}

const ActionRegistration select_registration{{char_id("slct"), char_id("Chnl")}, &select_channel};
const ActionRegistration fill_registration{{char_id("Fl  ")}, &fill};

}  // namespace
}  // namespace vireola::sim::actions
