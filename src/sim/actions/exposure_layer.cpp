// The Exposure adjustment layer: "Mk  " of an adjustment layer whose "Type" is an "Exps" object
// (exposure "Exps", offset "Ofst", "gammaCorrection"; missing ones keep the defaults), and
// "setd" of the target adjustment layer to an "Exps" object (the keys sent replace those
// values). The new layer is made as every adjustment layer is (adjustment_settings.h), named
// "Exposure N". "presetKind" is accepted and not kept.
#include <variant>

#include "sim/actions/adjustment_settings.h"
#include "sim/actions/dispatch.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"

namespace vireola::sim::actions {
namespace {

void read_settings(const Descriptor& d, ExposureParams& p) {
  if (d.has(char_id("Exps"))) p.exposure = d.get_double(char_id("Exps"));
  if (d.has(char_id("Ofst"))) p.offset = d.get_double(char_id("Ofst"));
  if (d.has(string_id("gammaCorrection"))) {
    const double g = d.get_double(string_id("gammaCorrection"));
    // Photoshop's dialog takes 0.01 to 9.99.
    if (!(g >= 0.01 && g <= 9.99)) throw_general("The gamma correction is out of range.");
    p.gamma_correction = g;
  }
}

Descriptor make_exposure_layer(ActionContext& ctx, const Descriptor& desc) {
  Document& doc = ctx.model.document(ctx.model.active_id());
  const ObjectValue& use = desc.get_object(char_id("Usng"));
  ExposureParams params;
  read_settings(*use.desc->get_object(char_id("Type")).desc, params);
  add_adjustment_layer(doc, "Exposure", params);
  return {};
}

Descriptor set_exposure_layer(ActionContext& ctx, const Descriptor& desc) {
  Document& doc = ctx.model.document(ctx.model.active_id());
  if (!desc.get_reference(char_id("null")).is_target(char_id("AdjL"))) {
    throw_general("Only the target adjustment layer can be set.");
  }
  Layer& layer = doc.active_layer();
  auto* params = layer.adjustment ? std::get_if<ExposureParams>(&*layer.adjustment) : nullptr;
  if (!params) throw_general("The target layer is not an Exposure adjustment layer.");
  read_settings(*desc.get_object(char_id("T   ")).desc, *params);
  doc.touch();
  return {};
}

const ActionRegistration make{{char_id("Mk  "), char_id("AdjL"), char_id("Exps")},
                              &make_exposure_layer};
const ActionRegistration set{{char_id("setd"), char_id("AdjL"), char_id("Exps")},
                             &set_exposure_layer};

}  // namespace
}  // namespace vireola::sim::actions
