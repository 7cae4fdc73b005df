#include "conversion/script_registry.h"

#include "conversion/curve_scripts.h"
#include "conversion/frame_scripts.h"
#include "conversion/stages/auto_presets_scripts.h"
#include "conversion/stages/base_removal_scripts.h"
#include "conversion/stages/connection_scripts.h"
#include "conversion/stages/layer_stack_scripts.h"
#include "conversion/stages/samplings_scripts.h"
#include "photoshop/bridge.h"
#include "photoshop/documents.h"

namespace vireola::conversion {
namespace {

namespace cs = stages::connection_scripts;
namespace ss = stages::samplings_scripts;
namespace br = stages::base_removal_scripts;
namespace ls = stages::layer_stack_scripts;
namespace ap = stages::auto_presets_scripts;
using S = const ScriptSamples&;

// An entry whose step name is the one its builder gives.
RegisteredScript reg(std::function<Script(S)> build, std::vector<std::string> after = {},
                     std::string setup = {}, bool needs_document = true) {
  const std::string step = build(ScriptSamples{.doc_id = 1}).step;
  return {step, std::move(build), std::move(after), std::move(setup), needs_document};
}

// The film base along the small document's top edge, four samplers inside it, and a zone.
constexpr const char* SELECT_TOP_EDGE =
    "app.activeDocument.selection.select([[0,0],[12,0],[12,2],[0,2]]);";
constexpr const char* FOUR_SAMPLERS =
    "var s=app.activeDocument.colorSamplers;s.add([2,2]);s.add([9,2]);s.add([9,6]);s.add([2,6]);";
const ZoneBounds ZONE{2, 2, 8, 4};

tone::CurveSet sample_curves() {
  return {tone::CurvePoints{{0, 0}, {255, 255}}, tone::CurvePoints{{0, 10}, {128, 120}, {255, 250}},
          tone::CurvePoints{{0, 5}, {255, 245}}, tone::CurvePoints{{0, 0}, {200, 255}}};
}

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
      // The samplings and the analysis zone.
      reg([](S) { return ss::get_doc_info_pre(); }),
      reg([](S) { return ss::fit_on_screen_mask(); }),
      reg([](S) { return ss::check_sel(); }, {}, SELECT_TOP_EDGE),
      reg([](S) { return ss::hide_palettes(); }, {}, {}, false),
      reg([](S) { return ss::get_bounds(); }, {}, SELECT_TOP_EDGE),
      reg([](S) { return ss::get_doc_info(); }),
      reg([](S) { return ss::convert_16bit(); }),
      reg([](S) { return ss::read_mask(); }, {}, SELECT_TOP_EDGE),
      reg([](S) { return ss::deselect_mask(); }, {}, SELECT_TOP_EDGE),
      reg([](S) { return ss::set_marquee_tool(); }, {}, {}, false),
      reg([](S) { return ss::fit_on_screen(); }),
      reg([](S) { return ss::show_palettes_zone(); }, {}, {}, false),
      reg([](S) { return ss::clear_samplers(); }, {}, FOUR_SAMPLERS),
      reg([](S) { return ss::get_current_tool(); }, {}, {}, false),
      reg([](S) { return ss::set_sampler_tool(); }, {}, {}, false),
      reg([](S) { return ss::count_samplers(); }, {}, FOUR_SAMPLERS),
      reg([](S) { return restore_tool_script("restore_tool_cancel", "marqueeRectTool"); }, {}, {},
          false),
      reg([](S) { return restore_tool_script("restore_tool", "marqueeRectTool"); }, {}, {}, false),
      reg([](S) { return ss::hide_palettes_zone(); }, {}, {}, false),
      reg([](S) { return ss::read_samplers(); }, {}, FOUR_SAMPLERS),
      reg([](S) { return ss::clear_samplers_done(); }, {}, FOUR_SAMPLERS),
      reg([](S) { return ss::select_zone_for_mask({.x = 2, .y = 2, .x2 = 10, .y2 = 6}); }),
      reg([](S) { return ss::read_mask_no_border(); }, {"select_zone_for_mask"}),
      reg([](S) { return ss::deselect_zone_mask(); }, {"select_zone_for_mask"}),
      // Base removal and the "COLOR" curve.
      reg([](S) { return br::get_res(); }),
      reg([](S) { return br::set_300dpi(); }),
      reg([](S) {
        return br::create_t0({230, 150, 100});
      }),
      reg([](S) { return br::division_mode(); }, {"create_T0"}),
      reg([](S) { return br::create_invert(); }),
      reg([](S) { return br::flatten(); }, {"create_T0", "division_mode", "create_invert"}),
      reg([](S) { return br::create_zone_sel(ZONE); }),
      reg([](S) { return br::save_selection(); }, {"create_zone_sel"}),
      reg([](S) { return br::create_t1(); }, {"create_zone_sel"}),
      reg([](S) { return br::restore_sel1(); }, {"create_zone_sel", "save_selection"}),
      reg([](S s) { return br::export_tiff(25, s.dir / "selection_temp.tif"); },
          {"create_zone_sel"}),
      reg([](S) { return br::read_curve("T1"); }, {"create_T1"}),
      reg([](S) { return br::create_t2(120, 128, 110); }),
      reg([](S) { return br::read_curve("T2"); }, {"create_T2"}),
      reg([](S) { return br::restore_sel2(); }, {"create_zone_sel", "save_selection"}),
      reg([](S) { return br::create_t3(); }, {"create_zone_sel"}),
      reg([](S) { return br::read_curve("T3"); }, {"create_T3"}),
      reg([](S) { return br::delete_t123(); }, {"create_T1", "create_T2", "create_T3"}),
      reg([](S) { return br::create_color(sample_curves()); }),
      // The read-back script itself, on a Curves layer made from the prelude.
      {"read_T1_prelude",
       [](S) {
         return Script{"read_T1_prelude", read_curve_script("T1")};
       },
       {},
       curves_layer_t1()},
      // The adjustment-layer stack and the Auto presets.
      reg([](S) { return ls::create_wb_rg(ls::white_balance_points()); }),
      reg([](S) { return ls::prep_contrast(); },
          {"create_zone_sel", "save_selection", "create_COLOR"}),
      reg([](S) { return ls::create_contrast(); },
          {"create_zone_sel", "save_selection", "create_COLOR", "prep_contrast"}),
      reg([](S) { return ls::hide_color(); }, {"create_COLOR"}),
      reg([](S) { return ls::fill_mask(); }, {"create_zone_sel", "save_selection", "create_COLOR",
                                              "prep_contrast", "create_contrast"}),
      reg([](S s) { return ap::export_lum_tiff(ZONE, s.dir / "lum_temp.tif"); },
          {"create_zone_sel", "save_selection", "create_COLOR", "prep_contrast",
           "create_contrast"}),
      reg([](S) { return ls::create_dcs(30, 40); }, {"create_COLOR"}),
      reg([](S) { return ls::auto_saturation(20); }, {"create_COLOR", "create_DCS"}),
      reg([](S) { return ls::create_primaries(); }, {"create_COLOR", "create_DCS"}),
      reg([](S) { return ls::create_clip_ctrl(); }, {"create_zone_sel", "save_selection"}),
      reg([](S) { return ls::remove_channel(); }, {"create_zone_sel", "save_selection"}),
      reg([](S) { return ls::show_layers(ls::layers_to_show()); }, {"create_COLOR"}),
      reg([](S) { return ls::final_cleanup(); }),
      reg([](S) { return ls::restore_res(300); }),
      reg([](S) { return ls::final_toggle_palettes(); }, {}, {}, false),
      reg([](S) { return ls::final_fit(); }),
      reg([](S) { return ls::final_wb(); }, {"create_WB_RG"}),
      reg([](S) { return ls::final_refresh(); }, {}, {}, false),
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
