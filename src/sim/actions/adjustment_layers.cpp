// The Curves, Levels, Invert, Hue/Saturation and Channel Mixer adjustment layers: "Mk  " of an
// adjustment layer whose "Type" is an object of that kind (its settings, if any, applied to the
// defaults) and "setd" of the target adjustment layer to an object of that kind (the settings
// sent replace those values). adjustment_settings.h has the keys and the rules.
#include <variant>

#include "sim/actions/adjustment_settings.h"
#include "sim/actions/dispatch.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"

namespace vireola::sim::actions {
namespace {

Document& active_document(ActionContext& ctx) { return ctx.model.document(ctx.model.active_id()); }

const Descriptor& type_settings(const Descriptor& make) {
  return *make.get_object(char_id("Usng")).desc->get_object(char_id("Type")).desc;
}

// The target adjustment layer's settings of kind P, or Photoshop's error.
template <class P>
P& target_settings(Document& doc, const Descriptor& set, const char* kind) {
  if (!set.get_reference(char_id("null")).is_target(char_id("AdjL"))) {
    throw_general("Only the target adjustment layer can be set.");
  }
  Layer& layer = doc.active_layer();
  P* p = layer.adjustment ? std::get_if<P>(&*layer.adjustment) : nullptr;
  if (!p) throw_general(std::string("The target layer is not a ") + kind + " adjustment layer.");
  return *p;
}

const Descriptor& new_settings(const Descriptor& set) {
  return *set.get_object(char_id("T   ")).desc;
}

// Curves read their automatic corrections from the composite below the layer, so the settings
// are worked out before the layer exists (just above the active one) or where it stands.
Descriptor make_curves(ActionContext& ctx, const Descriptor& desc) {
  Document& doc = active_document(ctx);
  CurvesParams p;
  read_curves(doc, active_index(doc) + 1, type_settings(desc), p);
  add_adjustment_layer(doc, "Curves", p);
  return {};
}

Descriptor set_curves(ActionContext& ctx, const Descriptor& desc) {
  Document& doc = active_document(ctx);
  CurvesParams& target = target_settings<CurvesParams>(doc, desc, "Curves");
  CurvesParams p = target;
  read_curves(doc, active_index(doc), new_settings(desc), p, doc.active_layer().mask.get());
  target = p;
  doc.touch();
  return {};
}

// The kinds whose settings do not depend on the picture.
template <class P, void (*Read)(const Descriptor&, P&)>
Descriptor make_plain(Document& doc, const Descriptor& desc, const char* name) {
  P p;
  Read(type_settings(desc), p);
  add_adjustment_layer(doc, name, p);
  return {};
}

template <class P, void (*Read)(const Descriptor&, P&)>
Descriptor set_plain(Document& doc, const Descriptor& desc, const char* kind) {
  P& target = target_settings<P>(doc, desc, kind);
  P p = target;
  Read(new_settings(desc), p);
  target = p;
  doc.touch();
  return {};
}

void read_nothing(const Descriptor&, InvertParams&) {}

const ActionRegistration make_curves_layer{{char_id("Mk  "), char_id("AdjL"), char_id("Crvs")},
                                           &make_curves};
const ActionRegistration set_curves_layer{{char_id("setd"), char_id("AdjL"), char_id("Crvs")},
                                          &set_curves};
const ActionRegistration make_levels_layer{{char_id("Mk  "), char_id("AdjL"), char_id("Lvls")},
                                           [](ActionContext& ctx, const Descriptor& d) {
                                             return make_plain<LevelsParams, &read_levels>(
                                                 active_document(ctx), d, "Levels");
                                           }};
const ActionRegistration set_levels_layer{{char_id("setd"), char_id("AdjL"), char_id("Lvls")},
                                          [](ActionContext& ctx, const Descriptor& d) {
                                            return set_plain<LevelsParams, &read_levels>(
                                                active_document(ctx), d, "Levels");
                                          }};
const ActionRegistration make_invert_layer{{char_id("Mk  "), char_id("AdjL"), char_id("Invr")},
                                           [](ActionContext& ctx, const Descriptor& d) {
                                             return make_plain<InvertParams, &read_nothing>(
                                                 active_document(ctx), d, "Invert");
                                           }};
const ActionRegistration make_hue_saturation_layer{
    {char_id("Mk  "), char_id("AdjL"), char_id("HStr")},
    [](ActionContext& ctx, const Descriptor& d) {
      return make_plain<HueSaturationParams, &read_hue_saturation>(active_document(ctx), d,
                                                                   "Hue/Saturation");
    }};
const ActionRegistration set_hue_saturation_layer{
    {char_id("setd"), char_id("AdjL"), char_id("HStr")},
    [](ActionContext& ctx, const Descriptor& d) {
      return set_plain<HueSaturationParams, &read_hue_saturation>(active_document(ctx), d,
                                                                  "Hue/Saturation");
    }};
const ActionRegistration make_channel_mixer_layer{
    {char_id("Mk  "), char_id("AdjL"), char_id("ChnM")},
    [](ActionContext& ctx, const Descriptor& d) {
      return make_plain<ChannelMixerParams, &read_channel_mixer>(active_document(ctx), d,
                                                                 "Channel Mixer");
    }};
const ActionRegistration set_channel_mixer_layer{
    {char_id("setd"), char_id("AdjL"), char_id("ChnM")},
    [](ActionContext& ctx, const Descriptor& d) {
      return set_plain<ChannelMixerParams, &read_channel_mixer>(active_document(ctx), d,
                                                                "Channel Mixer");
    }};

}  // namespace
}  // namespace vireola::sim::actions
