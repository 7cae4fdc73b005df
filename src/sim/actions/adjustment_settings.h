#pragma once
// Adjustment-layer settings between Action Manager descriptors and the model's values, and the
// one way every adjustment layer is made. Shared by the handler files of the adjustment
// layers and the layer read-back.
//
// Reading: a descriptor's settings are applied onto the current ones, so keys and channels that
// are not sent keep their values (a new layer starts from the defaults, which change nothing).
// Values outside what Photoshop's dialogs take fail with ScriptError 8800, as does anything this
// editor does not model (colorized Hue/Saturation, its colour ranges, a monochrome Channel
// Mixer, automatic Levels), so a script never gets a silently different layer.

#include <cstddef>
#include <string>

#include "sim/actions/descriptor.h"
#include "sim/model/document.h"

namespace vireola::sim::actions {

// A number the scripts may send as an integer, a double or a unit double.
double number(const Descriptor& d, TypeId key);

// "composite"/"Cmps", "Rd  ", "Grn ", "Bl  " of a (Chnl, Chnl, value) reference.
CurveChannel curve_channel(const Reference& ref);

// Curves: an "adjustment" ("Adjs") list of "curvesAdjustment" objects, each naming its channel
// ("Chnl") and holding either its points ("Crv ": "Pnt " objects with "Hrzn", "Vrtc") or an
// automatic correction ("auto"/"Auto", "autoBlackWhite", "autoContrast"/"AuCo", with the clips
// "blackClip"/"BlcC" and "whiteClip"/"WhtC" in percent, 0.5 when not sent). An automatic entry
// replaces the whole curve set with the editor's automatic curves (render/auto_curves.h),
// measured on the composite of the layers below `layer_index` over the document's selection,
// or, with nothing selected, where the layer acts (`own_mask`, the mask of the layer being
// set: a layer made from a selection measures inside it when set right after).
void read_curves(const Document& doc, std::size_t layer_index, const Descriptor& d, CurvesParams& p,
                 const Mask* own_mask = nullptr);
// Levels: an "Adjs" list of "LvlA" objects: "Chnl", "Inpt" and "Otpt" (lists of two levels),
// "Gmm ".
void read_levels(const Descriptor& d, LevelsParams& p);
// Hue/Saturation: "Clrz" (false only) and an "Adjs" list whose master entry (the one without a
// colour range "LclR") holds "H   ", "Strt", "Lght".
void read_hue_saturation(const Descriptor& d, HueSaturationParams& p);
// Channel Mixer: "Rd  ", "Grn ", "Bl  " rows as "ChMx" objects of "Rd  ", "Grn ", "Bl  ",
// "Cnst" in percent; a row sent replaces the whole row (what it leaves out is 0).
void read_channel_mixer(const Descriptor& d, ChannelMixerParams& p);

// The object of the layer read-back ("adjustment" list, item 0) for each kind; Curves list their
// channels in the order composite, red, green, blue, leaving out the identities.
ObjectValue adjustment_object(const Adjustment& a);

// Makes an adjustment layer as Photoshop does: directly above the active layer, named
// "<base> N", visible, 100 %, Normal, its mask the active selection (white inside) or none
// when nothing is selected (it then shows everywhere), and makes it the active layer. The
// selection goes into the mask: afterwards nothing is selected (the scripts load a selection
// again before each layer that needs one).
Layer& add_adjustment_layer(Document& doc, const std::string& base, Adjustment settings);

// The index of the active layer in doc.layers; throws ScriptError 1302 without one.
std::size_t active_index(const Document& doc);

}  // namespace vireola::sim::actions
