#pragma once
// A log file per test and a console sink that records lines, for the bridge's tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "photoshop/application.h"

namespace vireola::photoshop::testing {

// The process's one Qt application object (QJSEngine and posted calls need one).
inline QCoreApplication& qt_app() {
  static int argc = 1;
  static char name[] = "vireola_photoshop_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

class RecordingConsole : public ConsoleSink {
 public:
  void write_line(const std::string& text, bool warning) override {
    lines.push_back(warning ? "WARNING " + text : text);
  }
  void write_progress(const std::string& text) override { lines.push_back(text); }
  void write_about_link() override { lines.push_back("<about link>"); }
  std::vector<std::string> lines;
};

// Fresh application state, a log file of its own, a recording console and no factory
// override, for every test.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    set_factory({});
    dir_ = std::filesystem::temp_directory_path() /
           ("vireola_bridge_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    logfile::configure(dir_ / "test.log");
    set_console_sink(&console_);
  }
  void TearDown() override {
    set_console_sink(nullptr);
    logfile::close();
    set_factory({});
    std::filesystem::remove_all(dir_);
  }

  // The log records' texts without their time stamps: "LEVEL - message".
  std::vector<std::string> records() {
    logfile::close();
    std::ifstream in(dir_ / "test.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      // "%Y-%m-%d %H:%M:%S - " is 22 characters.
      out.push_back(line.size() > 22 ? line.substr(22) : line);
    }
    logfile::configure(dir_ / "test.log");
    return out;
  }

  RecordingConsole console_;
  std::filesystem::path dir_;
};

}  // namespace vireola::photoshop::testing
