// The worker around one run: finishing, orderly stops, failures with their report and
// recovery, failures after a cancel, a vanished Photoshop, the temporary TIFF, the idle window.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/errors.h"
#include "host/disk_monitor.h"
#include "photoshop/documents.h"
#include "run_worker/fixture.h"
#include "support/image_files.h"

namespace vireola::testing {
namespace {

using detail::run_with_error_handling;
using photoshop::ComError;

// Calls run_with_error_handling with a scripted run body and checks what it leaves in the console,
// the log, the simulated editor and app_state. Each body imitates one way a run can end, and
// begins with start_run because that resets the flags later lines set. A failure is reported
// first, then the run's document is closed and the palettes shown, then the clean-up leaves the
// window idle. A cancelled run skips the report; a finished or orderly stopped one gets the
// clean-up alone. The worker runs on the test's own thread, so results can be read once it
// returns.
class RunWorker : public RunWorkerTest {
 protected:
  // Opens a document in the simulated editor and records it as the run's, as the run does.
  int open_run_document() {
    auto file = dir.file("negative.tif");
    write_tiff(file, {.width = 3, .height = 2}, flat(40000, 20000, 10000));
    int id = sim::Editor::instance().open_document(file);
    // Recovery finds the document to close by this id.
    app_state()._vireola_doc_id = id;
    return id;
  }
  // Hides the palettes through Photoshop, as the run does.
  void hide_palettes() {
    // The script toggles, so the flag has to follow the editor's real state: sending it once more
    // shows the palettes again.
    photoshop::dispatch()->do_javascript(photoshop::TOGGLE_PALETTES_JSX);
    app_state().palettes_hidden = true;
  }
  static void start_run() {
    app_state().current_step = 0;
    app_state().palettes_hidden = false;
    app_state().processing = true;
  }
  // A step error with the COM failure as its cause. The user's message comes from the cause, as
  // the outer text says nothing about the connection.
  static std::exception_ptr photoshop_gone() {
    RunError e("Step failed: flatten");
    e.set_cause(std::make_exception_ptr(
        ComError(photoshop::HRESULT_RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable.")));
    return std::make_exception_ptr(e);
  }
  bool sent_close_script() {
    auto scripts = sim::Editor::instance().scripts_run();
    // With position 0, rfind can match only at the start, so this tests for a prefix: the opening
    // words of the script that closes a document.
    return std::any_of(scripts.begin(), scripts.end(),
                       [](const std::string& s) { return s.rfind("var id=", 0) == 0; });
  }
};

TEST_F(RunWorker, FinishedRunGetsOnlyTheCleanUp) {
  conversion::set_run_body([] {
    start_run();
    // The body never stops the monitor, so the peak-use record in the log shows that the worker
    // did.
    host::_disk_mon_start();
    app_state().current_step = 33;
  });
  app_state().set_cancel_requested(true);  // left over from the previous run
  app_state()._vireola_doc_id = 12;
  run_with_error_handling();

  EXPECT_TRUE(console.texts().empty());
  std::string log = log_text();
  EXPECT_EQ(log.find("CRASH"), std::string::npos);
  EXPECT_NE(log.find("INFO - Disk peak use: "), std::string::npos);
  EXPECT_FALSE(app_state().is_cancel_requested());
  // The stale 12 must be gone after a run that opened nothing, whereas a failed run still shows
  // its own id afterwards.
  EXPECT_FALSE(app_state()._vireola_doc_id.has_value());
  expect_idle();
}

TEST_F(RunWorker, OrderlyStopLeavesItsOwnLinesOnly) {
  conversion::set_run_body([] {
    start_run();
    log("Cancelled by user");
    log_about_link();
    app_state().processing = false;
  });
  run_with_error_handling();
  // Comparing the whole list also shows that the worker adds no line of its own and repeats none.
  EXPECT_EQ(console.texts(), (std::vector<std::string>{"Cancelled by user", "<link>"}));
  EXPECT_FALSE(logged("CRASH"));
  expect_idle();
}

TEST_F(RunWorker, FailureIsReportedThenTheDocumentClosedAndPalettesShown) {
  int doc = 0;
  conversion::set_run_body([&] {
    start_run();
    doc = open_run_document();
    hide_palettes();
    app_state().current_step = 9;
    std::rethrow_exception(photoshop_gone());
  });
  // A document the run does not own, opened beforehand, to show that recovery closes by id and not
  // whatever is open. The lambda writes the file before open_document reads it.
  sim::Editor::instance().open_document([&] {
    auto other = dir.file("other.tif");
    write_tiff(other, {.width = 2, .height = 2, .bits = 8}, flat(0, 0, 0));
    return other;
  }());
  run_with_error_handling();

  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"\nPhotoshop stopped responding or was closed.", "<link>"}));
  std::string log = log_text();
  auto crash = log.find(" - ERROR - CRASH: ");
  auto message = log.find(" - INFO - \nPhotoshop stopped responding or was closed.");
  auto closed = log.find(" - INFO - Document closed (crash)");
  ASSERT_NE(crash, std::string::npos);
  // Offsets in the log stand for time: the report has to be out before recovery starts talking to
  // a Photoshop that may no longer answer.
  EXPECT_LT(crash, message);
  EXPECT_LT(message, closed);
  EXPECT_NE(log.find("RunError: Step failed: flatten"), std::string::npos);
  EXPECT_NE(log.find("ComError: HRESULT 0x800706BA"), std::string::npos);

  auto docs = sim::Editor::instance().documents();
  ASSERT_EQ(docs.size(), 1u);  // only the run's own document was closed
  EXPECT_NE(docs[0].id, doc);
  EXPECT_TRUE(sim::Editor::instance().palettes_visible());
  EXPECT_FALSE(app_state().palettes_hidden);
  EXPECT_EQ(app_state()._vireola_doc_id, std::optional<std::int64_t>(doc));
  expect_idle();
}

TEST_F(RunWorker, FailureAfterCancelIsQuietButStillRecovers) {
  conversion::set_run_body([&] {
    start_run();
    open_run_document();
    hide_palettes();
    // With this set, the exception below counts as a result of the cancel: it is neither shown nor
    // logged as a crash, yet the document and the palettes are still put right.
    app_state().set_cancel_requested(true);  // the user pressed "Cancel"
    throw RunError("Step failed: read_mask");
  });
  run_with_error_handling();

  EXPECT_TRUE(console.texts().empty());
  EXPECT_FALSE(logged("CRASH"));
  EXPECT_TRUE(logged("Document closed (crash)"));
  EXPECT_TRUE(sim::Editor::instance().documents().empty());
  EXPECT_TRUE(sim::Editor::instance().palettes_visible());
  expect_idle();
}

TEST_F(RunWorker, FailureBeforeTheDocumentOpenedClosesNothing) {
  conversion::set_run_body([] {
    start_run();
    app_state().current_step = 2;
    // Error 13 belongs to no category of its own, so the user gets the general text, with step 2
    // and the log path.
    throw std::system_error(13, std::generic_category(), "input file");
  });
  run_with_error_handling();

  auto lines = console.texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "\nUnexpected error at step 2/33 - please send the log file to " +
                          std::string(SUPPORT_ADDRESS) + "\n" + log_path.string());
  EXPECT_EQ(lines[1], "<link>");
  // With no document id and the palettes flag down there is nothing to undo, so no script may be
  // sent.
  EXPECT_FALSE(sent_close_script());
  EXPECT_FALSE(logged("Document closed (crash)"));
  EXPECT_FALSE(logged("Could not restore palettes"));
  expect_idle();
}

TEST_F(RunWorker, PhotoshopGoneDuringRecovery) {
  conversion::set_run_body([&] {
    start_run();
    open_run_document();
    hide_palettes();
    // Photoshop ends before the exception is raised, so both recovery steps fail; that must not
    // keep the clean-up from running.
    sim::Editor::instance().quit();
    std::rethrow_exception(photoshop_gone());
  });
  run_with_error_handling();

  EXPECT_EQ(console.texts(),
            (std::vector<std::string>{"\nPhotoshop stopped responding or was closed.", "<link>"}));
  std::string log = log_text();
  EXPECT_EQ(log.find("Document closed (crash)"), std::string::npos);
  EXPECT_NE(
      log.find(" - WARNING - Could not restore palettes: Step failed: restore_palettes_crash"),
      std::string::npos);
  // The flag stays up because the palettes were not in fact shown again.
  EXPECT_TRUE(app_state().palettes_hidden);
  expect_idle();
}

TEST_F(RunWorker, RecoveryWithoutAnyPhotoshopAtAll) {
  // Here even obtaining the application object fails, earlier than with a Photoshop that has quit.
  // The warning therefore starts with the bare HRESULT and not with a failed step.
  photoshop::set_factory([]() -> photoshop::ApplicationPtr {
    throw ComError(photoshop::HRESULT_REGDB_E_CLASSNOTREG, "Class not registered");
  });
  conversion::set_run_body([] {
    start_run();
    app_state()._vireola_doc_id = 5;
    app_state().palettes_hidden = true;
    throw RunError("Step failed: open_doc_ids");
  });
  run_with_error_handling();
  EXPECT_TRUE(logged(" - WARNING - Could not restore palettes: HRESULT 0x80040154"));
  EXPECT_TRUE(app_state().palettes_hidden);
  expect_idle();
}

TEST_F(RunWorker, TemporaryTiffIsRemovedWhenItIsThere) {
  const auto root = dir.path();
  struct Case {
    const char* what;
    std::optional<std::filesystem::path> path;
    bool create_file;
    bool create_dir;
    std::string record;  // expected in the log; empty: no temp-file record at all
  } cases[] = {
      {"file present", root / "selection_temp.tif", true, false,
       "INFO - Cleaned up temp file: " + (root / "selection_temp.tif").string()},
      {"file already gone", root / "gone_temp.tif", false, false, ""},
      {"no path", std::nullopt, false, false, ""},
      {"empty path", std::filesystem::path(), false, false, ""},
      {"cannot be deleted", root / "busy_temp.tif", false, true,
       "WARNING - Could not clean up temp file " + (root / "busy_temp.tif").string() + ": "},
  };
  for (const auto& c : cases) {
    if (c.create_file) std::ofstream(*c.path) << "tiff";
    if (c.create_dir) {
      // A folder with something in it cannot be removed by a plain delete, whatever rights the
      // tests run with, so this forces the warning.
      std::filesystem::create_directories(*c.path / "inside");
    }
    conversion::set_run_body([&] {
      start_run();
      app_state().temp_tiff_path = c.path;
    });
    // The log grows from case to case; only the text after this offset belongs to the current one.
    std::size_t before = log_text().size();
    run_with_error_handling();
    std::string records = log_text().substr(before);
    if (c.record.empty()) {
      EXPECT_EQ(records.find("temp file"), std::string::npos) << c.what;
    } else {
      EXPECT_NE(records.find(c.record), std::string::npos) << c.what << ":\n" << records;
    }
    if (c.create_file) EXPECT_FALSE(std::filesystem::exists(*c.path)) << c.what;
    // The path is forgotten even when the deletion failed.
    EXPECT_FALSE(app_state().temp_tiff_path.has_value()) << c.what;
  }
}

// A window closed during a run ends the program as soon as `processing` is false: by then the
// disk monitor must have stopped and the temporary TIFF be gone, or the file stays behind. A
// second thread watches `processing` flip, as the close handler does, only much faster.
TEST_F(RunWorker, ProcessingClearsOnlyOnceTheMonitorStoppedAndTheTiffIsGone) {
  const auto tiff = dir.file("selection_temp.tif");
  // A wrong order shows only when the threads happen to interleave badly, so one round could miss
  // it.
  for (int round = 0; round < 20; ++round) {
    std::ofstream(tiff) << "tiff";
    std::atomic<bool> started{false}, watching{false};
    conversion::set_run_body([&] {
      start_run();
      host::_disk_mon_start();
      app_state().temp_tiff_path = tiff;
      // Raised only once `processing` is true and the path is recorded; otherwise the watcher
      // could take the idle state before the run for its end. The body then waits for `watching`,
      // so the worker cannot finish before the watcher is looking.
      started = true;
      while (!watching) std::this_thread::yield();
    });
    // Plain bools are enough: the watcher writes them, and this thread reads them only after
    // join().
    bool file_left = true, peak_logged = false;
    std::thread watcher([&] {
      while (!started) std::this_thread::yield();
      watching = true;
      while (app_state().processing) {
      }
      // Looked up right after the flip, while the worker may still be running. The same checks
      // made after it returned would pass in any order of its steps.
      file_left = std::filesystem::exists(tiff);
      std::ifstream in(log_path);
      std::stringstream text;
      text << in.rdbuf();
      peak_logged = text.str().find("Disk peak use") != std::string::npos;
    });
    run_with_error_handling();
    watcher.join();
    EXPECT_FALSE(file_left) << round;
    EXPECT_TRUE(peak_logged) << round;
    std::ofstream(log_path, std::ios::trunc).close();  // each round looks at its own records
  }
}

TEST_F(RunWorker, ReportThatFailsSkipsRecoveryButNotTheCleanUp) {
  class BrokenConsole : public ConsoleSink {
    void write_line(const std::string&, bool) override { throw std::runtime_error("console"); }
    void write_progress(const std::string&) override {}
    void write_about_link() override {}
  } broken;
  set_console_sink(&broken);
  conversion::set_run_body([&] {
    start_run();
    open_run_document();
    throw RunError("Step failed: create_T0");
  });
  run_with_error_handling();
  // `broken` lives in this function, so the sink must point elsewhere before it goes out of scope.
  set_console_sink(&console);
  // The crash record goes to the log before the console is written, so it survives the failed
  // report.
  EXPECT_TRUE(logged("CRASH: "));
  EXPECT_FALSE(sent_close_script());
  // The run's document stays open, since the exception from the report skipped the recovery that
  // would have closed it.
  EXPECT_EQ(sim::Editor::instance().documents().size(), 1u);
  expect_idle();
}

}  // namespace
}  // namespace vireola::testing
