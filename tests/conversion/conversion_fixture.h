#pragma once
// A test bed for the conversion run's frame and stages: fresh shared state, the log file and
// the program's paths in a scratch folder, a recording console and window shell, and a fake
// Photoshop that answers each script by its step name.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/console.h"
#include "core/shell.h"
#include "photoshop/application.h"
#include "photoshop/bridge.h"
#include "scripted_user.h"
#include "support/console_recorder.h"
#include "support/log_capture.h"
#include "support/recording_shell.h"
#include "support/scratch_dir.h"

namespace vireola::testing {

// One Photoshop application object that answers every script by the step name run_jsx sent it
// under: a fixed answer, a failure, or none. It records the steps in order, and the direct
// calls (Open, DisplayDialogs) as "open <path>" and "display_dialogs <mode>".
class StepPhotoshop : public photoshop::Application {
 public:
  using Answer = std::function<photoshop::ScriptValue()>;

  std::string version() override { return "26.0.0"; }
  photoshop::ScriptValue do_javascript(const std::string& source) override;
  void open(const std::filesystem::path& path) override;
  void set_display_dialogs(int mode) override;

  void answer(const std::string& step, photoshop::ScriptValue value);
  void answer(const std::string& step, Answer fn);
  // The step's script fails as Photoshop fails (DISP_E_EXCEPTION).
  void fail(const std::string& step);

  // Called by the step observer the fixture installs.
  void next_step(const std::string& step);

  std::vector<std::string> calls() const;  // steps and direct calls, in order
  std::vector<std::string> texts() const;  // the script texts, in order
  bool sent(const std::string& step) const;

 private:
  mutable std::mutex mutex_;
  std::string step_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> calls_;
  std::vector<std::string> texts_;
};

// The last element, or none for an empty list: a run that went wrong may record nothing.
template <class List>
std::optional<typename List::value_type> last_of(const List& list) {
  if (list.empty()) return std::nullopt;
  return list.back();
}
// The first element, or none.
template <class List>
std::optional<typename List::value_type> first_of(const List& list) {
  if (list.empty()) return std::nullopt;
  return list.front();
}

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Photoshop answers with `ps` from now on (nullptr: Photoshop is not there).
  void use_photoshop(std::shared_ptr<StepPhotoshop> ps);
  // Answers for a document that passes every check: version, a new workspace marker, the
  // workspace selected, id 57, name "neg.tif", RGB, 50 history states, no profile.
  void answer_a_good_document();
  // One whole run as "Select file" starts it, the scripted user answering its dialogs; what
  // the user met lands in `user_seen`, why the user gave up in `user_failure`.
  void run(simrun::UserPlan plan);
  // An 8-bit RGB negative of 24 x 16 pixels in the scratch folder.
  std::filesystem::path rgb_negative(const std::string& name = "neg.tif",
                                     std::vector<std::uint8_t> icc = {});
  // The console lines after the run's separator.
  std::vector<std::string> run_lines() const;
  std::vector<std::string> records() const { return logs->records(); }
  // The last "STOP: " record, or "" (the worker's clean-up writes after it).
  std::string last_stop() const;
  bool logged(const std::string& piece) const { return logs->has(piece); }

  ScratchDir dir{"conversion"};
  std::unique_ptr<LogCapture> logs;
  ConsoleRecorder console;
  RecordingShell window;
  std::shared_ptr<StepPhotoshop> photoshop_ = std::make_shared<StepPhotoshop>();
  std::vector<std::string> user_seen;
  std::optional<std::string> user_failure;
};

}  // namespace vireola::testing
