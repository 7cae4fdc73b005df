#pragma once
// A log file per test and a console that records its lines, for the bridge's tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/console.h"
#include "photoshop/application.h"
#include "support/console_recorder.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace vireola::photoshop::testing {

// Fresh application state, a log file of its own, a recording console and no factory
// override, for every test.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    set_factory({});
    log_ = std::make_unique<vireola::testing::LogCapture>(dir_.file("test.log"));
    set_console_sink(&console_);
  }
  void TearDown() override {
    set_console_sink(nullptr);
    log_.reset();
    set_factory({});
  }

  // The log records without their time stamps: "LEVEL - message".
  std::vector<std::string> records() { return log_->records(); }

  vireola::testing::ScratchDir dir_{"bridge"};
  std::unique_ptr<vireola::testing::LogCapture> log_;
  vireola::testing::ConsoleRecorder console_;
};

}  // namespace vireola::photoshop::testing
