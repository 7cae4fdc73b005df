// A layer's own properties through the Action Manager:
// - "setd" of the target layer ("Lyr ", "Ordn", "Trgt") to a "Lyr " object holding any of the
//   blend mode "Md  " (enumeration "BlnM": "Nrml", "blendDivide", "Clr ", "Lmns", "Drkn",
//   "Scrn"), the colour label "Clr " (enumeration "Clr ": "None", "Rd  ", "Orng", "Ylw ",
//   "Grn ", "Bl  ", "Vlt ", "Gry ") and the opacity "Opct" (percent). The Background takes a
//   label only, as in Photoshop; any other key fails, so a script never sets something that is
//   then ignored.
// - executeActionGet of a layer (the target, by name or by id): "Nm  ", "Vsbl", "Md  ",
//   "Clr ", "Opct", "layerID" and, for an adjustment layer, "adjustment" ("Adjs"): a list whose
//   item 0 is the object of its kind with its settings (adjustment_settings.h). A reference to
//   one property ("putProperty") gets that key alone.
#include <utility>

#include "sim/actions/adjustment_settings.h"
#include "sim/actions/dispatch.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"

namespace vireola::sim::actions {
namespace {

const std::pair<BlendMode, TypeId>* blend_ids() {
  static const std::pair<BlendMode, TypeId> ids[] = {
      {BlendMode::Normal, char_id("Nrml")}, {BlendMode::Divide, string_id("blendDivide")},
      {BlendMode::Color, char_id("Clr ")},  {BlendMode::Luminosity, char_id("Lmns")},
      {BlendMode::Darken, char_id("Drkn")}, {BlendMode::Screen, char_id("Scrn")},
  };
  return ids;
}
constexpr std::size_t BLEND_COUNT = 6;

constexpr std::pair<LayerLabel, TypeId> LABEL_IDS[] = {
    {LayerLabel::None, char_id("None")},   {LayerLabel::Red, char_id("Rd  ")},
    {LayerLabel::Orange, char_id("Orng")}, {LayerLabel::Yellow, char_id("Ylw ")},
    {LayerLabel::Green, char_id("Grn ")},  {LayerLabel::Blue, char_id("Bl  ")},
    {LayerLabel::Violet, char_id("Vlt ")}, {LayerLabel::Gray, char_id("Gry ")},
};

BlendMode blend_mode(const Enumerated& e) {
  if (e.type != char_id("BlnM")) throw_general("The blend mode is not a \"BlnM\" value.");
  for (std::size_t i = 0; i < BLEND_COUNT; ++i) {
    if (blend_ids()[i].second == e.value) return blend_ids()[i].first;
  }
  throw_general("The blend mode \"" + describe(e.value) + "\" is not available in this editor.");
}

TypeId blend_id(BlendMode m) {
  for (std::size_t i = 0; i < BLEND_COUNT; ++i) {
    if (blend_ids()[i].first == m) return blend_ids()[i].second;
  }
  return char_id("Nrml");
}

LayerLabel label(const Enumerated& e) {
  if (e.type != char_id("Clr ")) throw_general("The colour label is not a \"Clr \" value.");
  for (auto [l, id] : LABEL_IDS) {
    if (id == e.value) return l;
  }
  throw_general("The colour label \"" + describe(e.value) + "\" is not valid.");
}

TypeId label_id(LayerLabel l) {
  for (auto [v, id] : LABEL_IDS) {
    if (v == l) return id;
  }
  return char_id("None");
}

Descriptor set_layer(ActionContext& ctx, const Descriptor& desc) {
  Document& doc = ctx.model.document(ctx.model.active_id());
  if (!desc.get_reference(char_id("null")).is_target(char_id("Lyr "))) {
    throw_general("Only the target layer's properties can be set.");
  }
  Layer& layer = doc.active_layer();
  const Descriptor& to = *desc.get_object(char_id("T   ")).desc;
  // Everything is checked before anything changes.
  Layer changed = layer;
  for (const auto& [key, value] : to.items) {
    if (key == char_id("Md  ")) {
      changed.blend = blend_mode(to.get_enumerated(key));
    } else if (key == char_id("Clr ")) {
      changed.label = label(to.get_enumerated(key));
    } else if (key == char_id("Opct")) {
      const double v = number(to, key);
      if (!(v >= 0 && v <= 100)) throw_general("The opacity is out of range.");
      changed.opacity = v;
    } else {
      throw_general("The layer property \"" + describe(key) + "\" cannot be set here.");
    }
    if (layer.kind == LayerKind::Background && key != char_id("Clr ")) {
      throw_general("The background layer takes no blend mode or opacity.");
    }
  }
  layer = std::move(changed);
  doc.touch();
  return {};
}

const Layer& referenced_layer(ActionContext& ctx, const ReferencePart& part) {
  const Document& doc = ctx.model.document(ctx.model.active_id());
  switch (part.form) {
    case ReferencePart::Form::Enumerated:
      if (part.enumerated.type == char_id("Ordn") && part.enumerated.value == char_id("Trgt")) {
        const Layer* l = doc.find_layer(doc.active_layer_id);
        if (!l) throw_no_such_element();
        return *l;
      }
      break;
    case ReferencePart::Form::Name:
      return doc.layer_by_name(part.name);
    case ReferencePart::Form::Identifier:
      if (const Layer* l = doc.find_layer(part.number)) return *l;
      throw_no_such_element();
    default:
      break;
  }
  throw_general("This layer reference is not available in this editor.");
}

Descriptor layer_descriptor(const Layer& layer) {
  Descriptor d;
  d.put(char_id("Nm  "), layer.name);
  d.put(char_id("Vsbl"), layer.visible);
  d.put(char_id("Md  "), Enumerated{char_id("BlnM"), blend_id(layer.blend)});
  d.put(char_id("Clr "), Enumerated{char_id("Clr "), label_id(layer.label)});
  d.put(char_id("Opct"), UnitDouble{char_id("#Prc"), layer.opacity});
  d.put(string_id("layerID"), std::int32_t(layer.id));
  if (layer.adjustment) {
    d.put(char_id("Adjs"), list(List{{adjustment_object(*layer.adjustment)}}));
  }
  return d;
}

Descriptor get_layer(ActionContext& ctx, const Reference& ref) {
  const bool property = ref.parts.front().form == ReferencePart::Form::Property;
  if (!property) return layer_descriptor(referenced_layer(ctx, ref.parts.front()));
  // A property of the layer named next in the chain (the target when none is).
  ReferencePart target;
  target.form = ReferencePart::Form::Enumerated;
  target.cls = char_id("Lyr ");
  target.enumerated = {char_id("Ordn"), char_id("Trgt")};
  const Descriptor all =
      layer_descriptor(referenced_layer(ctx, ref.parts.size() > 1 ? ref.parts[1] : target));
  const TypeId key = ref.parts.front().property;
  const Value* v = all.find(key);
  if (!v) throw_general("The layer has no property \"" + describe(key) + "\".");
  Descriptor one;
  one.put(key, *v);
  return one;
}

const ActionRegistration set_layer_properties{{char_id("setd"), char_id("Lyr "), char_id("Lyr ")},
                                              &set_layer};
const GetRegistration get_layer_properties{{char_id("Lyr ")}, &get_layer};

}  // namespace
}  // namespace vireola::sim::actions
