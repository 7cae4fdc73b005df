#include "conversion/stages/auto_presets_scripts.h"

#include <string_view>

#include "conversion/script_template.h"
#include "photoshop/script.h"

namespace vireola::conversion::stages::auto_presets_scripts {
namespace {

constexpr std::string_view EXPORT_LUM_TIFF = R"JSX(var doc = app.activeDocument;
var savedState = doc.activeHistoryState;
var rgb = new ActionDescriptor();
var channel = new ActionReference();
channel.putEnumerated(charIDToTypeID("Chnl"), charIDToTypeID("Chnl"), charIDToTypeID("RGB "));
rgb.putReference(charIDToTypeID("null"), channel);
executeAction(charIDToTypeID("slct"), rgb, DialogModes.NO);
doc.artLayers.getByName("COLOR").visible = true;
doc.artLayers.getByName("MONOCHROMATIC CONTRAST").visible = true;
var width = doc.width.as("px");
var height = doc.height.as("px");
var limit = __LIMIT__;
var ratio = 1;
if (Math.max(width, height) > limit) {
    ratio = limit / Math.max(width, height);
    width = Math.max(1, Math.round(width * ratio));
    height = Math.max(1, Math.round(height * ratio));
    doc.resizeImage(UnitValue(width, "px"), UnitValue(height, "px"), null,
                    ResampleMethod.NEARESTNEIGHBOR);
}
var left = Math.min(Math.max(Math.round(__ZONE_X__ * ratio), 0), width - 1);
var top = Math.min(Math.max(Math.round(__ZONE_Y__ * ratio), 0), height - 1);
var right = Math.max(Math.min(left + Math.round(__ZONE_W__ * ratio), width), left + 1);
var bottom = Math.max(Math.min(top + Math.round(__ZONE_H__ * ratio), height), top + 1);
doc.flatten();
doc.crop([UnitValue(left, "px"), UnitValue(top, "px"), UnitValue(right, "px"),
          UnitValue(bottom, "px")]);
var options = new TiffSaveOptions();
options.imageCompression = TIFFEncoding.NONE;
options.embedColorProfile = false;
doc.saveAs(new File(__PATH__), options, true, Extension.LOWERCASE);
doc.activeHistoryState = savedState;
doc.artLayers.getByName("COLOR").visible = false;
doc.artLayers.getByName("MONOCHROMATIC CONTRAST").visible = false;
)JSX";

}  // namespace

Script export_lum_tiff(const ZoneBounds& zone, const std::filesystem::path& file) {
  using photoshop::js_number;
  return {"export_lum_tiff",
          fill_template(EXPORT_LUM_TIFF, {{"__LIMIT__", js_number(CHECK_IMAGE_LIMIT)},
                                          {"__ZONE_X__", js_number(zone.x)},
                                          {"__ZONE_Y__", js_number(zone.y)},
                                          {"__ZONE_W__", js_number(zone.width)},
                                          {"__ZONE_H__", js_number(zone.height)},
                                          {"__PATH__", photoshop::js_path(file)}})};
}

}  // namespace vireola::conversion::stages::auto_presets_scripts
