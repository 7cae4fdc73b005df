/*
 * Lists the finishing scripts as data, so that one loop can build and run them with sample values.
 * An entry holds a name and a builder, and where needed the names of scripts it depends on and a
 * piece of setup JavaScript. The builders are the same functions the tools call, so a change to a
 * script is picked up here, while a renamed or new script needs its entry edited by hand.
 */
#include "finishing/script_registry.h"

#include "conversion/curve_scripts.h"
#include "finishing/export_scripts.h"
#include "finishing/local_contrast_scripts.h"
#include "finishing/sat_mask_scripts.h"
#include "photoshop/bridge.h"

namespace vireola::finishing {
namespace {

using conversion::Script;
using S = const conversion::ScriptSamples&;
namespace sm = sat_mask_scripts;
namespace ex = export_scripts;
namespace lc = local_contrast_scripts;

// The two layers of a processed document the tools look for, as plain Curves layers.
std::string color_and_saturation() {
  // The prelude must come first, as it defines createCurvesLayer. Each new layer is active right
  // after its creation, which is why it is named before the next one is made.
  return std::string(conversion::CURVES_LAYER_PRELUDE) +
         "createCurvesLayer();app.activeDocument.activeLayer.name=\"COLOR\";"
         "createCurvesLayer();app.activeDocument.activeLayer.name=\"SATURATION\";";
}

}  // namespace

const std::vector<conversion::RegisteredScript>& script_registry() {
  // Built once, on the first call; the returned reference stays valid for later callers.
  static const std::vector<conversion::RegisteredScript> scripts{
      // The saturation mask.
      {"check_color_visible", [](S) { return sm::check_color_visible(); }},
      {"check_saturation", [](S) { return sm::check_saturation(); }},
      {"sat_mask", [](S) { return sm::sat_mask(); }, {}, color_and_saturation()},
      // The local contrast.
      {"lc_check_color", [](S) { return lc::lc_check_color(); }},
      {"lc_read_color_vis", [](S) { return lc::lc_read_color_vis(); }},
      {"lc_read_vis", [](S) { return lc::lc_read_vis(); }},
      {"lc_hide_above", [](S) { return lc::lc_hide_above(); }},
      {"lc_load_zone",
       [](S) {
         // Selects x from 1 to 9 and y from 1 to 6. lc_export names this script as its
         // prerequisite because it reads the selection's bounds.
         return lc::lc_load_zone({1, 1, 8, 5});
       }},
      {"lc_export", [](S s) { return lc::lc_export(s.dir / LC_ZONE_FILE); }, {"lc_load_zone"}},
      {"lc_deselect", [](S) { return lc::lc_deselect(); }},
      {"create_local_contrast",
       [](S) {
         // Two end points and one inner point, giving the text [[0,0],[57,50],[255,255]].
         return lc::create_local_contrast({{0, 0}, {57, 50}, {255, 255}});
       },
       {},
       color_and_saturation()},
      {"verify_Local contrast %",
       [](S) {
         // Wraps the general layer check by hand, since it returns only the source and the
         // registry needs a named script.
         return Script{"verify_Local contrast %",
                       photoshop::verify_layer_jsx(LOCAL_CONTRAST_LAYER)};
       }},
      {"lc_activate",
       [](S) { return lc::lc_activate(); },
       {"create_local_contrast"},
       color_and_saturation()},
      {"lc_restore_vis", [](S) { return lc::lc_restore_vis("WHITE BALANCE", true); }},
      {"lc_restore_color", [](S) { return lc::lc_restore_color(true); }},
      // The export.
      {"export_check_color", [](S) { return ex::export_check_color(); }},
      {"export_doc_id", [](S) { return ex::export_doc_id(); }},
      {"export_doc_info", [](S) { return ex::export_doc_info(); }},
      {"export_save_as",
       [](S s) { return ex::export_save_as((s.dir / "small_vireola.psd").generic_string()); }},
      {"export_close", [](S s) { return ex::export_close(s.doc_id); }},
  };
  return scripts;
}

}  // namespace vireola::finishing
