// The export: the proposed path, and what the worker shows, closes and forgets on each way
// the save ends.
#include "finishing/export.h"
#include "finishing/fixture.h"
#include "finishing/scripted_photoshop.h"
#include "photoshop/script.h"

namespace vireola::testing {
namespace {

struct PathCase {
  const char* what;
  std::map<std::string, std::filesystem::path> sources;
  std::string doc_name;
  std::string doc_path;
  std::string expected;
};

using finishing::detail::PathStyle;

TEST(ExportPath, ProposalFollowsTheSourceRules) {
  const std::string home = "/home/ann";
  const std::vector<PathCase> cases = {
      {"raw source in the map",
       {{"roll1_05.tif", "C:\\scans\\roll1_05.CR2"}},
       "roll1_05.tif",
       "C:\\Temp\\roll1_05.tif",
       "C:/scans/roll1_05_vireola.psd"},
      {"suffix present", {}, "a_vireola.tif", "D:\\out\\a_vireola.tif", "D:/out/a_vireola.psd"},
      {"suffix in other case",
       {},
       "a_VIREOLA.tif",
       "D:\\out\\a_VIREOLA.tif",
       "D:/out/a_VIREOLA_vireola.psd"},
      {"no map entry, no file", {}, "Untitled-1", "", "/home/ann/Untitled-1_vireola.psd"},
      {"several dots", {}, "a.b.tif", "", "/home/ann/a.b_vireola.psd"},
      {"leading dot only", {}, ".neg", "", "/home/ann/.neg_vireola.psd"},
      // Leading dots start a hidden name, never an extension.
      {"two leading dots", {}, "..neg", "", "/home/ann/..neg_vireola.psd"},
      {"two leading dots and an extension", {}, "..neg.tif", "", "/home/ann/..neg_vireola.psd"},
      {"document file when the map has none",
       {{"other.tif", "C:\\x\\other.tif"}},
       "p.tif",
       "C:\\d\\p.tif",
       "C:/d/p_vireola.psd"},
      {"empty map entry", {{"p.tif", ""}}, "p.tif", "C:\\d\\p.tif", "C:/d/p_vireola.psd"},
      {"forward slashes", {}, "neg.tiff", "/srv/films/neg.tiff", "/srv/films/neg_vireola.psd"},
      {"file at a root", {}, "neg.tif", "/neg.tif", "/neg_vireola.psd"},
      {"quote in a folder", {}, "x.tif", "C:\\My \"best\"\\x.tif", "C:/My \"best\"/x_vireola.psd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = finishing::detail::export_source(c.sources, c.doc_name, c.doc_path);
    EXPECT_EQ(finishing::detail::propose_export_path(src, home, PathStyle::windows).path,
              c.expected);
  }
}

TEST(ExportPath, OnLinuxOnlySlashesSeparateAndBackslashesStayInTheName) {
  const std::string home = "/home/ann";
  const std::vector<PathCase> cases = {
      {"backslash in the file name", {}, "a\\b.tif", "/scans/a\\b.tif", "/scans/a\\b_vireola.psd"},
      {"backslash in a folder", {}, "n.tif", "/sc\\ans/n.tif", "/sc\\ans/n_vireola.psd"},
      {"backslash in a name without a file", {}, "x\\y", "", "/home/ann/x\\y_vireola.psd"},
      {"Windows-looking name", {}, "C:\\neg.tif", "", "/home/ann/C:\\neg_vireola.psd"},
      {"bar and quote", {}, "a|\"b\".tif", "/s|t/a|\"b\".tif", "/s|t/a|\"b\"_vireola.psd"},
      {"recorded source",
       {{"r.tif", "/films/r\\1.CR2"}},
       "r.tif",
       "/tmp/r.tif",
       "/films/r\\1_vireola.psd"},
      {"file at the root", {}, "neg.tif", "/neg.tif", "/neg_vireola.psd"},
      {"several dots", {}, "a.b.tif", "/f/a.b.tif", "/f/a.b_vireola.psd"},
      {"two leading dots", {}, "..neg", "/f/..neg", "/f/..neg_vireola.psd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = finishing::detail::export_source(c.sources, c.doc_name, c.doc_path);
    EXPECT_EQ(finishing::detail::propose_export_path(src, home, PathStyle::posix).path,
              c.expected);
  }
}

struct InfoCase {
  const char* answer;
  PathStyle style;
  const char* name;
  const char* path;
};

TEST(ExportDocInfo, EveryNameThePlatformAllowsIsReadBack) {
  const std::vector<InfoCase> cases = {
      {"roll1_05.tif|C:\\Temp\\roll1_05.tif", PathStyle::windows, "roll1_05.tif",
       "C:\\Temp\\roll1_05.tif"},
      {"Untitled-1|", PathStyle::windows, "Untitled-1", ""},
      {"|", PathStyle::windows, "", ""},
      {"a|b|c", PathStyle::windows, "a", "b|c"},  // no Windows name holds a bar
      {"roll1_05.tif|/scans/roll1_05.tif", PathStyle::posix, "roll1_05.tif", "/scans/roll1_05.tif"},
      {"a|b.tif|/scans/a|b.tif", PathStyle::posix, "a|b.tif", "/scans/a|b.tif"},
      {"a|b.tif|/x|a/a|b.tif", PathStyle::posix, "a|b.tif", "/x|a/a|b.tif"},
      {"n.tif|/x|y/n.tif", PathStyle::posix, "n.tif", "/x|y/n.tif"},
      {"|lead.tif|/s/|lead.tif", PathStyle::posix, "|lead.tif", "/s/|lead.tif"},
      {"end|||/s/end||", PathStyle::posix, "end||", "/s/end||"},
      {"a|b|", PathStyle::posix, "a|b", ""},
      {"a||", PathStyle::posix, "a|", ""},
      {"||", PathStyle::posix, "|", ""},
      {"|", PathStyle::posix, "", ""},
      {"a\\b.tif|/s/a\\b.tif", PathStyle::posix, "a\\b.tif", "/s/a\\b.tif"},
      // The name's first piece "a" also ends the answer, but after a bar, not after a "/".
      {"a|a|/s/a|a", PathStyle::posix, "a|a", "/s/a|a"},
      {"a|a|", PathStyle::posix, "a|a", ""},
      // A path that does not end in the name: the first bar, as on Windows.
      {"doc|/s/other.tif", PathStyle::posix, "doc", "/s/other.tif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const auto info = finishing::detail::read_doc_info(c.answer, c.style);
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(info.path, c.path);
  }
  for (PathStyle style : {PathStyle::windows, PathStyle::posix}) {
    EXPECT_THROW(finishing::detail::read_doc_info("no bar", style), Error);
  }
}

TEST(ExportPath, PathEntersTheSaveScriptOnlyAsOneStringLiteral) {
  // Quotes, line breaks and backslash-u sequences in a folder name stay inside the literal.
  for (const std::string path : {"C:/scans/roll1_vireola.psd", "C:/a\"b/x_vireola.psd",
                                 "C:/a\nb/x_vireola.psd", "C:/a/\\u0022);alert(1);//"}) {
    const std::string jsx = finishing::export_scripts::export_save_as(path).text;
    EXPECT_NE(jsx.find("new File(" + photoshop::js_string(path) + ")"), std::string::npos) << path;
  }
  EXPECT_NE(finishing::export_scripts::export_save_as("C:/scans/r_vireola.psd")
                .text.find("new File(\"C:/scans/r_vireola.psd\")"),
            std::string::npos);
}

struct ExportCase {
  const char* name;
  std::function<void(ScriptedPhotoshop&)> setup;
  std::vector<std::string> console;
  bool closed;         // the close script was sent
  bool hidden;         // the three finishing buttons were hidden (and the document forgotten)
  const char* record;  // a piece of the log
};

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

void processed_doc(ScriptedPhotoshop& ps) {
  ps.answers["open_doc_ids"] = "4,9";
  ps.answers["export_check_color"] = "OK";
  ps.answers["export_doc_id"] = "9";
  ps.answers["export_doc_info"] = "roll1_05.tif|C:\\Temp\\raw\\roll1_05.tif";
  ps.answers["export_save_as"] = "OK|C:\\scans\\roll1_05_vireola.psd";
}

auto with(const char* step, photoshop::ScriptValue answer) {
  return [step, answer](ScriptedPhotoshop& ps) {
    processed_doc(ps);
    ps.answers[step] = answer;
  };
}

const char* PSB_HINT =
    "Export failed: if the file is too large for PSD (2 GB max), export again and choose PSB.";

class Export : public FinishingTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(Export, EndsAsExpectedAndGivesTheExportButtonBack) {
  const ExportCase& c = GetParam();
  app_state()._open_vireola_ids = {9};
  app_state()._export_sources["roll1_05.tif"] = "C:\\scans\\roll1_05.CR2";
  ScriptedPhotoshop ps;
  ps.exporting = true;
  c.setup(ps);
  ps.install();

  finishing::run_export();
  EXPECT_EQ(buttons.calls().front(), "export_dot disabled #cc3333");
  finish();

  EXPECT_EQ(console.lines(), c.console);
  EXPECT_EQ(ps.source_of("export_close") == finishing::export_scripts::export_close(9).text,
            c.closed);
  EXPECT_EQ(app_state()._open_vireola_ids.count(9) == 0, c.hidden);
  const std::vector<std::string> hides = {"hide_sat_mask_btn", "hide_local_contrast_btn",
                                          "hide_export_btn"};
  EXPECT_EQ(buttons.calls_starting("hide_"), c.hidden ? hides : std::vector<std::string>{});
  EXPECT_EQ(buttons.calls().back(), "export_dot normal transparent");
  EXPECT_EQ(buttons.calls_starting("state").size(), 0u);  // no other button is touched
  EXPECT_TRUE(logged(c.record)) << c.record;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Export,
    ::testing::Values(
        ExportCase{"NoPhotoshop",
                   [](ScriptedPhotoshop& ps) { ps.unavailable = true; },
                   {"Export failed: Photoshop is not available."},
                   false,
                   false,
                   "Photoshop not available: "},
        ExportCase{"NoProcessedDocument", with("open_doc_ids", "4"), {}, false, true, ""},
        ExportCase{"NotProcessed",
                   with("export_check_color", "NOT_FOUND"),
                   {"Export: the active document was not processed by Vireola."},
                   false,
                   false,
                   "INFO - Export: the active document was not processed by Vireola."},
        ExportCase{"Saved",
                   processed_doc,
                   {"Exported: C:\\scans\\roll1_05_vireola.psd"},
                   true,
                   true,
                   "INFO - Export: OK|C:\\scans\\roll1_05_vireola.psd"},
        ExportCase{"SavedWithoutPath",
                   with("export_save_as", "OK"),
                   {"Exported."},
                   true,
                   true,
                   "INFO - Export: OK"},
        ExportCase{"Cancelled",
                   with("export_save_as", "CANCEL"),
                   {},
                   false,
                   false,
                   "INFO - Export: CANCEL"},
        ExportCase{"ErrorSayingCancel",
                   with("export_save_as", "ERR|User Cancelled it"),
                   {},
                   false,
                   false,
                   "Export: ERR|User Cancelled it"},
        ExportCase{"ErrorNumber8007",
                   with("export_save_as", "ERR|Error 8007"),
                   {},
                   false,
                   false,
                   "Export: ERR|Error 8007"},
        ExportCase{"SaveFailed",
                   with("export_save_as", "ERR|Error 8800: too big"),
                   {PSB_HINT},
                   false,
                   false,
                   "Export: ERR|Error 8800: too big"},
        ExportCase{"EmptyAnswer",
                   with("export_save_as", ""),
                   {PSB_HINT},
                   false,
                   false,
                   "INFO - Export: \n"},
        ExportCase{"CloseFails",
                   [](ScriptedPhotoshop& ps) {
                     processed_doc(ps);
                     ps.failing.insert("export_close");
                   },
                   {"Exported: C:\\scans\\roll1_05_vireola.psd"},
                   true,
                   false,
                   "WARNING - Export close error: Step failed: export_close"},
        ExportCase{"InfoWithoutSeparator",
                   with("export_doc_info", "roll1_05.tif"),
                   {"Export failed."},
                   false,
                   false,
                   "ERROR - Export error: "},
        ExportCase{"UnreadableId",
                   with("export_doc_id", "nine"),
                   {"Export failed."},
                   false,
                   false,
                   "ERROR - Export error: "},
        ExportCase{"ScriptFails",
                   [](ScriptedPhotoshop& ps) {
                     processed_doc(ps);
                     ps.failing.insert("export_doc_info");
                   },
                   {"Export failed."},
                   false,
                   false,
                   "Step failed: export_doc_info"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FinishingTest, SaveScriptCarriesTheProposalFromTheRecordedSource) {
  app_state()._open_vireola_ids = {4, 9};
  app_state()._export_sources["roll1_05.tif"] = "/scans/roll1_05.CR2";
  ScriptedPhotoshop ps;
  ps.exporting = true;
  processed_doc(ps);
  ps.install();
  finishing::run_export();
  finish();
  EXPECT_EQ(ps.steps(),
            (std::vector<std::string>{"open_doc_ids", "export_check_color", "export_doc_id",
                                      "export_doc_info", "export_save_as", "export_close"}));
  EXPECT_EQ(ps.source_of("export_save_as"),
            finishing::export_scripts::export_save_as("/scans/roll1_05_vireola.psd").text);
  // The id read from the document is the one closed and forgotten; the other stays.
  EXPECT_EQ(app_state()._open_vireola_ids, std::set<std::int64_t>{4});
}

}  // namespace
}  // namespace vireola::testing
