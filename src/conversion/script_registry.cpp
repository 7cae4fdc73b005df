#include "conversion/script_registry.h"

#include "conversion/curve_scripts.h"
#include "conversion/frame_scripts.h"
#include "conversion/stages/connection_scripts.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"

namespace vireola::conversion {
namespace {

namespace cs = stages::connection_scripts;
using S = const ScriptSamples&;

Script close_document(S s, const char* step) { return {step, photoshop::close_doc_jsx(s.doc_id)}; }

// A Curves layer named "T1" with one explicit point per channel, for the read-back script.
std::string curves_layer_t1() {
  return std::string(CURVES_LAYER_PRELUDE) +
         "createCurvesLayer();applyCurves([createChannelAdj(stringIDToTypeID(\"composite\"),"
         "[[0,0],[255,255]]),createChannelAdj(charIDToTypeID(\"Rd  \"),[[0,12],[255,250]])]);"
         "app.activeDocument.activeLayer.name=\"T1\";";
}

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
