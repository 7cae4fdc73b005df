#include "conversion/curve_scripts.h"

#include "photoshop/script.h"

namespace vireola::conversion {

std::string fmt_pts(const tone::CurvePoints& pts) {
  std::string out;
  for (const auto& p : pts) {
    if (!out.empty()) out += ',';
    out += '[' + std::to_string(p.x) + ',' + std::to_string(p.y) + ']';
  }
  return out;
}

const std::string_view JSX_READ_CURVE = R"JSX((function () {
    var doc = app.activeDocument;
    doc.activeLayer = doc.artLayers.getByName({name});
    var ref = new ActionReference();
    ref.putEnumerated(charIDToTypeID("Lyr "), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
    var layer = executeActionGet(ref);
    var curves = layer.getList(stringIDToTypeID("adjustment")).getObjectValue(0);
    var channels = curves.getList(stringIDToTypeID("adjustment"));
    var out = "";
    for (var i = 0; i < channels.count; i++) {
        var channel = channels.getObjectValue(i);
        var id = channel.getReference(charIDToTypeID("Chnl")).getEnumeratedValue();
        var points = channel.getList(stringIDToTypeID("curve"));
        out += typeIDToStringID(id) + "#" + points.count + ":";
        for (var j = 0; j < points.count; j++) {
            var point = points.getObjectValue(j);
            out += Math.round(point.getDouble(charIDToTypeID("Hrzn"))) + "," +
                   Math.round(point.getDouble(charIDToTypeID("Vrtc"))) + ";";
        }
        out += "|";
    }
    return out;
})();
)JSX";

std::string read_curve_script(std::string_view layer_name) {
  static constexpr std::string_view placeholder = "{name}";
  std::string script(JSX_READ_CURVE);
  script.replace(script.find(placeholder), placeholder.size(), photoshop::js_string(layer_name));
  return script;
}

const std::string_view CURVES_LAYER_PRELUDE = R"JSX(function createCurvesLayer() {
    var desc = new ActionDescriptor();
    var ref = new ActionReference();
    ref.putClass(charIDToTypeID("AdjL"));
    desc.putReference(charIDToTypeID("null"), ref);
    var curves = new ActionDescriptor();
    curves.putEnumerated(stringIDToTypeID("presetKind"), stringIDToTypeID("presetKindType"),
                         stringIDToTypeID("presetKindDefault"));
    var layer = new ActionDescriptor();
    layer.putObject(charIDToTypeID("Type"), stringIDToTypeID("curves"), curves);
    desc.putObject(charIDToTypeID("Usng"), stringIDToTypeID("adjustmentLayer"), layer);
    executeAction(charIDToTypeID("Mk  "), desc, DialogModes.NO);
}
function addPt(l, x, y) {
    var point = new ActionDescriptor();
    point.putDouble(charIDToTypeID("Hrzn"), x);
    point.putDouble(charIDToTypeID("Vrtc"), y);
    l.putObject(charIDToTypeID("Pnt "), point);
}
function createChannelAdj(chID, pts) {
    var adj = new ActionDescriptor();
    var ref = new ActionReference();
    ref.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Chnl"), chID);
    adj.putReference(charIDToTypeID("Chnl"), ref);
    var list = new ActionList();
    for (var i = 0; i < pts.length; i++) addPt(list, pts[i][0], pts[i][1]);
    adj.putList(charIDToTypeID("Crv "), list);
    return adj;
}
function applyCurves(adjs) {
    var desc = new ActionDescriptor();
    var ref = new ActionReference();
    ref.putEnumerated(stringIDToTypeID("adjustmentLayer"), charIDToTypeID("Ordn"),
                      charIDToTypeID("Trgt"));
    desc.putReference(charIDToTypeID("null"), ref);
    var curves = new ActionDescriptor();
    curves.putEnumerated(stringIDToTypeID("presetKind"), stringIDToTypeID("presetKindType"),
                         stringIDToTypeID("presetKindCustom"));
    var list = new ActionList();
    for (var i = 0; i < adjs.length; i++) list.putObject(stringIDToTypeID("curvesAdjustment"), adjs[i]);
    curves.putList(stringIDToTypeID("adjustment"), list);
    desc.putObject(charIDToTypeID("T   "), stringIDToTypeID("curves"), curves);
    executeAction(charIDToTypeID("setd"), desc, DialogModes.NO);
}
)JSX";

}  // namespace vireola::conversion
