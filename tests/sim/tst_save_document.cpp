// "save" as a Photoshop document: the Save dialog a script waits on, answered or cancelled
// through the test API, the file written from the composite, and the limits of the format.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "photoshop/script.h"
#include "sim/actions/save_document.h"
#include "sim/editor.h"
#include "sim/psd_reader.h"
#include "sim/save_script.h"
#include "sim/sim_application.h"
#include "sim/test_images.h"
#include "support/pump.h"

namespace vireola::sim {
namespace {

using testing::save_script;

// Runs save scripts against the shared Editor and compares three things: the string the script
// returns, the dialog the editor reports, and the files left in a temporary folder. A script that
// opens the dialog blocks its thread until the dialog is settled, so those tests run it on a
// worker while the test thread pumps, reads the pending SaveRequest and answers it. Scripts with
// DialogModes.NO, or with dialogs accepted in advance, run directly on the test thread. The
// fixture restarts the editor around its tests, because documents and dialogs live in that one
// instance.
std::array<std::uint16_t, 3> gradient(int x, int y) {
  // The first and third channels follow x and the second follows y, so a swapped axis or channel
  // shows in the pixel comparison. On the 12 x 9 scan nothing wraps: the channels reach 22000,
  // 24000 and, falling, 29000.
  return {std::uint16_t(2000 * x), std::uint16_t(3000 * y), std::uint16_t(40000 - 1000 * x)};
}

class SaveDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    // The restart must come before the scan is opened, as it ends the editor's current state.
    // Tests later rely on documents().front() being this scan.
    Editor::instance().restart();
    app = make_application();
    source = dir_path() / "neg.tif";
    testing::write_tiff(source, 12, 9, 16, gradient);
    doc = Editor::instance().open_document(source);
  }
  void TearDown() override { Editor::instance().restart(); }
  std::filesystem::path dir_path() const { return dir.path().toStdString(); }

  // Runs `script` on a worker, as the program does, while `answer` deals with the dialog.
  std::string run_with_dialog(const std::string& script,
                              const std::function<void(const SaveRequest&)>& answer) {
    std::atomic<bool> done{false};
    std::string result;
    std::thread worker([&] {
      // The result is written before done is set, and the test thread reads it only after the
      // join.
      result = app->do_javascript(script).text();
      done = true;
    });
    std::optional<SaveRequest> request;
    // Waits for a dialog or for the end of the script, whichever comes first. With DialogModes.NO
    // the request stays empty and the callback is never called. The checks here are EXPECT and not
    // ASSERT, since leaving early would destroy a joinable std::thread and terminate the process.
    EXPECT_TRUE(vireola::testing::pump_until(
        [&] { return done || (request = Editor::instance().save_dialog()).has_value(); }));
    if (request) answer(*request);
    EXPECT_TRUE(vireola::testing::pump_until([&] { return done.load(); }));
    // A dialog nobody answered would hold the worker for good.
    while (!done) Editor::instance().cancel_save_dialog();
    worker.join();
    return result;
  }

  // Declared first and so destroyed last: the folder and what the test wrote go only after app is
  // released.
  QTemporaryDir dir;
  photoshop::ApplicationPtr app;
  std::filesystem::path source;
  int doc = 0;
};

TEST_F(SaveDocument, DialogOffersTheProposalAndSavesWhereTheUserChose) {
  const auto proposed = dir_path() / "neg_vireola.psd";
  // Differs from the proposal in name and in the case of its extension, so the checks can tell
  // which path was used and that the extension was lowered.
  const auto chosen = dir_path() / "Chosen.PSD";
  SaveRequest seen;
  const std::string answer =
      run_with_dialog(save_script(proposed.string()), [&](const SaveRequest& r) {
        // Copied before the answer, so it still describes the dialog as it was offered once that
        // dialog is gone.
        seen = r;
        EXPECT_TRUE(Editor::instance().answer_save_dialog(chosen));
        EXPECT_FALSE(Editor::instance().cancel_save_dialog());  // answered already
      });
  EXPECT_EQ(seen, (SaveRequest{doc, "neg.tif", proposed, "Photoshop"}));
  const auto saved = dir_path() / "Chosen.psd";  // the extension in lower case
  EXPECT_EQ(answer, "OK|" + saved.string());
  EXPECT_FALSE(Editor::instance().save_dialog().has_value());
  EXPECT_FALSE(std::filesystem::exists(proposed));

  // The file is the document's composite, at its depth, and the document is that file now.
  const auto psd = testing::read_psd(saved);
  EXPECT_EQ(psd.version, 1);
  EXPECT_EQ(psd.mode, 3);
  EXPECT_EQ(psd.depth, 16);
  EXPECT_EQ(psd.channels, 3);
  EXPECT_EQ(psd.width, 12);
  EXPECT_EQ(psd.height, 9);
  // Three corners and one inner pixel. There is one plane per channel, stored row by row, so pixel
  // (5, 4) is at index 4 * 12 + 5 = 53.
  for (auto [x, y] : {std::pair{0, 0}, {11, 0}, {5, 4}, {11, 8}}) {
    const auto px = Editor::instance().composite_pixel(doc, x, y);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(psd.planes[std::size_t(c)][std::size_t(y * 12 + x)], px[std::size_t(c)])
          << x << "," << y << " channel " << c;
    }
  }
  EXPECT_EQ(Editor::instance().documents().front().name, "Chosen.psd");
}

// Returns the raw bytes, with no newline translation and no skipped whitespace. A file that cannot
// be opened gives an empty string, so comparing with known bytes also fails when the file is
// missing.
std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SaveDocument, TheFileTakesTheFormatsExtensionSoNoOtherFileIsWritten) {
  // Read before any save, as the reference each case is compared with: the scan must keep its
  // bytes even when its own name is chosen.
  const std::string scan = contents(source);
  struct Case {
    const char* chosen;
    const char* mode;
    const char* saved;
    bool lower_case = true;  // "LwCs" in the script
  } cases[] = {
      {"neg.tif", "DialogModes.ALL", "neg.psd"},  // the scan's own name
      {"a.b.jpg", "DialogModes.ALL", "a.b.psd"},
      {"bare", "DialogModes.ALL", "bare.psd"},
      {"neg.tif", "DialogModes.NO", "neg.psd"},
      // Without a lower-case extension asked for, the scan is still never written.
      {"neg.tif", "DialogModes.NO", "neg.PSD", false},
      {"neg.tif", "DialogModes.ALL", "neg.PSD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chosen) + " " + c.mode + (c.lower_case ? "" : " without LwCs"));
    const auto chosen = dir_path() / c.chosen;
    const auto saved = dir_path() / c.saved;
    // The cases share one folder. The last one would otherwise find the neg.PSD written just
    // before it, and the dialog would ask about replacing it, a question this callback does not
    // answer.
    std::filesystem::remove(saved);
    // Without the dialog the script names the file itself.
    const bool dialog = std::string(c.mode) == "DialogModes.ALL";
    // With a dialog, the script proposes offer.psd and the chosen name arrives only through the
    // answer. No case expects offer.psd, so a save that ignored the answer would fail the
    // comparison.
    const auto in = dialog ? dir_path() / "offer.psd" : chosen;
    const std::string answer =
        run_with_dialog(save_script(in.string(), c.mode, true, c.lower_case),
                        [&](const SaveRequest&) { Editor::instance().answer_save_dialog(chosen); });
    EXPECT_EQ(answer, "OK|" + saved.string());
    EXPECT_EQ(testing::read_psd(saved).width, 12);
    EXPECT_EQ(contents(source), scan);
  }
}

// An image format's extension is replaced; any other name keeps all its text.
TEST(PhotoshopFileName, ReplacesImageExtensionsAndKeepsTheDotsOfOtherNames) {
  // Without a lower-case extension, one that is already psd in some mix of cases stays as typed,
  // while a replaced or added one becomes .PSD. A leading dot does not start an extension, so
  // .hidden gains one, and a trailing dot is not doubled.
  struct Case {
    const char* typed;
    const char* lower;  // with a lower-case extension asked for
    const char* as_is;  // without
  } cases[] = {
      {"neg.tif", "neg.psd", "neg.PSD"},
      {"neg.TIFF", "neg.psd", "neg.PSD"},
      {"big.psb", "big.psd", "big.PSD"},
      {"a.b.jpg", "a.b.psd", "a.b.PSD"},
      {"photo.JPEG", "photo.psd", "photo.PSD"},
      {"web.png", "web.psd", "web.PSD"},
      {"raw.dng", "raw.psd", "raw.PSD"},
      {"IMG_0001.CR2", "IMG_0001.psd", "IMG_0001.PSD"},
      {"frame.pef", "frame.psd", "frame.PSD"},  // a RAW one the editor opens itself
      {"my scan v1.2", "my scan v1.2.psd", "my scan v1.2.PSD"},
      {"roll.03.final", "roll.03.final.psd", "roll.03.final.PSD"},
      {"notes.txt", "notes.txt.psd", "notes.txt.PSD"},
      {"bare", "bare.psd", "bare.PSD"},
      {".hidden", ".hidden.psd", ".hidden.PSD"},
      {"trailing.", "trailing.psd", "trailing.PSD"},
      {"done.psd", "done.psd", "done.psd"},
      {"DONE.PSD", "DONE.psd", "DONE.PSD"},
      {"Mixed.Psd", "Mixed.psd", "Mixed.Psd"},
  };
  // The folder has a dot of its own. For "bare", a search for the last dot in the whole path would
  // find the one in "1.5" and cut the folder name.
  const std::filesystem::path folder = std::filesystem::path("scans") / "roll 1.5";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(actions::photoshop_file_name(folder / c.typed, true), folder / c.lower);
    EXPECT_EQ(actions::photoshop_file_name(folder / c.typed, false), folder / c.as_is);
  }
}

TEST_F(SaveDocument, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  const auto existing = dir_path() / "old.psd";
  const auto other = dir_path() / "other.psd";
  Editor& editor = Editor::instance();
  // After a no the dialog is back at once, offering the file it asked about and asking nothing.
  const auto back_at_the_dialog = [&] {
    EXPECT_TRUE(editor.answer_replace(false));
    const auto back = editor.save_dialog();
    // A failed ASSERT leaves only this lambda. The calling answer carries on, and Join below still
    // ends the worker.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->proposed, existing);
    EXPECT_FALSE(back->replace.has_value());
    EXPECT_FALSE(editor.answer_replace(true)) << "nothing asked any more";
  };
  struct Case {
    const char* name;
    std::function<void()> answer;  // while the dialog asks whether to replace
    std::string result;            // the script's answer, "" for "CANCEL" or "gone"
  };
  const std::vector<Case> cases = {
      {"yes", [&] { EXPECT_TRUE(editor.answer_replace(true)); }, "OK|" + existing.string()},
      {"no, then Cancel",
       [&] {
         back_at_the_dialog();
         EXPECT_TRUE(editor.cancel_save_dialog());
       },
       ""},
      {"no, then another name",
       [&] {
         back_at_the_dialog();
         EXPECT_TRUE(editor.answer_save_dialog(other));
       },
       "OK|" + other.string()},
      {"no twice, then Cancel",
       [&] {
         back_at_the_dialog();
         // Choosing the same file again must raise the question again, so an earlier no is not
         // remembered as an answer.
         EXPECT_TRUE(editor.answer_save_dialog(existing));
         ASSERT_TRUE(vireola::testing::pump_until(
             [&] { return editor.save_dialog() && editor.save_dialog()->replace; }));
         back_at_the_dialog();
         EXPECT_TRUE(editor.cancel_save_dialog());
       },
       ""},
      {"cancelled", [&] { EXPECT_TRUE(editor.cancel_save_dialog()); }, ""},
      {"unanswered: the editor starts over", [&] { editor.restart(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.restart();
    editor.open_document(source);
    // The case that saves under another name leaves this file behind, and later cases expect it to
    // be absent. The block below closes its stream, so the old bytes are on disk before the script
    // starts.
    std::filesystem::remove(other);
    { std::ofstream(existing, std::ios::binary) << "old bytes"; }
    std::atomic<bool> done{false};
    std::string answer;
    std::thread worker([&] {
      // An exception that escapes a thread function terminates the process, so the error raised
      // when the editor restarts is turned into an answer here.
      try {
        answer = app->do_javascript(save_script((dir_path() / "offer.psd").string())).text();
      } catch (const photoshop::ComError&) {
        answer = "gone";  // the script ends with the editor it ran in
      }
      done = true;
    });
    // A dialog left up by a failed step would hold the worker for good.
    struct Join {
      std::thread& t;
      // Runs on every way out of the loop body, including an ASSERT that returns from the test.
      // The restart comes before the join because it ends a script still waiting on the dialog;
      // joining first could wait forever. Being declared after done and answer, this object stops
      // the worker before they are destroyed.
      ~Join() {
        Editor::instance().restart();
        t.join();
      }
    } join{worker};
    ASSERT_TRUE(vireola::testing::pump_until([&] { return editor.save_dialog().has_value(); }));
    EXPECT_FALSE(editor.answer_replace(true)) << "no file chosen yet";
    EXPECT_TRUE(editor.answer_save_dialog(existing));
    // The first call guards the dereference in the second, since there may be no dialog at all at
    // that moment.
    ASSERT_TRUE(vireola::testing::pump_until(
        [&] { return editor.save_dialog() && editor.save_dialog()->replace; }));
    EXPECT_EQ(*editor.save_dialog()->replace, existing);
    EXPECT_FALSE(editor.answer_save_dialog(dir_path() / "other.psd")) << "asking to replace";
    c.answer();
    // Because done is set after answer, seeing it true makes answer readable here, although the
    // worker is joined only when the loop body ends.
    ASSERT_TRUE(vireola::testing::pump_until([&] { return done.load(); }));
    if (!c.result.empty()) {
      EXPECT_EQ(answer, c.result);
    } else {
      EXPECT_TRUE(answer == "CANCEL" || answer == "gone") << answer;
    }
    // True only for the yes case. In the others old.psd must still hold its old bytes, whether the
    // user cancelled, chose another name or the editor restarted.
    const bool replaced = c.result == "OK|" + existing.string();
    if (replaced) {
      EXPECT_EQ(testing::read_psd(existing).width, 12);
    } else {
      EXPECT_EQ(contents(existing), "old bytes");
    }
    EXPECT_EQ(std::filesystem::exists(other), c.result == "OK|" + other.string());
  }
}

// A link to nowhere in the file's place is a file that exists: asked about first, and replaced
// itself, never followed.
TEST_F(SaveDocument, ALinkToNowhereIsAskedAboutAndReplacedNotFollowed) {
  const auto link = dir_path() / "linked.psd";
  // The parent folder is missing too, so a save that followed the link and created its target
  // would leave a folder for the last check to find.
  const auto nowhere = dir_path() / "gone" / "target.psd";
  // std::filesystem::exists follows links and reports false for this one, so a test with exists
  // alone would take the name as free and ask nothing.
  std::filesystem::create_symlink(nowhere, link);
  Editor& editor = Editor::instance();
  std::optional<SaveRequest> asked;
  const std::string answer =
      run_with_dialog(save_script((dir_path() / "offer.psd").string()), [&](const SaveRequest&) {
        // Answered without an extension: the question must be about the completed name,
        // linked.psd, and not about the text as typed.
        EXPECT_TRUE(editor.answer_save_dialog(dir_path() / "linked"));
        EXPECT_TRUE(vireola::testing::pump_until([&] {
          asked = editor.save_dialog();
          return asked && asked->replace;
        }));
        editor.answer_replace(true);
      });
  ASSERT_TRUE(asked && asked->replace);
  EXPECT_EQ(*asked->replace, link);
  EXPECT_EQ(answer, "OK|" + link.string());
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::read_psd(link).width, 12);
  EXPECT_FALSE(std::filesystem::exists(nowhere.parent_path()));
}

TEST_F(SaveDocument, SavesConfirmedAsOfferedReplaceToo) {
  const auto existing = dir_path() / "old.psd";
  std::ofstream(existing, std::ios::binary) << "old bytes";
  // While this is on, dialogs confirm themselves, so the script can run on the test thread without
  // a worker. It is switched off right after each script.
  Editor::instance().accept_save_dialogs(true);
  const std::string answer = app->do_javascript(save_script(existing.string())).text();
  Editor::instance().accept_save_dialogs(false);
  EXPECT_EQ(answer, "OK|" + existing.string());
  EXPECT_EQ(testing::read_psd(existing).width, 12);
  // Confirmed as offered, a proposal of another format still gets the Photoshop extension.
  Editor::instance().accept_save_dialogs(true);
  const std::string named =
      app->do_javascript(save_script((dir_path() / "out.tif").string())).text();
  Editor::instance().accept_save_dialogs(false);
  EXPECT_EQ(named, "OK|" + (dir_path() / "out.psd").string());
  EXPECT_FALSE(std::filesystem::exists(dir_path() / "out.tif"));
}

TEST_F(SaveDocument, CancelledDialogFailsWith8007AndWritesNothing) {
  const auto proposed = dir_path() / "neg_vireola.psd";
  const std::string answer = run_with_dialog(
      save_script(proposed.string()),
      [](const SaveRequest&) { EXPECT_TRUE(Editor::instance().cancel_save_dialog()); });
  // Cancelling has its own answer, distinct from the ERR| text that a failed save returns.
  EXPECT_EQ(answer, "CANCEL");
  EXPECT_FALSE(std::filesystem::exists(proposed));
  EXPECT_EQ(Editor::instance().documents().front().name, "neg.tif");
}

TEST_F(SaveDocument, WithoutDialogsItSavesStraightAwayAndAddsTheExtension) {
  const auto target = dir_path() / "plain";
  EXPECT_EQ(app->do_javascript(save_script(target.string(), "DialogModes.NO")).text(),
            "OK|" + (dir_path() / "plain.psd").string());
  EXPECT_TRUE(std::filesystem::exists(dir_path() / "plain.psd"));
}

TEST_F(SaveDocument, ProfileIsEmbeddedOnlyWhenAskedAndTheDocumentHasOne) {
  // Gives the document a profile first, so that the embed argument alone decides whether the
  // resource is in the file.
  app->do_javascript("app.activeDocument.colorProfileType = ColorProfile.WORKING;");
  for (bool embed : {true, false}) {
    const auto file = dir_path() / (embed ? "with.psd" : "without.psd");
    ASSERT_EQ(app->do_javascript(save_script(file.string(), "DialogModes.NO", embed)).text(),
              "OK|" + file.string());
    EXPECT_EQ(testing::read_psd(file).resources.count(1039), embed ? 1u : 0u);
  }
}

TEST_F(SaveDocument, DocumentTooLargeForPsdFailsWithTheFormatsLimit) {
  const auto wide = dir_path() / "wide.tif";
  // One pixel over the 30000 a PSD allows per side, with a single row to keep the scan small. The
  // gradient wraps at 16 bits over this width, which is harmless as no pixel is compared.
  testing::write_tiff(wide, 30001, 1, 8, gradient);
  Editor::instance().open_document(wide);
  const std::string answer =
      app->do_javascript(save_script((dir_path() / "wide.psd").string(), "DialogModes.NO")).text();
  // Searching backwards from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(answer.rfind("ERR|8800 ", 0), 0u) << answer;
  EXPECT_NE(answer.find("(PSB)"), std::string::npos) << answer;
  EXPECT_FALSE(std::filesystem::exists(dir_path() / "wide.psd"));
}

TEST_F(SaveDocument, RestartEndsADialogStillUp) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      app->do_javascript(save_script((dir_path() / "x.psd").string()));
    } catch (const photoshop::ComError&) {
      // The script ends with the editor it ran in.
    }
    done = true;
  });
  ASSERT_TRUE(
      vireola::testing::pump_until([] { return Editor::instance().save_dialog().has_value(); }));
  // Restarts while the script is blocked in its dialog. The script must come to an end instead of
  // waiting on, or done would never be set and the join below would hang.
  Editor::instance().restart();
  EXPECT_TRUE(vireola::testing::pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_FALSE(Editor::instance().save_dialog().has_value());
  EXPECT_FALSE(std::filesystem::exists(dir_path() / "x.psd"));
}

}  // namespace
}  // namespace vireola::sim
