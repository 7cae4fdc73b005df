#pragma once
// Shared set-up of the host-service tests: a fresh temporary folder, the log file written
// there, console lines captured, the process-wide state reset and a fake drive table
// installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "host/disk_monitor.h"
#include "host/fake_system.h"
#include "host/temp_path.h"
#include "support/console_recorder.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace vireola::test {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path();
    std::filesystem::create_directories(dir / "logs");
    log_path = dir / "logs" / "test.log";
    logfile::configure(log_path);
    set_console_sink(&console);
    reset_app_state();
    host::detail::reset_temp_path_state();
    host::detail::reset_disk_monitor();
    app_paths().script_dir = dir / "program";
    std::filesystem::create_directories(app_paths().script_dir);
    sys = std::make_shared<FakeSystem>(dir / "fake");
    platform::set_current(sys);
  }

  void TearDown() override {
    host::detail::reset_disk_monitor();
    platform::set_current(nullptr);
    set_console_sink(nullptr);
    logfile::close();
  }

  // The log messages written so far ("LEVEL - message"), without their time stamps.
  std::vector<std::string> records() { return testing::log_records(read(log_path)); }

  static void touch(const std::filesystem::path& p, const std::string& content = "x") {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  // A path as the log records write it (UTF-8).
  static std::string text(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  }

  static std::string read(const std::filesystem::path& p) { return testing::read_file(p); }

  testing::ScratchDir scratch{"host"};
  std::filesystem::path dir;
  std::filesystem::path log_path;
  testing::ConsoleRecorder console;
  std::shared_ptr<FakeSystem> sys;
};

inline constexpr std::uint64_t GiB = 1073741824ULL;

}  // namespace vireola::test
