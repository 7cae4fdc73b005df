#include "finishing/script_registry.h"

#include "finishing/export_scripts.h"
#include "finishing/local_contrast_scripts.h"
#include "finishing/sat_mask_scripts.h"

namespace vireola::finishing {
namespace {

using conversion::RegisteredScript;
using conversion::Script;
using conversion::ScriptSamples;
using S = const ScriptSamples&;
namespace lc = local_contrast_scripts;

RegisteredScript reg(std::function<Script(S)> build, std::vector<std::string> after = {}) {
  const std::string step = build(ScriptSamples{.doc_id = 1}).step;
  return {step, std::move(build), std::move(after), {}, true};
}

// A processed document as a finished run leaves it (steps of the run's registry).
const std::vector<std::string> PROCESSED{"create_zone_sel", "save_selection", "create_COLOR",
                                         "create_WB_RG",    "create_DCS",     "create_primaries"};

std::vector<std::string> processed_and(std::initializer_list<const char*> more) {
  std::vector<std::string> out = PROCESSED;
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

}  // namespace

const std::vector<RegisteredScript>& script_registry() {
  static const std::vector<RegisteredScript> scripts{
      reg([](S) { return sat_mask_scripts::check_color_visible(); }, PROCESSED),
      reg([](S) { return sat_mask_scripts::check_saturation(); }, PROCESSED),
      reg([](S) { return sat_mask_scripts::sat_mask(); }, PROCESSED),
      reg([](S) { return lc::lc_check_color(); }, PROCESSED),
      reg([](S) { return lc::lc_read_color_vis(); }, PROCESSED),
      reg([](S) { return lc::lc_read_vis(); }, PROCESSED),
      reg([](S) { return lc::lc_hide_above(); }, PROCESSED),
      reg(
          [](S) {
            return lc::lc_load_zone(ZoneBounds{2, 2, 8, 4});
          },
          PROCESSED),
      reg([](S s) { return lc::lc_export(s.dir / "lc_zone_temp.tif"); },
          processed_and({"lc_load_zone"})),
      reg([](S) { return lc::lc_deselect(); }, processed_and({"lc_load_zone"})),
      reg(
          [](S) {
            return lc::create_local_contrast({{0, 0}, {120, 110}, {255, 255}});
          },
          PROCESSED),
      reg([](S) { return lc::lc_activate(); }, processed_and({"create_local_contrast"})),
      reg([](S) { return lc::lc_restore_vis("WHITE BALANCE", false); }, PROCESSED),
      reg([](S) { return lc::lc_restore_color(true); }, PROCESSED),
      reg([](S) { return export_scripts::export_check_color(); }, PROCESSED),
      reg([](S) { return export_scripts::export_doc_id(); }, PROCESSED),
      reg([](S) { return export_scripts::export_doc_info(); }, PROCESSED),
      reg([](S s) { return export_scripts::export_close(s.doc_id); }, PROCESSED),
  };
  return scripts;
}

}  // namespace vireola::finishing
