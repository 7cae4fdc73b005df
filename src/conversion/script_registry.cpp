#include "conversion/script_registry.h"

#include "conversion/curve_scripts.h"
#include "conversion/frame_scripts.h"
#include "conversion/stages/auto_presets_scripts.h"
#include "conversion/stages/connection_scripts.h"
#include "conversion/stages/layer_stack_scripts.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"

namespace vireola::conversion {
namespace {

namespace cs = stages::connection_scripts;
namespace ls = stages::layer_stack_scripts;
using S = const ScriptSamples&;

Script close_document(S s, const char* step) { return {step, photoshop::close_doc_jsx(s.doc_id)}; }

// A Curves layer named "T1" with one explicit point per channel, for the read-back script.
std::string curves_layer_t1() {
  return std::string(CURVES_LAYER_PRELUDE) +
         "createCurvesLayer();applyCurves([createChannelAdj(stringIDToTypeID(\"composite\"),"
         "[[0,0],[255,255]]),createChannelAdj(charIDToTypeID(\"Rd  \"),[[0,12],[255,250]])]);"
         "app.activeDocument.activeLayer.name=\"T1\";";
}

// The document as the layer stack starts on it: 300 ppi, the zone stored as "Image Zone" and
// deselected, a hidden Curves layer "COLOR" above the picture.
std::string stack_start() {
  return std::string(CURVES_LAYER_PRELUDE) +
         "var doc=app.activeDocument;"
         "doc.resizeImage(undefined,undefined,300,ResampleMethod.NONE);"
         "doc.selection.select([[2,2],[10,2],[10,6],[2,6]]);"
         "var zone=doc.channels.add();zone.name=\"Image Zone\";doc.selection.store(zone);"
         "doc.selection.deselect();"
         "createCurvesLayer();applyCurves([createChannelAdj(charIDToTypeID(\"Rd  \"),"
         "[[0,6],[128,120],[255,250]])]);"
         "doc.activeLayer.name=\"COLOR\";doc.activeLayer.visible=false;";
}

// The layers "MONOCHROMATIC CONTRAST" needs before it, and its mask filled.
const std::vector<std::string> CONTRAST_FIRST{"create_WB_RG", "prep_contrast"};
const std::vector<std::string> MASK_FILLED{"create_WB_RG", "prep_contrast", "create_contrast",
                                           "hide_color", "fill_mask"};

}  // namespace

const std::vector<RegisteredScript>& script_registry() {
  static const std::vector<RegisteredScript> scripts{
      // The open-document guard, the cancel check and the worker's recovery.
      {"open_doc_ids", [](S) { return open_doc_ids_script(); }, {}, {}, false},
      {"cancel_close", [](S s) { return close_document(s, "cancel_close"); }},
      {"cancel_restore_palettes",
       [](S) {
         return Script{"cancel_restore_palettes", photoshop::TOGGLE_PALETTES_JSX};
       },
       {},
       {},
       false},
      {"close_crash", [](S s) { return close_document(s, "close_crash"); }},
      {"verify_Background",
       [](S) {
         return Script{"verify_Background", photoshop::verify_layer_jsx("Background")};
       }},
      // The Photoshop connection and the document checks.
      {"ps_version", [](S) { return cs::ps_version(); }, {}, {}, false},
      {"initial_purge", [](S) { return cs::initial_purge(); }, {}, {}, false},
      {"check_ws_marker", [](S) { return cs::check_ws_marker(); }, {}, {}, false},
      {"select_workspace", [](S) { return cs::select_workspace(); }, {}, {}, false},
      {"doc_id", [](S) { return cs::doc_id(); }},
      {"doc_name", [](S) { return cs::doc_name(); }},
      {"set_marquee_tool_on_open", [](S) { return cs::set_marquee_tool_on_open(); }, {}, {}, false},
      {"check_mode", [](S) { return cs::check_mode(); }},
      {"close_non_rgb", [](S s) { return close_document(s, "close_non_rgb"); }},
      {"check_history", [](S) { return cs::check_history(); }, {}, {}, false},
      {"close_low_history", [](S s) { return close_document(s, "close_low_history"); }},
      {"read_profile", [](S) { return cs::read_profile(); }},
      {"close_converted", [](S s) { return close_document(s, "close_converted"); }},
      {"remove_profile", [](S) { return cs::remove_profile(); }, {"read_profile"}},
      {"linear_gamma", [](S) { return cs::linear_gamma(); }},
      {"disable_dialogs", [](S) { return cs::disable_dialogs(); }, {}, {}, false},
      // The curve read-back the base removal sends for "T1", "T2" and "T3".
      {"read_T1",
       [](S) {
         return Script{"read_T1", read_curve_script("T1")};
       },
       {},
       curves_layer_t1()},
      // The adjustment-layer stack with the Auto presets' check image.
      {"create_WB_RG",
       [](S) { return ls::create_wb_rg(ls::white_balance_points()); },
       {},
       stack_start()},
      {"prep_contrast", [](S) { return ls::prep_contrast(); }, {"create_WB_RG"}, stack_start()},
      {"create_contrast", [](S) { return ls::create_contrast(); }, CONTRAST_FIRST, stack_start()},
      {"hide_color", [](S) { return ls::hide_color(); }, {}, stack_start()},
      {"fill_mask",
       [](S) { return ls::fill_mask(); },
       {"create_WB_RG", "prep_contrast", "create_contrast"},
       stack_start()},
      {"export_lum_tiff",
       [](S s) {
         return stages::auto_presets_scripts::export_lum_tiff({2, 2, 8, 4}, s.dir / "lum_temp.tif");
       },
       MASK_FILLED, stack_start()},
      {"create_DCS", [](S) { return ls::create_dcs(23, 20); }, {}, stack_start()},
      {"auto_saturation", [](S) { return ls::auto_saturation(12); }, {"create_DCS"}, stack_start()},
      {"create_primaries", [](S) { return ls::create_primaries(); }, {"create_DCS"}, stack_start()},
      {"create_clip_ctrl", [](S) { return ls::create_clip_ctrl(); }, {}, stack_start()},
      {"remove_channel", [](S) { return ls::remove_channel(); }, {}, stack_start()},
      {"show_layers", [](S) { return ls::show_layers(ls::layers_to_show()); }, MASK_FILLED,
       stack_start()},
      {"final_cleanup", [](S) { return ls::final_cleanup(); }, {}, stack_start()},
      {"restore_res", [](S) { return ls::restore_res(240.0); }},
      {"final_toggle_palettes", [](S) { return ls::final_toggle_palettes(); }, {}, {}, false},
      {"final_fit", [](S) { return ls::final_fit(); }},
      {"final_wb", [](S) { return ls::final_wb(); }, {"create_WB_RG"}, stack_start()},
      {"final_refresh", [](S) { return ls::final_refresh(); }, {}, {}, false},
      // The run's end.
      {"restore_tool_end",
       [](S) { return restore_tool_script("restore_tool_end", "marqueeRectTool"); },
       {},
       {},
       false},
  };
  return scripts;
}

}  // namespace vireola::conversion
