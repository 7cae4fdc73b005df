#include "conversion/stages/layer_stack_scripts.h"

#include <string_view>

#include "conversion/curve_scripts.h"
#include "conversion/script_template.h"
#include "photoshop/documents.h"
#include "photoshop/script.h"

namespace vireola::conversion::stages::layer_stack_scripts {
namespace {

using photoshop::js_number;

// The colour label of the active layer ("Rd  ", "Grn ", "Bl  ").
constexpr std::string_view SET_LABEL = R"JSX(function setLabel(color) {
    var desc = new ActionDescriptor();
    var ref = new ActionReference();
    ref.putEnumerated(charIDToTypeID("Lyr "), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
    desc.putReference(charIDToTypeID("null"), ref);
    var layer = new ActionDescriptor();
    layer.putEnumerated(charIDToTypeID("Clr "), charIDToTypeID("Clr "), charIDToTypeID(color));
    desc.putObject(charIDToTypeID("T   "), charIDToTypeID("Lyr "), layer);
    executeAction(charIDToTypeID("setd"), desc, DialogModes.NO);
}
)JSX";

// The blend mode of the active layer (a "BlnM" value given by its type ID).
constexpr std::string_view SET_BLEND_MODE = R"JSX(function setBlendMode(mode) {
    var desc = new ActionDescriptor();
    var ref = new ActionReference();
    ref.putEnumerated(charIDToTypeID("Lyr "), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
    desc.putReference(charIDToTypeID("null"), ref);
    var layer = new ActionDescriptor();
    layer.putEnumerated(charIDToTypeID("Md  "), charIDToTypeID("BlnM"), mode);
    desc.putObject(charIDToTypeID("T   "), charIDToTypeID("Lyr "), layer);
    executeAction(charIDToTypeID("setd"), desc, DialogModes.NO);
}
)JSX";

// A new adjustment layer of the given kind (class type ID and its settings), above the active
// layer; it becomes the active layer and takes a selection that is active as its mask.
constexpr std::string_view MAKE_ADJUSTMENT =
    R"JSX(function makeAdjustment(layerClass, kind, settings) {
    var desc = new ActionDescriptor();
    var ref = new ActionReference();
    ref.putClass(charIDToTypeID("AdjL"));
    desc.putReference(charIDToTypeID("null"), ref);
    var layer = new ActionDescriptor();
    layer.putObject(charIDToTypeID("Type"), kind, settings);
    desc.putObject(charIDToTypeID("Usng"), layerClass, layer);
    executeAction(charIDToTypeID("Mk  "), desc, DialogModes.NO);
}
)JSX";

// Selects a channel of the active layer by its "Chnl" value ("RGB " composite, "Msk " mask).
constexpr std::string_view SELECT_CHANNEL = R"JSX(function selectChannel(channel) {
    var desc = new ActionDescriptor();
    var ref = new ActionReference();
    ref.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Chnl"), charIDToTypeID(channel));
    desc.putReference(charIDToTypeID("null"), ref);
    executeAction(charIDToTypeID("slct"), desc, DialogModes.NO);
}
)JSX";

constexpr std::string_view CREATE_WB_RG = R"JSX(var doc = app.activeDocument;
createCurvesLayer();
applyCurves([createChannelAdj(charIDToTypeID("Rd  "), __WB_R__),
             createChannelAdj(charIDToTypeID("Grn "), __WB_G__),
             createChannelAdj(charIDToTypeID("Bl  "), __WB_B__)]);
doc.activeLayer.name = "WHITE BALANCE";
doc.activeLayer.visible = false;
setLabel("Grn ");
createCurvesLayer();
applyCurves([createChannelAdj(charIDToTypeID("Rd  "), [[0,0],[127,97],[255,255]]),
             createChannelAdj(charIDToTypeID("Grn "), [[0,0],[127,157],[255,255]])]);
doc.activeLayer.name = "RED/GREEN LUMINANCE";
doc.activeLayer.opacity = 50;
doc.activeLayer.visible = false;
setBlendMode(charIDToTypeID("Lmns"));
"OK";
)JSX";

constexpr std::string_view PREP_CONTRAST = R"JSX(var doc = app.activeDocument;
doc.selection.load(doc.channels.getByName("Image Zone"));
doc.artLayers.getByName("COLOR").visible = true;
)JSX";

constexpr std::string_view CREATE_CONTRAST = R"JSX(var doc = app.activeDocument;
var curves = new ActionDescriptor();
curves.putEnumerated(stringIDToTypeID("presetKind"), stringIDToTypeID("presetKindType"),
                     stringIDToTypeID("presetKindDefault"));
makeAdjustment(stringIDToTypeID("adjustmentLayer"), stringIDToTypeID("curves"), curves);
var set = new ActionDescriptor();
var target = new ActionReference();
target.putEnumerated(stringIDToTypeID("adjustmentLayer"), charIDToTypeID("Ordn"),
                     charIDToTypeID("Trgt"));
set.putReference(charIDToTypeID("null"), target);
var auto = new ActionDescriptor();
auto.putEnumerated(stringIDToTypeID("presetKind"), stringIDToTypeID("presetKindType"),
                   stringIDToTypeID("presetKindCustom"));
var composite = new ActionDescriptor();
var channel = new ActionReference();
channel.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Chnl"), charIDToTypeID("Cmps"));
composite.putReference(charIDToTypeID("Chnl"), channel);
composite.putBoolean(charIDToTypeID("AuCo"), true);
composite.putDouble(charIDToTypeID("BlcC"), 0.01);
composite.putDouble(charIDToTypeID("WhtC"), 0.01);
var adjustments = new ActionList();
adjustments.putObject(charIDToTypeID("CrvA"), composite);
auto.putList(charIDToTypeID("Adjs"), adjustments);
set.putObject(charIDToTypeID("T   "), charIDToTypeID("Crvs"), auto);
executeAction(charIDToTypeID("setd"), set, DialogModes.NO);
doc.activeLayer.name = "MONOCHROMATIC CONTRAST";
doc.activeLayer.opacity = 95;
doc.activeLayer.visible = false;
setLabel("Rd  ");
)JSX";

constexpr std::string_view HIDE_COLOR =
    R"JSX(app.activeDocument.artLayers.getByName("COLOR").visible = false;
)JSX";

constexpr std::string_view FILL_MASK = R"JSX(var doc = app.activeDocument;
var contrast = doc.artLayers.getByName("MONOCHROMATIC CONTRAST");
doc.activeLayer = contrast;
contrast.visible = true;
selectChannel("Msk ");
var fill = new ActionDescriptor();
fill.putEnumerated(charIDToTypeID("Usng"), charIDToTypeID("FlCn"), charIDToTypeID("Wht "));
executeAction(charIDToTypeID("Fl  "), fill, DialogModes.NO);
contrast.visible = false;
)JSX";

constexpr std::string_view CREATE_DCS = R"JSX(var doc = app.activeDocument;
createCurvesLayer();
applyCurves([createChannelAdj(stringIDToTypeID("composite"),
    [[0,0],[17,3],[34,7],[51,11],[68,16],[85,23],[102,31],[119,41],[136,53],[153,67],
     [170,85],[187,107],[204,134],[221,167],[238,206],[255,255]])]);
doc.activeLayer.name = "LOG DENSITY %";
doc.activeLayer.opacity = __AUTO_DEN__;
doc.activeLayer.visible = false;
setLabel("Bl  ");
createCurvesLayer();
applyCurves([createChannelAdj(stringIDToTypeID("composite"),
    [[0,0],[63,38],[127,127],[191,216],[255,255]])]);
doc.activeLayer.name = "CONTRAST %";
doc.activeLayer.opacity = __AUTO_CON__;
doc.activeLayer.visible = false;
setLabel("Bl  ");
makeAdjustment(stringIDToTypeID("adjustmentLayer"), stringIDToTypeID("hueSaturation"),
               new ActionDescriptor());
doc.activeLayer.name = "SATURATION";
doc.activeLayer.visible = false;
setBlendMode(charIDToTypeID("Clr "));
setLabel("Grn ");
)JSX";

constexpr std::string_view AUTO_SATURATION = R"JSX(var doc = app.activeDocument;
doc.activeLayer = doc.artLayers.getByName("SATURATION");
var set = new ActionDescriptor();
var target = new ActionReference();
target.putEnumerated(charIDToTypeID("AdjL"), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
set.putReference(charIDToTypeID("null"), target);
var hueSat = new ActionDescriptor();
hueSat.putEnumerated(stringIDToTypeID("presetKind"), stringIDToTypeID("presetKindType"),
                     stringIDToTypeID("presetKindCustom"));
hueSat.putBoolean(charIDToTypeID("Clrz"), false);
var master = new ActionDescriptor();
master.putInteger(charIDToTypeID("H   "), 0);
master.putInteger(charIDToTypeID("Strt"), __AUTO_SAT__);
master.putInteger(charIDToTypeID("Lght"), 0);
var ranges = new ActionList();
ranges.putObject(charIDToTypeID("Hst2"), master);
hueSat.putList(charIDToTypeID("Adjs"), ranges);
set.putObject(charIDToTypeID("T   "), charIDToTypeID("HStr"), hueSat);
executeAction(charIDToTypeID("setd"), set, DialogModes.NO);
)JSX";

constexpr std::string_view CREATE_PRIMARIES = R"JSX(var doc = app.activeDocument;
function mixerRow(parts) {
    var row = new ActionDescriptor();
    for (var i = 0; i < parts.length; i++) {
        row.putUnitDouble(charIDToTypeID(parts[i][0]), charIDToTypeID("#Prc"), parts[i][1]);
    }
    return row;
}
var mixer = new ActionDescriptor();
mixer.putEnumerated(stringIDToTypeID("presetKind"), stringIDToTypeID("presetKindType"),
                    stringIDToTypeID("presetKindDefault"));
mixer.putObject(charIDToTypeID("Rd  "), charIDToTypeID("ChMx"), mixerRow([["Rd  ", 100]]));
mixer.putObject(charIDToTypeID("Grn "), charIDToTypeID("ChMx"), mixerRow([["Grn ", 100]]));
mixer.putObject(charIDToTypeID("Bl  "), charIDToTypeID("ChMx"), mixerRow([["Bl  ", 100]]));
makeAdjustment(charIDToTypeID("AdjL"), charIDToTypeID("ChnM"), mixer);
var set = new ActionDescriptor();
var target = new ActionReference();
target.putEnumerated(charIDToTypeID("AdjL"), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
set.putReference(charIDToTypeID("null"), target);
var rows = new ActionDescriptor();
rows.putEnumerated(stringIDToTypeID("presetKind"), stringIDToTypeID("presetKindType"),
                   stringIDToTypeID("presetKindCustom"));
rows.putObject(charIDToTypeID("Rd  "), charIDToTypeID("ChMx"),
               mixerRow([["Rd  ", 103], ["Grn ", -2], ["Bl  ", -1]]));
rows.putObject(charIDToTypeID("Grn "), charIDToTypeID("ChMx"),
               mixerRow([["Rd  ", -19], ["Grn ", 126], ["Bl  ", -7]]));
rows.putObject(charIDToTypeID("Bl  "), charIDToTypeID("ChMx"),
               mixerRow([["Rd  ", -7], ["Grn ", -9], ["Bl  ", 116]]));
set.putObject(charIDToTypeID("T   "), charIDToTypeID("ChnM"), rows);
executeAction(charIDToTypeID("setd"), set, DialogModes.NO);
var primaries = doc.activeLayer;
primaries.name = "PRIMARIES";
primaries.visible = false;
var saturation = doc.artLayers.getByName("SATURATION");
primaries.move(saturation, ElementPlacement.PLACEAFTER);
doc.activeLayer = saturation;
)JSX";

constexpr std::string_view CREATE_CLIP_CTRL = R"JSX(var doc = app.activeDocument;
doc.selection.load(doc.channels.getByName("Image Zone"));
makeAdjustment(charIDToTypeID("AdjL"), charIDToTypeID("Lvls"), new ActionDescriptor());
doc.activeLayer.name = "CLIP CONTROL";
doc.activeLayer.visible = false;
setLabel("Rd  ");
)JSX";

constexpr std::string_view REMOVE_CHANNEL = R"JSX(var doc = app.activeDocument;
doc.selection.deselect();
doc.channels.getByName("Image Zone").remove();
)JSX";

constexpr std::string_view SHOW_LAYERS = R"JSX(var doc = app.activeDocument;
var names = __NAMES__;
for (var i = 0; i < names.length; i++) {
    try {
        doc.artLayers.getByName(names[i]).visible = true;
    } catch (e) {
    }
}
)JSX";

constexpr std::string_view FINAL_CLEANUP = R"JSX(selectChannel("RGB ");
var doc = app.activeDocument;
doc.activeLayer = doc.backgroundLayer;
app.purge(PurgeTarget.ALLCACHES);
)JSX";

constexpr std::string_view RESTORE_RES =
    R"JSX(app.activeDocument.resizeImage(undefined, undefined, __RESOLUTION__, ResampleMethod.NONE);
)JSX";

constexpr std::string_view FINAL_FIT = R"JSX(app.runMenuItem(stringIDToTypeID("fitOnScreen"));)JSX";

constexpr std::string_view FINAL_WB = R"JSX(try {
    var doc = app.activeDocument;
    doc.activeLayer = doc.artLayers.getByName("WHITE BALANCE");
} catch (e) {
}
)JSX";

constexpr std::string_view FINAL_REFRESH = R"JSX(app.refresh();)JSX";

template <class... Parts>
std::string join(const Parts&... parts) {
  std::string out;
  (out.append(parts), ...);
  return out;
}

}  // namespace

std::vector<std::string> layers_to_show() {
  return {"CLIP CONTROL",  "SATURATION", "LOG DENSITY %", "MONOCHROMATIC CONTRAST",
          "WHITE BALANCE", "COLOR",      "CONTRAST %"};
}

std::array<tone::CurvePoints, 3> white_balance_points() {
  const tone::CurvePoints pts{{0, 0}, {127, 127}, {255, 255}};
  return {pts, pts, pts};
}

std::string point_list_text(const tone::CurvePoints& pts) {
  std::string out = "[";
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (i) out += ", ";
    out += "[" + js_number(pts[i].x) + ", " + js_number(pts[i].y) + "]";
  }
  return out + "]";
}

Script create_wb_rg(const std::array<tone::CurvePoints, 3>& wb_pts) {
  return {"create_WB_RG",
          join(CURVES_LAYER_PRELUDE, SET_LABEL, SET_BLEND_MODE,
               fill_template(CREATE_WB_RG, {{"__WB_R__", point_list_text(wb_pts[0])},
                                            {"__WB_G__", point_list_text(wb_pts[1])},
                                            {"__WB_B__", point_list_text(wb_pts[2])}}))};
}

Script prep_contrast() { return {"prep_contrast", std::string(PREP_CONTRAST)}; }

Script create_contrast() {
  return {"create_contrast", join(SET_LABEL, MAKE_ADJUSTMENT, CREATE_CONTRAST)};
}

Script hide_color() { return {"hide_color", std::string(HIDE_COLOR)}; }

Script fill_mask() { return {"fill_mask", join(SELECT_CHANNEL, FILL_MASK)}; }

Script create_dcs(int auto_den, int auto_con) {
  return {"create_DCS", join(CURVES_LAYER_PRELUDE, SET_LABEL, SET_BLEND_MODE, MAKE_ADJUSTMENT,
                             fill_template(CREATE_DCS, {{"__AUTO_DEN__", js_number(auto_den)},
                                                        {"__AUTO_CON__", js_number(auto_con)}}))};
}

Script auto_saturation(int auto_sat) {
  return {"auto_saturation",
          fill_template(AUTO_SATURATION, {{"__AUTO_SAT__", js_number(auto_sat)}})};
}

Script create_primaries() { return {"create_primaries", join(MAKE_ADJUSTMENT, CREATE_PRIMARIES)}; }

Script create_clip_ctrl() {
  return {"create_clip_ctrl", join(SET_LABEL, MAKE_ADJUSTMENT, CREATE_CLIP_CTRL)};
}

Script remove_channel() { return {"remove_channel", std::string(REMOVE_CHANNEL)}; }

Script show_layers(const std::vector<std::string>& names) {
  std::string list = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) list += ", ";
    list += photoshop::js_string(names[i]);
  }
  list += "]";
  return {"show_layers", fill_template(SHOW_LAYERS, {{"__NAMES__", list}})};
}

Script final_cleanup() { return {"final_cleanup", join(SELECT_CHANNEL, FINAL_CLEANUP)}; }

std::string resolution_text(double resolution) {
  std::string text = js_number(resolution);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

Script restore_res(double original_resolution) {
  return {"restore_res",
          fill_template(RESTORE_RES, {{"__RESOLUTION__", resolution_text(original_resolution)}})};
}

Script final_toggle_palettes() { return {"final_toggle_palettes", photoshop::TOGGLE_PALETTES_JSX}; }

Script final_fit() { return {"final_fit", std::string(FINAL_FIT)}; }

Script final_wb() { return {"final_wb", std::string(FINAL_WB)}; }

Script final_refresh() { return {"final_refresh", std::string(FINAL_REFRESH)}; }

}  // namespace vireola::conversion::stages::layer_stack_scripts
