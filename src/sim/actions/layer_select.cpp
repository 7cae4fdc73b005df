// "slct" of a layer: by name (the top-most of that name, as getByName finds it) or the target
// layer ("Lyr ", "Ordn", "Trgt"), in the active document. The layer becomes the active layer and
// its pixels the target (no longer a mask). "MkVs" is accepted and changes nothing.
#include "sim/actions/dispatch.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"

namespace vireola::sim::actions {
namespace {

Descriptor select_layer(ActionContext& ctx, const Descriptor& desc) {
  Document& doc = ctx.model.document(ctx.model.active_id());
  const Reference& ref = desc.get_reference(char_id("null"));
  const ReferencePart& part = ref.parts.front();
  if (part.form == ReferencePart::Form::Name) {
    doc.active_layer_id = doc.layer_by_name(part.name).id;
  } else if (!ref.is_target(char_id("Lyr "))) {
    throw_general("The simulated editor selects layers by name only.");
  }
  doc.mask_target.reset();
  doc.touch();
  return {};
}

const ActionRegistration select_layer_event{{char_id("slct"), char_id("Lyr ")}, &select_layer};

}  // namespace
}  // namespace vireola::sim::actions
