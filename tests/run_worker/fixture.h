#pragma once
// A run-worker test bed: a fake main window, a console that records its lines, a log file of
// the test's own, and the simulated editor as Photoshop. The run body is the test's.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_worker.h"
#include "conversion/run_vireola.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "core/shell.h"
#include "photoshop/application.h"
#include "sim/editor.h"
#include "sim/sim_application.h"

namespace vireola::testing {

class FakeShell : public shell::Shell {
 public:
  std::string quality = "Quality";
  bool linear = false;

  std::string quality_value() override { return quality; }
  bool linear_value() override { return linear; }
  void set_options_enabled(bool enabled) override {
    std::lock_guard lock(mutex);
    options.push_back(enabled);
  }
  void set_main_button(const std::string& text, std::function<void()> command) override {
    std::lock_guard lock(mutex);
    button_text = text;
    button_command = std::move(command);
  }
  void show_sat_mask_btn() override {}
  void hide_sat_mask_btn() override {}
  void show_local_contrast_btn() override {}
  void hide_local_contrast_btn() override {}
  void show_export_btn() override {}
  void hide_export_btn() override {}

  std::mutex mutex;
  std::vector<bool> options;  // every set_options_enabled, in order
  std::string button_text;
  std::function<void()> button_command;
};

class FakeConsole : public ConsoleSink {
 public:
  void write_line(const std::string& text, bool) override {
    std::lock_guard lock(mutex);
    lines.push_back(text);
  }
  void write_progress(const std::string& text) override { write_line(text, false); }
  void write_about_link() override {
    std::lock_guard lock(mutex);
    lines.push_back("<link>");
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class RunWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    log_path = std::filesystem::path(dir.path().toStdString()) / "vireola_debug.log";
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
  std::string log_text() {
    logfile::close();
    std::ifstream in(log_path);
    std::stringstream s;
    s << in.rdbuf();
    logfile::configure(log_path);
    return s.str();
  }
  bool logged(const std::string& piece) { return log_text().find(piece) != std::string::npos; }

  // The window is idle again, as the clean-up leaves it.
  void expect_idle() {
    EXPECT_FALSE(app_state().processing.load());
    EXPECT_FALSE(app_state().temp_tiff_path.has_value());
    std::lock_guard lock(window.mutex);
    EXPECT_EQ(window.button_text, "Select file");
    ASSERT_TRUE(window.button_command);
    auto* target = window.button_command.target<void (*)()>();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(*target, &start_processing);
    ASSERT_FALSE(window.options.empty());
    EXPECT_TRUE(window.options.back());
  }

  QTemporaryDir dir;
  std::filesystem::path log_path;
  FakeShell window;
  FakeConsole console;
};

}  // namespace vireola::testing
