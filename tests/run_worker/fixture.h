#pragma once
// A run-worker test bed: a recording main window and console, a log file of
// the test's own, and the simulated editor as Photoshop. The run body is the test's.

#include <gtest/gtest.h>

#include <string>

#include "app/run_worker.h"
#include "conversion/run_vireola.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "core/shell.h"
#include "photoshop/application.h"
#include "sim/editor.h"
#include "sim/sim_application.h"
#include "support/console_recorder.h"
#include "support/recording_shell.h"
#include "support/scratch_dir.h"

namespace vireola::testing {

class RunWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    log_path = dir.file("vireola_debug.log");
    app_paths().log_file = log_path;
    logfile::configure(log_path);
    set_console_sink(&console);
    shell::set_shell(&window);
    sim::Editor::instance().restart();
    photoshop::set_factory(&sim::make_application);
  }
  void TearDown() override {
    conversion::set_run_body({});
    photoshop::set_factory({});
    shell::set_shell(nullptr);
    set_console_sink(nullptr);
    logfile::close();
    sim::Editor::instance().restart();
    reset_app_state();
  }

  // The log file's text so far.
  std::string log_text() { return read_file(log_path); }
  bool logged(const std::string& piece) { return log_text().find(piece) != std::string::npos; }

  // The window is idle again, as the clean-up leaves it.
  void expect_idle() {
    EXPECT_FALSE(app_state().processing.load());
    EXPECT_FALSE(app_state().temp_tiff_path.has_value());
    EXPECT_EQ(window.button_text(), "Select file");
    auto command = window.button_command();
    ASSERT_TRUE(command);
    auto* target = command.target<void (*)()>();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(*target, &start_processing);
    const auto options = window.options_history();
    ASSERT_FALSE(options.empty());
    EXPECT_TRUE(options.back());
  }

  ScratchDir dir{"run-worker"};
  std::filesystem::path log_path;
  RecordingShell window;
  ConsoleRecorder console;
};

}  // namespace vireola::testing
