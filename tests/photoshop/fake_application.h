#pragma once
// A stand-in for one Photoshop application object: records every call and answers scripts
// through a function the test sets.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "photoshop/application.h"

namespace vireola::photoshop::testing {

class FakeApplication : public Application {
 public:
  using ScriptHandler = std::function<ScriptValue(const std::string&)>;

  explicit FakeApplication(ScriptHandler handler = {}) : handler_(std::move(handler)) {}

  std::string version() override {
    ++version_calls;
    if (version_failure) std::rethrow_exception(version_failure);
    return "26.0.0";
  }
  ScriptValue do_javascript(const std::string& source) override {
    scripts.push_back(source);
    return handler_ ? handler_(source) : ScriptValue();
  }
  void open(const std::filesystem::path& path) override { opened.push_back(path); }
  void set_display_dialogs(int mode) override { display_dialogs.push_back(mode); }

  std::vector<std::string> scripts;
  std::vector<std::filesystem::path> opened;
  std::vector<int> display_dialogs;
  int version_calls = 0;
  std::exception_ptr version_failure;

 private:
  ScriptHandler handler_;
};

// A handler that answers every script with `value`.
inline FakeApplication::ScriptHandler answer(ScriptValue value) {
  return [value](const std::string&) { return value; };
}

// A handler that fails every script with a COM error.
inline FakeApplication::ScriptHandler fail_with(std::int32_t hresult, std::string description) {
  return [hresult, description](const std::string&) -> ScriptValue {
    throw ComError(hresult, description);
  };
}

}  // namespace vireola::photoshop::testing
