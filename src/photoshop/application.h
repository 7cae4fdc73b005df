#pragma once
// What one COM application object of "Photoshop.Application" offers, as one interface with two
// implementations: the COM client on Windows and the simulated editor elsewhere. Qt-free, so the
// Windows client builds without Qt.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/errors.h"

namespace vireola::photoshop {

// A script's result as the automation layer hands it over: Photoshop answers text, so numbers
// usually arrive as "12" or "239.5"; an undefined value arrives as none. Other VARIANT types the
// COM client meets are kept as they are.
class ScriptValue {
 public:
  using Storage = std::variant<std::monostate, std::string, double, bool>;
  ScriptValue() = default;
  ScriptValue(std::string text) : v_(std::move(text)) {}
  ScriptValue(const char* text) : v_(std::string(text)) {}
  ScriptValue(double number) : v_(number) {}
  ScriptValue(bool flag) : v_(flag) {}

  bool is_none() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }
  bool is_number() const { return std::holds_alternative<double>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  const Storage& storage() const { return v_; }

  // The value's text form: none and empty text both give "", numbers their shortest decimal
  // form, booleans "True"/"False".
  std::string text() const;

  friend bool operator==(const ScriptValue&, const ScriptValue&) = default;

 private:
  Storage v_;
};

// A failed COM call: its HRESULT and the text Windows and Photoshop give for it.
class ComError : public Error {
 public:
  ComError(std::int32_t hresult, std::string description,
           std::source_location where = std::source_location::current());
  const char* kind() const noexcept override { return "ComError"; }
  std::int32_t hresult() const noexcept { return hresult_; }
  const std::string& description() const noexcept { return description_; }

 private:
  std::int32_t hresult_;
  std::string description_;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual std::string version() = 0;
  virtual ScriptValue do_javascript(const std::string& source) = 0;
  virtual void open(const std::filesystem::path& path) = 0;
  virtual void set_display_dialogs(int mode) = 0;
};

using ApplicationPtr = std::shared_ptr<Application>;
using Factory = std::function<ApplicationPtr()>;

// A fresh application object for "Photoshop.Application" (starts Photoshop when needed).
// Throws ComError when none can be made.
ApplicationPtr dispatch();

// Replaces the factory behind dispatch() (tests); an empty function restores the platform's.
void set_factory(Factory factory);

}  // namespace vireola::photoshop
