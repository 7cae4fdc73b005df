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

std::string lc_points_text(const tone::CurvePoints& points) {
  return "[" + conversion::fmt_pts(points) + "]";
}

namespace local_contrast_scripts {

Script lc_check_color() {
  return {"lc_check_color", "(function(){try{app.activeDocument.artLayers.getByName(" +
                                js_string("COLOR") +
                                ");return \"OK\";}catch(e){return \"NOT_FOUND\";}})();"};
}

Script lc_read_color_vis() {
  return {"lc_read_color_vis", "(function(){try{return app.activeDocument.artLayers.getByName(" +
                                   js_string("COLOR") +
                                   ").visible?\"1\":\"0\";}catch(e){return \"1\";}})();"};
}

Script lc_read_vis() {
  return {
      "lc_read_vis",
      "(function(){var n=" + names_array() +
          ";var r=[];for(var i=0;i<n.length;i++){try{r.push(app.activeDocument.artLayers."
          "getByName(n[i]).visible?\"1\":\"0\");}catch(e){r.push(\"x\");}}return r.join(\",\");})"
          "();"};
}

Script lc_hide_above() {
  return {
      "lc_hide_above",
      "var n=" + names_array() +
          ";for(var i=0;i<n.length;i++){try{app.activeDocument.artLayers.getByName(n[i]).visible="
          "false;}catch(e){}}" +
          guarded_visible(js_string("COLOR"), true)};
}

Script lc_load_zone(const ZoneBounds& z) {
  auto pt = [](long long x, long long y) { return "[" + js_number(x) + "," + js_number(y) + "]"; };
  const long long x0 = z.x, y0 = z.y, x1 = x0 + z.width, y1 = y0 + z.height;
  return {"lc_load_zone", "app.activeDocument.selection.select([" + pt(x0, y0) + "," + pt(x1, y0) +
                              "," + pt(x1, y1) + "," + pt(x0, y1) + "]);"};
}

Script lc_export(const std::filesystem::path& file) {
  return {"lc_export", R"JSX(var doc = app.activeDocument;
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
)JSX"};
}

Script lc_deselect() { return {"lc_deselect", "app.activeDocument.selection.deselect();"}; }

Script create_local_contrast(const tone::CurvePoints& points) {
  const std::string name = js_string(LOCAL_CONTRAST_LAYER);
  return {"create_local_contrast",
          std::string(conversion::CURVES_LAYER_PRELUDE) +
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
)JSX"};
}

Script lc_activate() {
  const std::string name = js_string(LOCAL_CONTRAST_LAYER);
  return {"lc_activate", "try{var d=app.activeDocument;var l=d.activeLayer;if(l.name!==" + name +
                             ")l=d.artLayers.getByName(" + name +
                             ");d.activeLayer=l;l.visible=true;}catch(e){}"};
}

Script lc_restore_vis(const std::string& name, bool visible) {
  return {"lc_restore_vis", guarded_visible(js_string(name), visible)};
}

Script lc_restore_color(bool visible) {
  return {"lc_restore_color", guarded_visible(js_string("COLOR"), visible) +
                                  "app.activeDocument.selection.deselect();"};
}

}  // namespace local_contrast_scripts
}  // namespace vireola::finishing
