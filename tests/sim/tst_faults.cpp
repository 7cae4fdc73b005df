// Fault injection and serialisation: what tests of the callers rely on.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <future>
#include <set>
#include <thread>

#include "sim/editor.h"
#include "sim/sim_application.h"
#include "sim/test_images.h"

namespace vireola::sim {
namespace {

using photoshop::ComError;
using photoshop::ScriptValue;

class SimFaults : public ::testing::Test {
 protected:
  void SetUp() override { Editor::instance().restart(); }
  void TearDown() override { Editor::instance().restart(); }
};

std::int32_t hresult_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const ComError& e) {
    return e.hresult();
  }
  return 0;
}

TEST_F(SimFaults, InjectedFailureHitsExactlyTheNextCallOfAnyKind) {
  auto app = make_application();
  const std::int32_t scratch = photoshop::to_hresult(0x80040A01u);
  Editor::instance().fail_next_call(scratch, "Scratch disks are full");
  try {
    app->version();
    FAIL() << "the injected failure did not happen";
  } catch (const ComError& e) {
    EXPECT_EQ(e.hresult(), scratch);
    EXPECT_EQ(e.description(), "Scratch disks are full");
  }
  EXPECT_EQ(app->do_javascript("1+1"), ScriptValue("2"));

  // The failed call did not run.
  Editor::instance().fail_next_call(photoshop::HRESULT_DISP_E_EXCEPTION, "busy");
  EXPECT_NE(hresult_of([&] { app->do_javascript("app.togglePalettes();"); }), 0);
  EXPECT_TRUE(Editor::instance().palettes_visible());
}

TEST_F(SimFaults, AfterQuitEveryCallIsDisconnectedUntilRestart) {
  QTemporaryDir dir;
  auto file = std::filesystem::path(dir.path().toStdString()) / "a.tif";
  testing::write_tiff(file, 2, 2, 8, [](int, int) { return std::array<std::uint16_t, 3>{}; });
  auto before = make_application();
  Editor::instance().open_document(file);
  Editor::instance().quit();
  EXPECT_TRUE(Editor::instance().has_quit());
  EXPECT_TRUE(Editor::instance().documents().empty());

  auto after = make_application();
  for (auto* app : {before.get(), after.get()}) {
    EXPECT_EQ(hresult_of([&] { app->version(); }), photoshop::HRESULT_RPC_E_DISCONNECTED);
    EXPECT_EQ(hresult_of([&] { app->do_javascript("1"); }), photoshop::HRESULT_RPC_E_DISCONNECTED);
    EXPECT_EQ(hresult_of([&] { app->open(file); }), photoshop::HRESULT_RPC_E_DISCONNECTED);
    EXPECT_EQ(hresult_of([&] { app->set_display_dialogs(3); }),
              photoshop::HRESULT_RPC_E_DISCONNECTED);
  }
  Editor::instance().restart();
  EXPECT_EQ(before->do_javascript("app.documents.length"), ScriptValue("0"));
}

TEST_F(SimFaults, CallsFromManyThreadsRunOneAtATime) {
  // Each script reads and then writes a shared counter; only serialised calls count to the end
  // with every value seen once. A slow first call makes the others queue up behind it.
  auto setup = make_application();
  setup->do_javascript("var counter = 0;");
  Editor::instance().slow_next_call(std::chrono::milliseconds(50));
  constexpr int threads = 6, calls = 40;
  std::vector<std::vector<std::string>> seen(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&seen, t] {
      auto app = make_application();  // one object per thread, as the program uses them
      for (int i = 0; i < calls; ++i) {
        seen[std::size_t(t)].push_back(
            app->do_javascript("var c = counter; for (var k = 0; k < 200; k++) {} counter = c + 1;"
                               " counter")
                .text());
      }
    });
  }
  for (auto& w : workers) w.join();
  std::set<std::string> all;
  for (const auto& s : seen) all.insert(s.begin(), s.end());
  EXPECT_EQ(all.size(), std::size_t(threads * calls));
  EXPECT_EQ(setup->do_javascript("counter"), ScriptValue(std::to_string(threads * calls)));
}

// Runs `script` on its own thread once the editor is busy with nothing else; the HRESULT its
// call fails with arrives in the future (0 when it succeeds).
std::future<std::int32_t> call_in_background(const std::string& script) {
  auto done = std::make_shared<std::promise<std::int32_t>>();
  auto result = done->get_future();
  std::thread([script, done] {
    auto app = make_application();
    done->set_value(hresult_of([&] { app->do_javascript(script); }));
  }).detach();
  return result;
}

TEST_F(SimFaults, QuittingInterruptsTheRunningScriptAndThoseWaiting) {
  auto app = make_application();
  app->do_javascript("var before = 1;");
  auto running = call_in_background("for (;;) {}");
  while (!Editor::instance().script_running()) std::this_thread::yield();
  // The second script waits behind the first (or, should it come late, behind the quit: it
  // fails alike either way).
  auto waiting = call_in_background("while (true) {}");
  Editor::instance().quit();
  EXPECT_EQ(running.get(), photoshop::HRESULT_RPC_S_CALL_FAILED);
  EXPECT_EQ(waiting.get(), photoshop::HRESULT_RPC_E_DISCONNECTED);
  EXPECT_EQ(hresult_of([&] { app->version(); }), photoshop::HRESULT_RPC_E_DISCONNECTED);

  Editor::instance().relaunch();
  EXPECT_EQ(app->do_javascript("typeof before"), ScriptValue("undefined"));
  // A restart interrupts as quitting does, and the new editor answers.
  auto endless = call_in_background("for (;;) {}");
  while (!Editor::instance().script_running()) std::this_thread::yield();
  Editor::instance().restart();
  EXPECT_EQ(endless.get(), photoshop::HRESULT_RPC_S_CALL_FAILED);
  EXPECT_EQ(app->do_javascript("6*7"), ScriptValue("42"));
}

TEST_F(SimFaults, TimeLimitInterruptsALongScriptAndTheEditorCarriesOn) {
  auto app = make_application();
  constexpr std::int32_t timeout = photoshop::to_hresult(0x8001011Fu);
  Editor::instance().set_call_time_limit(std::chrono::milliseconds(200));
  app->do_javascript("var kept = 5;");
  EXPECT_EQ(hresult_of([&] { app->do_javascript("kept = 6; for (;;) {}"); }), timeout);
  // The engine keeps its state and runs the next script in full.
  EXPECT_EQ(app->do_javascript("var n = 0; for (var i = 0; i < 1000; i++) n += i; kept + ':' + n"),
            ScriptValue("6:499500"));
  Editor::instance().relaunch();
  EXPECT_EQ(hresult_of([&] { app->do_javascript("while (1) {}"); }), timeout);
  Editor::instance().restart();  // no limit any more
  EXPECT_EQ(app->do_javascript("1"), ScriptValue("1"));
}

TEST_F(SimFaults, DisplayDialogsIsKeptAndCheckedLikeAnEnumeration) {
  auto app = make_application();
  app->set_display_dialogs(3);
  EXPECT_EQ(Editor::instance().display_dialogs(), 3);
  EXPECT_EQ(hresult_of([&] { app->set_display_dialogs(7); }), photoshop::HRESULT_DISP_E_EXCEPTION);
  EXPECT_EQ(Editor::instance().display_dialogs(), 3);
}

}  // namespace
}  // namespace vireola::sim
