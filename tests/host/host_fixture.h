#pragma once
// Shared set-up of the host-service tests: a fresh temporary folder, the log file written
// there, console lines captured, the process-wide state reset and a fake drive table
// installed.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "host/disk_monitor.h"
#include "host/temp_path.h"
#include "host/fake_system.h"

namespace vireola::test {

class CapturedConsole : public ConsoleSink {
 public:
  void write_line(const std::string& text, bool warning) override {
    std::lock_guard g(m);
    lines.push_back((warning ? "WARN " : "") + text);
  }
  void write_progress(const std::string& text) override {
    std::lock_guard g(m);
    lines.push_back(text);
  }
  void write_about_link() override {}
  std::vector<std::string> snapshot() {
    std::lock_guard g(m);
    return lines;
  }

 private:
  std::mutex m;
  std::vector<std::string> lines;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() /
          ("vireola-host-" + std::to_string(rd()) + "-" + std::to_string(rd()));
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
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
  }

  // The log messages written so far ("LEVEL - message"), without their time stamps.
  std::vector<std::string> records() {
    std::vector<std::string> out;
    std::ifstream in(log_path);
    std::string line;
    while (std::getline(in, line)) {
      // "YYYY-MM-DD HH:MM:SS - " is 22 characters
      out.push_back(line.size() > 22 ? line.substr(22) : line);
    }
    return out;
  }

  static void touch(const std::filesystem::path& p, const std::string& content = "x") {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  // A path as the log records write it (UTF-8).
  static std::string text(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  }

  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir;
  std::filesystem::path log_path;
  CapturedConsole console;
  std::shared_ptr<FakeSystem> sys;
};

inline constexpr std::uint64_t GiB = 1073741824ULL;

}  // namespace vireola::test
