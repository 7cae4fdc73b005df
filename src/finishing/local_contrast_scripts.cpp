#include "finishing/local_contrast_scripts.h"

#include "conversion/curve_scripts.h"
#include "photoshop/script.h"

namespace vireola::finishing {

using photoshop::js_number;
using photoshop::js_string;

namespace {

std::string names_array() {
  std::string out = "[";
  for (const char* name : lc_mask_names) {
    if (out.size() > 1) out += ",";
    out += js_string(name);
  }
  return out + "]";
}

std::string guarded_visible(const std::string& name_literal, bool visible) {
  return "try{app.activeDocument.artLayers.getByName(" + name_literal +
         ").visible=" + (visible ? "true" : "false") + ";}catch(e){}";
}

}  // namespace

std::string lc_check_color_jsx() {
  return "(function(){try{app.activeDocument.artLayers.getByName(" + js_string("COLOR") +
         ");return \"OK\";}catch(e){return \"NOT_FOUND\";}})();";
}

std::string lc_read_color_vis_jsx() {
  return "(function(){try{return app.activeDocument.artLayers.getByName(" + js_string("COLOR") +
         ").visible?\"1\":\"0\";}catch(e){return \"1\";}})();";
}

std::string lc_read_vis_jsx() {
  return "(function(){var n=" + names_array() +
         ";var r=[];for(var i=0;i<n.length;i++){try{r.push(app.activeDocument.artLayers."
         "getByName(n[i]).visible?\"1\":\"0\");}catch(e){r.push(\"x\");}}return r.join(\",\");})"
         "();";
}

std::string lc_hide_above_jsx() {
  return "var n=" + names_array() +
         ";for(var i=0;i<n.length;i++){try{app.activeDocument.artLayers.getByName(n[i]).visible="
         "false;}catch(e){}}" +
         guarded_visible(js_string("COLOR"), true);
}

std::string lc_load_zone_jsx(const ZoneBounds& z) {
  auto pt = [](long long x, long long y) { return "[" + js_number(x) + "," + js_number(y) + "]"; };
  const long long x0 = z.x, y0 = z.y, x1 = x0 + z.width, y1 = y0 + z.height;
  return "app.activeDocument.selection.select([" + pt(x0, y0) + "," + pt(x1, y0) + "," +
         pt(x1, y1) + "," + pt(x0, y1) + "]);";
}

std::string lc_export_jsx(const std::filesystem::path& file) {
  return R"JSX(var doc = app.activeDocument;
var state = doc.activeHistoryState;
var b = doc.selection.bounds;
var left = b[0].as("px"), top = b[1].as("px"), right = b[2].as("px"), bottom = b[3].as("px");
try {
  doc.flatten();
  doc.crop([UnitValue(left, "px"), UnitValue(top, "px"), UnitValue(right, "px"),
            UnitValue(bottom, "px")]);
  var opts = new TiffSaveOptions();
  opts.imageCompression = TIFFEncoding.NONE;
  opts.embedColorProfile = false;
  doc.saveAs(new File()JSX" +
         photoshop::js_path(file) + R"JSX(), opts, true, Extension.LOWERCASE);
} finally {
  doc.activeHistoryState = state;
}
)JSX";
}

std::string lc_deselect_jsx() { return "app.activeDocument.selection.deselect();"; }

std::string lc_points_text(const tone::CurvePoints& points) {
  return "[" + conversion::fmt_pts(points) + "]";
}

std::string create_local_contrast_jsx(const tone::CurvePoints& points) {
  const std::string name = js_string(LOCAL_CONTRAST_LAYER);
  return std::string(conversion::CURVES_LAYER_PRELUDE) +
         "var doc = app.activeDocument;\n"
         "try { doc.artLayers.getByName(" +
         name +
         ").remove(); } catch (e) {}\n"
         "createCurvesLayer();\n"
         "applyCurves([createChannelAdj(stringIDToTypeID(\"composite\"), " +
         lc_points_text(points) + ")]);\n" + R"JSX(var layer = doc.activeLayer;
layer.name = )JSX" +
         name + R"JSX(;
layer.opacity = 20;
layer.visible = false;
function setLayer(key, type, value) {
  var ref = new ActionReference();
  ref.putEnumerated(charIDToTypeID("Lyr "), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
  var to = new ActionDescriptor();
  to.putEnumerated(charIDToTypeID(key), charIDToTypeID(type), charIDToTypeID(value));
  var desc = new ActionDescriptor();
  desc.putReference(charIDToTypeID("null"), ref);
  desc.putObject(charIDToTypeID("T   "), charIDToTypeID("Lyr "), to);
  executeAction(charIDToTypeID("setd"), desc, DialogModes.NO);
}
setLayer("Clr ", "Clr ", "Bl  ");
setLayer("Md  ", "BlnM", "Lmns");
try {
  layer.move(doc.artLayers.getByName()JSX" +
         js_string("COLOR") + R"JSX(), ElementPlacement.PLACEBEFORE);
} catch (e) {}
)JSX";
}

std::string lc_activate_jsx() {
  return "try{var l=app.activeDocument.artLayers.getByName(" + js_string(LOCAL_CONTRAST_LAYER) +
         ");app.activeDocument.activeLayer=l;l.visible=true;}catch(e){}";
}

std::string lc_restore_vis_jsx(const std::string& name, bool visible) {
  return guarded_visible(js_string(name), visible);
}

std::string lc_restore_color_jsx(bool visible) {
  return guarded_visible(js_string("COLOR"), visible) + "app.activeDocument.selection.deselect();";
}

}  // namespace vireola::finishing
