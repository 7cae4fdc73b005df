// "Select file": the run options, the option widgets, one worker per run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "run_worker/fixture.h"

namespace vireola::testing {
namespace {

// Waits for the worker to end; the limit only keeps a broken build from hanging the suite.
bool worker_ends() {
  // A steady clock is not moved by changes to the system time, so the 30 seconds are real elapsed
  // time.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (detail::worker_running()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class StartProcessing : public RunWorkerTest {};

TEST_F(StartProcessing, FixesTheOptionsLocksTheWidgetsAndRunsOnAWorker) {
  // Turbo shows that the selector's text is logged as given while its percentage matches Quality's
  // 100; of the three, Fast alone gives 25.
  struct Case {
    const char* selector;
    bool linear;
    int pct;
    const char* records;
  } cases[] = {
      {"Quality", false, 100, "Analysis mode: Quality (100%)\n"},
      {"Fast", true, 25, "Analysis mode: Fast (25%)\n"},
      {"Turbo", false, 100, "Analysis mode: Turbo (100%)\n"},
  };
  for (const auto& c : cases) {
    window.set_options(c.selector, c.linear);
    window.clear();
    std::thread::id ran_on;
    std::vector<bool> options_during_run;
    conversion::set_run_body([&] {
      ran_on = std::this_thread::get_id();
      // Copied from inside the body because the history changes again when the run ends: the next
      // test sees {false, true} after a whole run.
      options_during_run = window.options_history();
    });
    // The log keeps growing from case to case, so the length before the press marks where this
    // run's records begin.
    std::size_t before = log_text().size();
    start_processing();
    ASSERT_TRUE(worker_ends());
    std::string records = log_text().substr(before);
    EXPECT_EQ(app_state().quality_pct, c.pct) << c.selector;
    EXPECT_EQ(app_state().linear_scan, c.linear) << c.selector;
    EXPECT_NE(records.find(c.records), std::string::npos) << records;
    EXPECT_NE(records.find(c.linear ? "Linear scan: True\n" : "Linear scan: False\n"),
              std::string::npos)
        << records;
    EXPECT_NE(ran_on, std::this_thread::get_id());
    // Exactly one entry, false, means the widgets were locked once before the work began and not
    // yet unlocked.
    EXPECT_EQ(options_during_run, std::vector<bool>{false});
    expect_idle();
  }
}

TEST_F(StartProcessing, SecondPressBeforeCancelStartsNoSecondRun) {
  std::mutex m;
  std::condition_variable cv;
  bool started = false, release = false;
  std::atomic<int> runs{0};
  conversion::set_run_body([&] {
    runs++;
    app_state().processing = true;
    std::unique_lock lock(m);
    started = true;
    cv.notify_all();
    // Holds the worker inside its run until the test lets it go; the predicate also covers
    // spurious wake-ups and a release set before the wait.
    cv.wait(lock, [&] { return release; });
  });
  start_processing();
  {
    // Without this wait the second press could come before the body has begun, and the test would
    // not be pressing during a run.
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return started; });
  }
  start_processing();  // the button still reads "Select file"
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(worker_ends());
  EXPECT_EQ(runs.load(), 1);
  // One lock and one unlock: the second press added no entry of its own.
  EXPECT_EQ(window.options_history(), (std::vector<bool>{false, true}));
  // Once the run is over the button starts the next one.
  conversion::set_run_body([&] { runs++; });
  start_processing();
  ASSERT_TRUE(worker_ends());
  EXPECT_EQ(runs.load(), 2);
}

}  // namespace
}  // namespace vireola::testing
