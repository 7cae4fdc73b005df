#include "conversion/stages/samplings_scripts.h"

#include "photoshop/script.h"

namespace vireola::conversion::samplings_scripts {

using photoshop::js_number;
using photoshop::js_string;

const std::string_view DOC_INFO = R"JSX(var doc = app.activeDocument;
doc.width.as("px") + "," + doc.height.as("px") + "," + doc.bitsPerChannel;
)JSX";

const std::string_view FIT_ON_SCREEN = R"JSX(app.runMenuItem(stringIDToTypeID("fitOnScreen"));
)JSX";

const std::string_view CHECK_SELECTION = R"JSX(var result;
try {
    app.activeDocument.selection.bounds;
    result = "OK";
} catch (e) {
    result = "NO_SELECTION";
}
result;
)JSX";

const std::string_view SELECTION_BOUNDS = R"JSX(var b = app.activeDocument.selection.bounds;
b[0].as("px") + "," + b[1].as("px") + "," + b[2].as("px") + "," + b[3].as("px");
)JSX";

const std::string_view CONVERT_16BIT = R"JSX(var doc = app.activeDocument;
if (doc.bitsPerChannel == BitsPerChannelType.EIGHT) {
    doc.bitsPerChannel = BitsPerChannelType.SIXTEEN;
}
)JSX";

const std::string_view READ_MASK = R"JSX((function () {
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

const std::string_view DESELECT = R"JSX(app.activeDocument.selection.deselect();
)JSX";

const std::string_view SET_MARQUEE_TOOL = R"JSX(app.currentTool = "marqueeRectTool";
)JSX";

const std::string_view CLEAR_SAMPLERS = R"JSX(var doc = app.activeDocument;
while (doc.colorSamplers.length > 0) {
    doc.colorSamplers[0].remove();
}
)JSX";

const std::string_view CURRENT_TOOL = R"JSX(app.currentTool;
)JSX";

const std::string_view SET_SAMPLER_TOOL = R"JSX(app.currentTool = "colorSamplerTool";
)JSX";

const std::string_view COUNT_SAMPLERS = R"JSX(var doc = app.activeDocument;
app.currentTool + "|" + doc.name + "|" + doc.colorSamplers.length;
)JSX";

const std::string_view READ_SAMPLERS = R"JSX(var samplers = app.activeDocument.colorSamplers;
var points = [];
for (var i = 0; i < samplers.length; i++) {
    var p = samplers[i].position;
    points.push(Math.round(p[0].as("px")) + "," + Math.round(p[1].as("px")));
}
points.join(";");
)JSX";

std::string restore_tool(std::string_view prev_tool) {
  return "app.currentTool = " + js_string(prev_tool) + ";\n";
}

std::string select_zone(std::int64_t x, std::int64_t y, std::int64_t x2, std::int64_t y2) {
  const std::string l = js_number(x), t = js_number(y), r = js_number(x2), b = js_number(y2);
  return "app.activeDocument.selection.select([[" + l + "," + t + "],[" + r + "," + t + "],[" + r +
         "," + b + "],[" + l + "," + b + "]]);\n";
}

}  // namespace vireola::conversion::samplings_scripts
