// The run's first two stages against the simulated editor, which really opens the file and
// changes the document: what the checks leave behind in it, and what the stops close.
#include <gtest/gtest.h>

#include <cmath>

#include "conversion/conversion_fixture.h"
#include "conversion/run_vireola.h"
#include "conversion/stages/connection.h"
#include "conversion/stages/intake.h"
#include "photoshop/bridge.h"
#include "sim/editor.h"
#include "sim/sim_application.h"
#include "support/image_files.h"
#include "support/negatives.h"
#include "support/scratch_dir.h"

namespace vireola::testing {
namespace {

namespace fs = std::filesystem;
using conversion::RunContext;

class ConnectionInEditor : public ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    photoshop::set_step_observer({});
    photoshop::set_factory(&sim::make_application);
    editor().restart();
    const fs::path settings = dir.path() / "Photoshop Settings";
    write_file(settings / "WorkSpaces" / "Vireola.psw", std::string("workspace"));
    editor().set_settings_folder(settings);
    write_file(app_paths().workspace_path, std::string("workspace"));
    // The file intake and the document checks, then the run is left as they leave it.
    conversion::set_run_body([] {
      RunContext ctx;
      conversion::run_stages(ctx, {{"intake", conversion::stages::run_intake},
                                   {"connection", conversion::stages::run_connection}});
    });
  }
  void TearDown() override {
    conversion::set_run_body({});
    editor().restart();
    ConversionTest::TearDown();
  }
  static sim::Editor& editor() { return sim::Editor::instance(); }
  sim::DocumentInfo only_document() {
    const auto docs = editor().documents();
    EXPECT_EQ(docs.size(), 1u);
    return docs.empty() ? sim::DocumentInfo{} : docs.front();
  }
};

TEST_F(ConnectionInEditor, LinearScanTurnsAnEightBitFileIntoSixteenBitsWithTheGammaFlattenedIn) {
  const fs::path file = dir.file("flat.tif");
  const int levels[3] = {64, 128, 32};
  write_tiff(file, TiffSpec{.width = 6, .height = 4, .bits = 8},
             flat(levels[0] * 257, levels[1] * 257, levels[2] * 257));
  window.set_options("Quality", true);
  run({.input = file});
  const auto doc = only_document();
  EXPECT_EQ(doc.bits, 16);
  EXPECT_EQ(doc.layer_names, std::vector<std::string>{"Background"});
  const auto px = editor().composite_pixel(doc.id, 3, 2);
  for (std::size_t c = 0; c < 3; ++c) {
    const double expected = 65535.0 * std::pow(levels[c] / 255.0, 1.0 / 2.2);
    EXPECT_NEAR(px[c], expected, 65535.0 * 0.005) << "channel " << c;
  }
  const auto lines = run_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Linear scan: gamma 2.2 applied"), lines.end());
  EXPECT_EQ(editor().display_dialogs(), 3);  // DialogModes.NO
}

TEST_F(ConnectionInEditor, TheDocumentLosesItsProfileButKeepsItsPixels) {
  const fs::path file = rgb_negative("tagged.tif", icc_profile("sRGB IEC61966-2.1"));
  run({.input = file});
  const auto doc = only_document();
  EXPECT_TRUE(doc.profile.empty());
  EXPECT_EQ(doc.bits, 8);
  // The 8-bit levels the file holds, unchanged (the film base in the corner).
  const auto base = synthetic_negative({.width = 24, .height = 16, .border = 2})(0, 0);
  const auto px = editor().composite_pixel(doc.id, 0, 0);
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(px[c], (base[c] + 128) / 257 * 257) << c;
  EXPECT_EQ(editor().current_tool(), "marqueeRectTool");
  EXPECT_EQ(editor().workspace(), "Vireola");
  EXPECT_EQ(app_state()._vireola_doc_id, std::optional<std::int64_t>(doc.id));
  EXPECT_EQ(app_state()._export_sources.at("tagged.tif"), file);
  const auto lines = run_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Profile removed: sRGB IEC61966-2.1"),
            lines.end());
  EXPECT_TRUE(logged("INFO - Workspace Vireola select: ok, reset ok (Rset)\n"));
}

TEST_F(ConnectionInEditor, StopsAfterOpeningCloseTheDocumentAgain) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::uint8_t> icc;
    const char* stop;
  } cases[] = {
      {"three history states",
       [] { editor().set_history_states(3); },
       {},
       "INFO - STOP: history states < 4 (step 2)"},
      {"profile converted on opening", [] { editor().set_convert_on_open(true); },
       icc_profile("Display P3"), "INFO - STOP: profile converted on open (step 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor().restart();
    c.arrange();
    run({.input = rgb_negative("n.tif", c.icc)});
    EXPECT_EQ(last_stop(), c.stop);
    EXPECT_TRUE(editor().documents().empty());
    EXPECT_FALSE(logged("CRASH"));
  }
}

TEST_F(ConnectionInEditor, GreyJpegIsNeverOpened) {
  write_jpeg(dir.file("grey.jpg"), 1);
  run({.input = dir.file("grey.jpg")});
  EXPECT_EQ(last_stop(), "INFO - STOP: not RGB (L, read from file header) (step 2)");
  EXPECT_TRUE(editor().documents().empty());
  const auto scripts = editor().scripts_run();
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "app.activeDocument.id;"), 0);
}

TEST_F(ConnectionInEditor, TheWorkspaceIsSelectedAgainOnlyAfterPhotoshopRestarted) {
  const fs::path file = rgb_negative();
  auto selections = [&] {
    const std::string text = logs->text();
    int n = 0;
    for (std::size_t at = text.find("Workspace Vireola select: ok"); at != std::string::npos;
         at = text.find("Workspace Vireola select: ok", at + 1)) {
      ++n;
    }
    return n;
  };
  run({.input = file});
  run({.input = file});
  EXPECT_EQ(selections(), 1);  // the marker is there, the program remembers
  editor().relaunch();
  run({.input = file});
  EXPECT_EQ(selections(), 2);
}

}  // namespace
}  // namespace vireola::testing
