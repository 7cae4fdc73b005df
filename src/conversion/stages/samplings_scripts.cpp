#include "conversion/stages/samplings_scripts.h"

#include "photoshop/documents.h"
#include "photoshop/script.h"

namespace vireola::conversion::stages::samplings_scripts {

using photoshop::js_number;

namespace {

constexpr std::string_view DOC_INFO = R"JSX(var doc = app.activeDocument;
doc.width.as("px") + "," + doc.height.as("px") + "," + doc.bitsPerChannel;
)JSX";

constexpr std::string_view FIT_ON_SCREEN = R"JSX(app.runMenuItem(stringIDToTypeID("fitOnScreen"));
)JSX";

constexpr std::string_view CHECK_SELECTION = R"JSX(var result;
try {
    app.activeDocument.selection.bounds;
    result = "OK";
} catch (e) {
    result = "NO_SELECTION";
}
result;
)JSX";

constexpr std::string_view SELECTION_BOUNDS = R"JSX(var b = app.activeDocument.selection.bounds;
b[0].as("px") + "," + b[1].as("px") + "," + b[2].as("px") + "," + b[3].as("px");
)JSX";

constexpr std::string_view CONVERT_16BIT = R"JSX(var doc = app.activeDocument;
if (doc.bitsPerChannel == BitsPerChannelType.EIGHT) {
    doc.bitsPerChannel = BitsPerChannelType.SIXTEEN;
}
)JSX";

constexpr std::string_view READ_MASK = R"JSX((function () {
    var c = charIDToTypeID, s = stringIDToTypeID;
    var channel = new ActionReference();
    channel.putEnumerated(c("Chnl"), c("Chnl"), c("Cmps"));
    var auto = new ActionDescriptor();
    auto.putReference(c("Chnl"), channel);
    auto.putBoolean(c("Auto"), true);
    auto.putDouble(c("BlcC"), 0);
    auto.putDouble(c("WhtC"), 0);
    var adjustments = new ActionList();
    adjustments.putObject(c("CrvA"), auto);
    var curves = new ActionDescriptor();
    curves.putList(c("Adjs"), adjustments);
    var layer = new ActionDescriptor();
    layer.putObject(c("Type"), c("Crvs"), curves);
    var make = new ActionDescriptor();
    var newLayer = new ActionReference();
    newLayer.putClass(c("AdjL"));
    make.putReference(c("null"), newLayer);
    make.putObject(c("Usng"), c("AdjL"), layer);
    executeAction(c("Mk  "), make, DialogModes.NO);

    var target = new ActionReference();
    target.putEnumerated(c("Lyr "), c("Ordn"), c("Trgt"));
    var read = executeActionGet(target);
    var entries = read.getList(s("adjustment")).getObjectValue(0).getList(s("adjustment"));
    var rgb = [0, 0, 0];
    for (var i = 0; i < 3 && i < entries.count; i++) {
        var points = entries.getObjectValue(i).getList(s("curve"));
        rgb[i] = Math.round(points.getObjectValue(points.count - 1).getDouble(c("Hrzn")));
    }

    var remove = new ActionDescriptor();
    remove.putReference(c("null"), target);
    executeAction(c("Dlt "), remove, DialogModes.NO);
    return rgb.join(",");
})();
)JSX";

constexpr std::string_view DESELECT = R"JSX(app.activeDocument.selection.deselect();
)JSX";

constexpr std::string_view SET_MARQUEE_TOOL = R"JSX(app.currentTool = "marqueeRectTool";
)JSX";

constexpr std::string_view CLEAR_SAMPLERS = R"JSX(var doc = app.activeDocument;
while (doc.colorSamplers.length > 0) {
    doc.colorSamplers[0].remove();
}
)JSX";

constexpr std::string_view CURRENT_TOOL = R"JSX(app.currentTool;
)JSX";

constexpr std::string_view SET_SAMPLER_TOOL = R"JSX(app.currentTool = "colorSamplerTool";
)JSX";

constexpr std::string_view COUNT_SAMPLERS = R"JSX(var doc = app.activeDocument;
app.currentTool + "|" + doc.name + "|" + doc.colorSamplers.length;
)JSX";

constexpr std::string_view READ_SAMPLERS = R"JSX(var samplers = app.activeDocument.colorSamplers;
var points = [];
for (var i = 0; i < samplers.length; i++) {
    var p = samplers[i].position;
    points.push(Math.round(p[0].as("px")) + "," + Math.round(p[1].as("px")));
}
points.join(";");
)JSX";

}  // namespace

Script get_doc_info_pre() { return {"get_doc_info_pre", std::string(DOC_INFO)}; }
Script get_doc_info() { return {"get_doc_info", std::string(DOC_INFO)}; }
Script fit_on_screen_mask() { return {"fit_on_screen_mask", std::string(FIT_ON_SCREEN)}; }
Script fit_on_screen() { return {"fit_on_screen", std::string(FIT_ON_SCREEN)}; }
Script check_sel() { return {"check_sel", std::string(CHECK_SELECTION)}; }
Script hide_palettes() { return {"hide_palettes", photoshop::TOGGLE_PALETTES_JSX}; }
Script show_palettes_zone() { return {"show_palettes_zone", photoshop::TOGGLE_PALETTES_JSX}; }
Script hide_palettes_zone() { return {"hide_palettes_zone", photoshop::TOGGLE_PALETTES_JSX}; }
Script get_bounds() { return {"get_bounds", std::string(SELECTION_BOUNDS)}; }
Script convert_16bit() { return {"convert_16bit", std::string(CONVERT_16BIT)}; }
Script read_mask() { return {"read_mask", std::string(READ_MASK)}; }
Script read_mask_no_border() { return {"read_mask_no_border", std::string(READ_MASK)}; }
Script deselect_mask() { return {"deselect_mask", std::string(DESELECT)}; }
Script deselect_zone_mask() { return {"deselect_zone_mask", std::string(DESELECT)}; }
Script set_marquee_tool() { return {"set_marquee_tool", std::string(SET_MARQUEE_TOOL)}; }
Script clear_samplers() { return {"clear_samplers", std::string(CLEAR_SAMPLERS)}; }
Script clear_samplers_done() { return {"clear_samplers_done", std::string(CLEAR_SAMPLERS)}; }
Script get_current_tool() { return {"get_current_tool", std::string(CURRENT_TOOL)}; }
Script set_sampler_tool() { return {"set_sampler_tool", std::string(SET_SAMPLER_TOOL)}; }
Script count_samplers() { return {"count_samplers", std::string(COUNT_SAMPLERS)}; }
Script read_samplers() { return {"read_samplers", std::string(READ_SAMPLERS)}; }

Script select_zone_for_mask(const Zone& zone) {
  const std::string l = js_number(zone.x), t = js_number(zone.y), r = js_number(zone.x2),
                    b = js_number(zone.y2);
  return {"select_zone_for_mask", "app.activeDocument.selection.select([[" + l + "," + t + "],[" +
                                      r + "," + t + "],[" + r + "," + b + "],[" + l + "," + b +
                                      "]]);\n"};
}

}  // namespace vireola::conversion::stages::samplings_scripts
