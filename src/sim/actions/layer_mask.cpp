// The layer mask of the active layer and the target channel:
// - executeActionGet of ("Chnl", "Chnl", "Msk ") describes the active layer's mask and fails
//   (8800) when the layer has none, so scripts test for a mask this way;
// - "Mk  " with "Nw  " = class "Chnl", "At  " = the mask (a reference ("Chnl", "Chnl", "Msk "),
//   or an object of class "Chnl" holding "At  " = "At  "/"Msk ") and "Usng" = "UsrM"/"RvlA"
//   (at the top or inside that object) gives the active layer a white mask that reveals all;
//   it fails on a background layer or a layer that has a mask already. The new mask becomes the
//   target channel;
// - "slct" of ("Chnl", "Chnl", "Msk ") makes the active layer's mask the target channel (it
//   fails without a mask); of ("Chnl", "Chnl", "RGB ") or "Cmps", the composite again
//   (channel_fill.cpp handles it). "MkVs" is accepted: the editor window keeps showing the
//   composite.
// Adjustment layers always have a mask, as Photoshop gives them by default (has_layer_mask).
#include "sim/actions/dispatch.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"

namespace vireola::sim::actions {
namespace {

// The value of an enumerated (Chnl, Chnl, value) reference, 0 for any other reference.
TypeId channel_named(const Reference& ref) {
  if (ref.parts.empty()) return 0;
  const ReferencePart& p = ref.parts.front();
  if (p.form != ReferencePart::Form::Enumerated || p.cls != char_id("Chnl") ||
      p.enumerated.type != char_id("Chnl")) {
    return 0;
  }
  return p.enumerated.value;
}

Layer& layer_with_mask(Document& doc) {
  Layer& layer = doc.active_layer();
  if (!has_layer_mask(layer))
    throw_general("The object \"layer mask\" is not currently available.");
  return layer;
}

Descriptor get_channel(ActionContext& ctx, const Reference& ref) {
  Document& doc = ctx.model.document(ctx.model.active_id());
  if (channel_named(ref) != char_id("Msk ")) {
    throw_general("The simulated editor describes the layer mask channel only.");
  }
  const Layer& layer = layer_with_mask(doc);
  Descriptor d;
  d.put(char_id("ChnN"), layer.name + " Mask");
  d.put(char_id("Cnt "), std::int32_t(1));
  return d;
}

// The mask's usage: "Usng" at the top of the descriptor or inside the "At  " object.
std::optional<Enumerated> mask_usage(const Descriptor& desc) {
  if (desc.has(char_id("Usng"))) return desc.get_enumerated(char_id("Usng"));
  if (const Value* at = desc.find(char_id("At  "))) {
    if (const auto* obj = std::get_if<ObjectValue>(at)) {
      if (obj->desc->has(char_id("Usng"))) return obj->desc->get_enumerated(char_id("Usng"));
    }
  }
  return std::nullopt;
}

bool names_the_mask(const Descriptor& desc) {
  const Value* at = desc.find(char_id("At  "));
  if (!at) return false;
  if (const auto* ref = std::get_if<ReferencePtr>(at))
    return channel_named(**ref) == char_id("Msk ");
  if (const auto* obj = std::get_if<ObjectValue>(at)) {
    if (obj->cls != char_id("Chnl") || !obj->desc->has(char_id("At  "))) return false;
    const Enumerated e = obj->desc->get_enumerated(char_id("At  "));
    return e.type == char_id("At  ") && e.value == char_id("Msk ");
  }
  return false;
}

Descriptor make_mask(ActionContext& ctx, const Descriptor& desc) {
  if (desc.get_class(char_id("Nw  ")) != char_id("Chnl") || !names_the_mask(desc)) {
    throw_general("The simulated editor makes layer masks only.");
  }
  const auto usage = mask_usage(desc);
  if (!usage || usage->type != char_id("UsrM") || usage->value != char_id("RvlA")) {
    throw_general("The simulated editor makes masks that reveal all only.");
  }
  Document& doc = ctx.model.document(ctx.model.active_id());
  Layer& layer = doc.active_layer();
  if (layer.kind == LayerKind::Background || has_layer_mask(layer)) {
    throw_general("The command \"Make\" is not currently available.");
  }
  layer.mask = std::make_shared<const Mask>(doc.width, doc.height, std::uint16_t(65535),
                                            doc.bits <= 8 ? 8 : 16);
  doc.mask_target = layer.id;
  doc.touch();
  return {};
}

const GetRegistration get_mask{{char_id("Chnl")}, &get_channel};
const ActionRegistration make_layer_mask{{char_id("Mk  "), char_id("Chnl")}, &make_mask};

}  // namespace
}  // namespace vireola::sim::actions
