#include "conversion/conversion_fixture.h"

#include <QApplication>
#include <QWidget>

#include "core/path_text.h"
#include "core/window_registry.h"
#include "run_driver.h"
#include "support/image_files.h"
#include "support/negatives.h"

namespace vireola::testing {

photoshop::ScriptValue StepPhotoshop::do_javascript(const std::string& source) {
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    texts_.push_back(source);
    if (auto it = answers_.find(step_); it != answers_.end()) answer = it->second;
  }
  return answer ? answer() : photoshop::ScriptValue();
}

void StepPhotoshop::open(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  calls_.push_back("open " + path_text(path));
}

void StepPhotoshop::set_display_dialogs(int mode) {
  std::lock_guard lock(mutex_);
  calls_.push_back("display_dialogs " + std::to_string(mode));
}

void StepPhotoshop::answer(const std::string& step, photoshop::ScriptValue value) {
  answer(step, [value] { return value; });
}

void StepPhotoshop::answer(const std::string& step, Answer fn) {
  std::lock_guard lock(mutex_);
  answers_[step] = std::move(fn);
}

void StepPhotoshop::fail(const std::string& step) {
  answer(step, []() -> photoshop::ScriptValue {
    throw photoshop::ComError(photoshop::HRESULT_DISP_E_EXCEPTION,
                              "Error 8800: General Photoshop error");
  });
}

void StepPhotoshop::next_step(const std::string& step) {
  std::lock_guard lock(mutex_);
  step_ = step;
  calls_.push_back(step);
}

std::vector<std::string> StepPhotoshop::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> StepPhotoshop::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

bool StepPhotoshop::sent(const std::string& step) const {
  std::lock_guard lock(mutex_);
  return std::find(calls_.begin(), calls_.end(), step) != calls_.end();
}

void ConversionTest::SetUp() {
  reset_app_state();
  app_paths() = AppPaths::from(path_text(dir.path() / "appdata"), dir.path() / "program");
  std::filesystem::create_directories(app_paths().log_dir);
  std::filesystem::create_directories(app_paths().script_dir);
  logs = std::make_unique<LogCapture>(app_paths().log_file);
  set_console_sink(&console);
  shell::set_shell(&window);
  use_photoshop(photoshop_);
}

void ConversionTest::use_photoshop(std::shared_ptr<StepPhotoshop> ps) {
  photoshop_ = ps;
  if (!ps) {
    photoshop::set_factory([]() -> photoshop::ApplicationPtr {
      throw photoshop::ComError(photoshop::HRESULT_REGDB_E_CLASSNOTREG, "Class not registered");
    });
    photoshop::set_step_observer({});
    return;
  }
  photoshop::set_factory([ps] { return ps; });
  photoshop::set_step_observer([ps](const std::string& step) { ps->next_step(step); });
}

void ConversionTest::answer_a_good_document() {
  photoshop_->answer("ps_version", photoshop::ScriptValue("26.0.0"));
  photoshop_->answer("check_ws_marker", photoshop::ScriptValue("new"));
  photoshop_->answer("select_workspace", photoshop::ScriptValue("ok, reset ok (Rset)"));
  photoshop_->answer("doc_id", photoshop::ScriptValue("57"));
  photoshop_->answer("doc_name", photoshop::ScriptValue("neg.tif"));
  photoshop_->answer("check_mode", photoshop::ScriptValue("DocumentMode.RGB"));
  photoshop_->answer("check_history", photoshop::ScriptValue("50"));
  photoshop_->answer("read_profile", photoshop::ScriptValue(""));
}

void ConversionTest::run(simrun::UserPlan plan) {
  {
    simrun::ScriptedUser user(std::move(plan));
    ASSERT_TRUE(simrun::run_to_end(std::chrono::seconds(60)));
    user_seen = user.seen();
    user_failure = user.failure();
  }
  // A box closed with OK goes a moment later; the next run must not meet it.
  for (QWidget* w : QApplication::topLevelWidgets()) destroy_window(w);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string ConversionTest::last_stop() const {
  const auto recs = records();
  for (auto it = recs.rbegin(); it != recs.rend(); ++it) {
    if (it->rfind("INFO - STOP: ", 0) == 0) return *it;
  }
  return {};
}

std::filesystem::path ConversionTest::rgb_negative(const std::string& name,
                                                   std::vector<std::uint8_t> icc) {
  const auto file = dir.file(name);
  TiffSpec spec{.width = 24, .height = 16, .bits = 8};
  spec.icc_profile = std::move(icc);
  write_tiff(file, spec, synthetic_negative({.width = 24, .height = 16, .border = 2}));
  return file;
}

std::vector<std::string> ConversionTest::run_lines() const {
  auto lines = console.texts();
  const std::string separator = "\n" + std::string(40, '-') + "\n";
  auto it = std::find(lines.begin(), lines.end(), separator);
  return it == lines.end() ? lines : std::vector<std::string>(it + 1, lines.end());
}

void ConversionTest::TearDown() {
  photoshop::set_step_observer({});
  photoshop::set_factory({});
  shell::set_shell(nullptr);
  set_console_sink(nullptr);
  logs.reset();
  app_paths() = AppPaths{};
  reset_app_state();
}

}  // namespace vireola::testing
