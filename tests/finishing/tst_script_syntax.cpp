// Every script the finishing tools send is valid JavaScript, for ordinary values and for
// values full of quotes, backslashes and line breaks.
#include <gtest/gtest.h>

#include <QJSEngine>

#include "finishing/export_scripts.h"
#include "finishing/local_contrast_scripts.h"
#include "finishing/sat_mask_scripts.h"
#include "photoshop/script.h"

namespace vireola::finishing {
namespace {

std::vector<conversion::Script> every_script(const std::string& odd) {
  namespace lc = local_contrast_scripts;
  return {sat_mask_scripts::check_color_visible(),
          sat_mask_scripts::check_saturation(),
          sat_mask_scripts::sat_mask(),
          export_scripts::export_check_color(),
          export_scripts::export_doc_id(),
          export_scripts::export_doc_info(),
          export_scripts::export_save_as("C:/scans/" + odd + "_vireola.psd"),
          export_scripts::export_close(57),
          lc::lc_check_color(),
          lc::lc_read_color_vis(),
          lc::lc_read_vis(),
          lc::lc_hide_above(),
          lc::lc_load_zone({12, 8, 40, 30}),
          lc::lc_export(std::filesystem::u8path("/tmp/" + odd + "/lc_zone_temp.tif")),
          lc::lc_deselect(),
          lc::create_local_contrast({{0, 0}, {57, 50}, {255, 255}}),
          lc::lc_activate(),
          lc::lc_restore_vis(odd, true),
          lc::lc_restore_color(false)};
}

TEST(FinishingScripts, EveryScriptParses) {
  QJSEngine engine;
  for (const std::string odd : {"roll 7", "a\"b\\c\nd\\u0022e'); x('"}) {
    for (const auto& script : every_script(odd)) {
      // A function made from the text compiles it without running it.
      QJSValue made = engine.evaluate(
          QString::fromStdString("new Function(" + photoshop::js_string(script.text) + ")"));
      EXPECT_FALSE(made.isError()) << script.step << ": " << made.toString().toStdString();
    }
  }
}

}  // namespace
}  // namespace vireola::finishing
