// "setd" of the selection: the property "fsel" of class "Chnl" set to ("Ordn", "Al  ") selects
// the whole document, to ("Ordn", "None") drops the selection. Other values (a shape) are not
// built in and fail.
#include "sim/actions/dispatch.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"
#include "sim/model/selection.h"

namespace vireola::sim::actions {
namespace {

Descriptor set_selection(ActionContext& ctx, const Descriptor& desc) {
  const Reference& ref = desc.get_reference(char_id("null"));
  const ReferencePart& part = ref.parts.front();
  if (part.form != ReferencePart::Form::Property || part.property != char_id("fsel")) {
    throw_general("The simulated editor sets the selection (\"fsel\") of a channel only.");
  }
  Document& doc = ctx.model.document(ctx.model.active_id());
  const Enumerated to = desc.get_enumerated(char_id("T   "));
  if (to.type == char_id("Ordn") && to.value == char_id("Al  ")) {
    select_all(doc);
  } else if (to.type == char_id("Ordn") && to.value == char_id("None")) {
    deselect(doc);
  } else {
    throw_general("The simulated editor selects all or nothing this way.");
  }
  return {};
}

const ActionRegistration set_selection_event{{char_id("setd"), char_id("Chnl")}, &set_selection};

}  // namespace
}  // namespace vireola::sim::actions
