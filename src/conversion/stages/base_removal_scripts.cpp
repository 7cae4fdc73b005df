#include "conversion/stages/base_removal_scripts.h"

#include "conversion/curve_scripts.h"
#include "photoshop/script.h"

namespace vireola::conversion::stages::base_removal_scripts {

using photoshop::js_number;
using photoshop::js_path;

namespace {

// The Curves layer made by createCurvesLayer(), set to Photoshop's automatic curve of `kind`
// ("auto" or "autoBlackWhite") on the composite without clipping, and named `name`.
std::string automatic_curves(std::string_view kind, std::string_view name) {
  std::string s(CURVES_LAYER_PRELUDE);
  s += R"JSX(createCurvesLayer();
(function () {
    var c = charIDToTypeID, s = stringIDToTypeID;
    var target = new ActionReference();
    target.putEnumerated(s("adjustmentLayer"), c("Ordn"), c("Trgt"));
    var channel = new ActionReference();
    channel.putEnumerated(c("Chnl"), c("Chnl"), s("composite"));
    var adjustment = new ActionDescriptor();
    adjustment.putReference(c("Chnl"), channel);
    adjustment.putBoolean(s()JSX";
  s += photoshop::js_string(kind);
  s += R"JSX(), true);
    adjustment.putDouble(s("blackClip"), 0);
    adjustment.putDouble(s("whiteClip"), 0);
    var list = new ActionList();
    list.putObject(s("curvesAdjustment"), adjustment);
    var curves = new ActionDescriptor();
    curves.putEnumerated(s("presetKind"), s("presetKindType"), s("presetKindCustom"));
    curves.putList(s("adjustment"), list);
    var set = new ActionDescriptor();
    set.putReference(c("null"), target);
    set.putObject(c("T   "), s("curves"), curves);
    executeAction(c("setd"), set, DialogModes.NO);
})();
app.activeDocument.activeLayer.name = )JSX";
  s += photoshop::js_string(name);
  s += ";\n";
  return s;
}

std::string channel_adjustment(std::string_view channel_id, const tone::CurvePoints& points) {
  return "createChannelAdj(" + std::string(channel_id) + ", [" + fmt_pts(points) + "])";
}

constexpr std::string_view GET_RESOLUTION = R"JSX(app.activeDocument.resolution;
)JSX";

constexpr std::string_view SET_300DPI =
    R"JSX(app.activeDocument.resizeImage(undefined, undefined, 300, ResampleMethod.NONE);
)JSX";

std::string t0_text(const std::array<int, 3>& mask_rgb) {
  return R"JSX(var doc = app.activeDocument;
var layer = doc.artLayers.add();
layer.name = "T0";
var color = new SolidColor();
color.rgb.red = )JSX" +
         js_number(mask_rgb[0]) + ";\ncolor.rgb.green = " + js_number(mask_rgb[1]) +
         ";\ncolor.rgb.blue = " + js_number(mask_rgb[2]) + R"JSX(;
doc.selection.selectAll();
doc.selection.fill(color);
doc.selection.deselect();
)JSX";
}

constexpr std::string_view CREATE_INVERT = R"JSX(var make = new ActionDescriptor();
var newLayer = new ActionReference();
newLayer.putClass(stringIDToTypeID("adjustmentLayer"));
make.putReference(charIDToTypeID("null"), newLayer);
var layer = new ActionDescriptor();
layer.putObject(charIDToTypeID("Type"), stringIDToTypeID("invert"), new ActionDescriptor());
make.putObject(charIDToTypeID("Usng"), stringIDToTypeID("adjustmentLayer"), layer);
executeAction(charIDToTypeID("Mk  "), make, DialogModes.NO);
app.activeDocument.activeLayer.name = "Negative";
)JSX";

constexpr std::string_view FLATTEN = R"JSX(app.activeDocument.flatten();
)JSX";

std::string zone_selection_text(const ZoneBounds& zone) {
  const std::int64_t x = zone.x, y = zone.y, w = zone.width, h = zone.height;
  const std::string l = js_number(x), t = js_number(y), r = js_number(x + w), b = js_number(y + h);
  return "app.activeDocument.selection.select([[" + l + "," + t + "],[" + r + "," + t + "],[" + r +
         "," + b + "],[" + l + "," + b + "]]);\n";
}

constexpr std::string_view SAVE_SELECTION = R"JSX(var doc = app.activeDocument;
var zone = doc.channels.add();
zone.name = "Image Zone";
doc.selection.store(zone);
)JSX";

constexpr std::string_view RESTORE_SELECTION = R"JSX(var doc = app.activeDocument;
doc.selection.load(doc.channels.getByName("Image Zone"));
)JSX";

std::string export_text(int quality_pct, const std::filesystem::path& path) {
  const std::string q = js_number(quality_pct);
  return R"JSX(var doc = app.activeDocument;
var state = doc.activeHistoryState;
var b = doc.selection.bounds;
var left = b[0].as("px"), top = b[1].as("px");
var width = b[2].as("px") - left, height = b[3].as("px") - top;
doc.crop([UnitValue(left, "px"), UnitValue(top, "px"), UnitValue(left + width, "px"),
          UnitValue(top + height, "px")]);
if ()JSX" +
         q + R"JSX( < 100) {
    doc.resizeImage(UnitValue()JSX" +
         q + R"JSX(, "%"), UnitValue()JSX" + q +
         R"JSX(, "%"), null, ResampleMethod.NEARESTNEIGHBOR);
}
doc.flatten();
var options = new TiffSaveOptions();
options.imageCompression = TIFFEncoding.NONE;
options.embedColorProfile = true;
doc.saveAs(new File()JSX" +
         js_path(path) + R"JSX(), options, true, Extension.LOWERCASE);
doc.activeHistoryState = state;
)JSX";
}

std::string t2_text(int x_red, int x_green, int x_blue) {
  auto mid = [](int m) { return tone::CurvePoints{{0, 0}, {m, 127}, {255, 255}}; };
  std::string s(CURVES_LAYER_PRELUDE);
  s += "createCurvesLayer();\napplyCurves([" +
       channel_adjustment(R"(charIDToTypeID("Rd  "))", mid(x_red)) + ",\n             " +
       channel_adjustment(R"(charIDToTypeID("Grn "))", mid(x_green)) + ",\n             " +
       channel_adjustment(R"(charIDToTypeID("Bl  "))", mid(x_blue)) + "]);\n";
  s += "app.activeDocument.activeLayer.name = \"T2\";\n";
  return s;
}

constexpr std::string_view DELETE_T123 = R"JSX(var doc = app.activeDocument;
doc.artLayers.getByName("T3").remove();
doc.artLayers.getByName("T2").remove();
doc.artLayers.getByName("T1").remove();
)JSX";

std::string color_text(const tone::CurveSet& curves) {
  std::string s(CURVES_LAYER_PRELUDE);
  s += "createCurvesLayer();\napplyCurves([" +
       channel_adjustment(R"(stringIDToTypeID("composite"))", curves[tone::composite]) +
       ",\n             " + channel_adjustment(R"(charIDToTypeID("Rd  "))", curves[tone::red]) +
       ",\n             " + channel_adjustment(R"(charIDToTypeID("Grn "))", curves[tone::green]) +
       ",\n             " + channel_adjustment(R"(charIDToTypeID("Bl  "))", curves[tone::blue]) +
       "]);\n";
  s += R"JSX(var layer = app.activeDocument.activeLayer;
layer.name = "COLOR";
layer.visible = false;
var target = new ActionReference();
target.putEnumerated(charIDToTypeID("Lyr "), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
var set = new ActionDescriptor();
set.putReference(charIDToTypeID("null"), target);
var label = new ActionDescriptor();
label.putEnumerated(charIDToTypeID("Clr "), charIDToTypeID("Clr "), charIDToTypeID("Rd  "));
set.putObject(charIDToTypeID("T   "), charIDToTypeID("Lyr "), label);
executeAction(charIDToTypeID("setd"), set, DialogModes.NO);
)JSX";
  return s;
}

}  // namespace

std::string _real_divide_jsx() {
  return R"JSX(var doc = app.activeDocument;
doc.activeLayer = doc.artLayers.getByName("T0");
var target = new ActionReference();
target.putEnumerated(charIDToTypeID("Lyr "), charIDToTypeID("Ordn"), charIDToTypeID("Trgt"));
var set = new ActionDescriptor();
set.putReference(charIDToTypeID("null"), target);
var mode = new ActionDescriptor();
mode.putEnumerated(charIDToTypeID("Md  "), charIDToTypeID("BlnM"), stringIDToTypeID("blendDivide"));
set.putObject(charIDToTypeID("T   "), charIDToTypeID("Lyr "), mode);
executeAction(charIDToTypeID("setd"), set, DialogModes.NO);
)JSX";
}

Script get_res() { return {"get_res", std::string(GET_RESOLUTION)}; }
Script set_300dpi() { return {"set_300dpi", std::string(SET_300DPI)}; }
Script create_t0(const std::array<int, 3>& mask_rgb) { return {"create_T0", t0_text(mask_rgb)}; }
Script division_mode() { return {"division_mode", _real_divide_jsx()}; }
Script create_invert() { return {"create_invert", std::string(CREATE_INVERT)}; }
Script flatten() { return {"flatten", std::string(FLATTEN)}; }
Script create_zone_sel(const ZoneBounds& zone) {
  return {"create_zone_sel", zone_selection_text(zone)};
}
Script save_selection() { return {"save_selection", std::string(SAVE_SELECTION)}; }
Script restore_sel1() { return {"restore_sel1", std::string(RESTORE_SELECTION)}; }
Script restore_sel2() { return {"restore_sel2", std::string(RESTORE_SELECTION)}; }
Script create_t1() { return {"create_T1", automatic_curves("auto", "T1")}; }
Script create_t3() { return {"create_T3", automatic_curves("autoBlackWhite", "T3")}; }
Script export_tiff(int quality_pct, const std::filesystem::path& path) {
  return {"export_tiff", export_text(quality_pct, path)};
}
Script create_t2(int x_red, int x_green, int x_blue) {
  return {"create_T2", t2_text(x_red, x_green, x_blue)};
}
Script read_curve(const std::string& layer_name) {
  return {"read_" + layer_name, read_curve_script(layer_name)};
}
Script delete_t123() { return {"delete_T123", std::string(DELETE_T123)}; }
Script create_color(const tone::CurveSet& curves) { return {"create_COLOR", color_text(curves)}; }

}  // namespace vireola::conversion::stages::base_removal_scripts
