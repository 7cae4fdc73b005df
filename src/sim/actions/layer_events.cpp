// "Dlt " of a layer: the target layer ("Lyr ", "Ordn", "Trgt") or a layer named in the
// reference, of the active document (layer_edits.h says which layer becomes active).
#include "sim/actions/dispatch.h"
#include "sim/model/layer_edits.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"

namespace vireola::sim::actions {
namespace {

Descriptor delete_layer(ActionContext& ctx, const Descriptor& desc) {
  const Reference& ref = desc.get_reference(char_id("null"));
  Document& doc = ctx.model.document(ctx.model.active_id());
  int layer_id = 0;
  if (ref.is_target(char_id("Lyr "))) {
    layer_id = doc.active_layer_id;
  } else if (ref.parts.front().form == ReferencePart::Form::Name) {
    layer_id = doc.layer_by_name(ref.parts.front().name).id;
  } else {
    throw_general("The command \"Delete\" is not currently available for this layer reference.");
  }
  remove_layer(doc, layer_id);
  return {};
}

const ActionRegistration delete_layer_event{{char_id("Dlt "), char_id("Lyr ")}, &delete_layer};

}  // namespace
}  // namespace vireola::sim::actions
