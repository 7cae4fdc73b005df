// Apply Image ("AppI") of the target channel onto itself, when the target is a layer mask:
// "With" = an object of class "Clcl" holding "T   " = the target channel ("Chnl", "Ordn",
// "Trgt") as the source, "Clcl" = the blend ("Clcn": "Nrml", "Drkn" Darken, "Scrn" Screen),
// "Invr" (invert the source first, default false), "PrsT" (preserve transparency: a mask has
// none, so it changes nothing) and "Opct" (percent, default 100). The arithmetic is
// render::apply_image's: with mask values m as fractions of white, Darken of the inverted mask
// leaves min(m, 1 - m) and Screen leaves 1 - (1 - m)^2, each rounded to the mask's depth. With
// a selection the result is mixed in by the selection's value (rounded again), as Apply Image
// works inside the selection. Other sources, blends or targets are not built in and fail.
#include <cmath>
#include <memory>

#include "sim/actions/dispatch.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"
#include "sim/render/blend.h"

namespace vireola::sim::actions {
namespace {

BlendMode calculation(const Enumerated& e) {
  if (e.type == char_id("Clcn")) {
    if (e.value == char_id("Nrml")) return BlendMode::Normal;
    if (e.value == char_id("Drkn")) return BlendMode::Darken;
    if (e.value == char_id("Scrn")) return BlendMode::Screen;
  }
  throw_general("The simulated editor applies images in Normal, Darken or Screen only.");
}

Descriptor apply_image(ActionContext& ctx, const Descriptor& desc) {
  const ObjectValue& with = desc.get_object(char_id("With"));
  if (with.cls != char_id("Clcl")) throw_general("Apply Image needs its calculation (\"Clcl\").");
  const Descriptor& calc = *with.desc;
  for (const auto& [key, value] : calc.items) {
    if (key != char_id("T   ") && key != char_id("Clcl") && key != char_id("Invr") &&
        key != char_id("PrsT") && key != char_id("Opct")) {
      throw_general("Apply Image with \"" + describe(key) + "\" is not built in.");
    }
  }
  if (!calc.get_reference(char_id("T   ")).is_target(char_id("Chnl"))) {
    throw_general("The simulated editor applies the target channel onto itself only.");
  }
  const BlendMode mode = calculation(calc.get_enumerated(char_id("Clcl")));
  const bool invert = calc.has(char_id("Invr")) && calc.get_boolean(char_id("Invr"));
  const double opacity =
      calc.has(char_id("Opct")) ? calc.get_unit_double(char_id("Opct")).value : 100.0;

  Document& doc = ctx.model.document(ctx.model.active_id());
  Layer& layer = doc.active_layer();
  if (doc.mask_target != layer.id || !has_layer_mask(layer)) {
    throw_general("The simulated editor applies images onto a target layer mask only.");
  }
  const Mask before =
      layer.mask ? *layer.mask : Mask(doc.width, doc.height, 65535, doc.bits <= 8 ? 8 : 16);
  Mask after = before;
  render::apply_image(after, before, mode, invert, opacity);
  if (doc.selection) {
    const double step = after.bits == 8 ? 257.0 : 1.0;
    for (std::size_t i = 0; i < after.values.size(); ++i) {
      const double s = doc.selection->values[i] / 65535.0;
      const double v = before.values[i] + (double(after.values[i]) - before.values[i]) * s;
      after.values[i] = std::uint16_t(std::lround(v / step) * step);
    }
  }
  layer.mask = std::make_shared<const Mask>(std::move(after));
  doc.touch();
  return {};
}

const ActionRegistration apply_image_registration{{char_id("AppI")}, &apply_image};

}  // namespace
}  // namespace vireola::sim::actions
