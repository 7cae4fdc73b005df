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

  // The value's text form: none and empty text both give "", numbers as JavaScript writes
  // them ("12", "239.5"), booleans "True"/"False".
  std::string text() const;

  friend bool operator==(const ScriptValue&, const ScriptValue&) = default;

 private:
  Storage v_;
};

// HRESULTs the program names, with the values of the Windows constants after "HRESULT_".
inline constexpr std::int32_t to_hresult(std::uint32_t bits) {
  return static_cast<std::int32_t>(bits);
}
inline constexpr std::int32_t HRESULT_DISP_E_EXCEPTION = to_hresult(0x80020009u);
inline constexpr std::int32_t HRESULT_DISP_E_TYPEMISMATCH = to_hresult(0x80020005u);
inline constexpr std::int32_t HRESULT_REGDB_E_CLASSNOTREG = to_hresult(0x80040154u);
inline constexpr std::int32_t HRESULT_CO_E_CLASSSTRING = to_hresult(0x800401F3u);
inline constexpr std::int32_t HRESULT_RPC_E_DISCONNECTED = to_hresult(0x80010108u);
inline constexpr std::int32_t HRESULT_RPC_S_SERVER_UNAVAILABLE = to_hresult(0x800706BAu);
inline constexpr std::int32_t HRESULT_RPC_S_CALL_FAILED = to_hresult(0x800706BEu);

// "0x80020009": eight upper-case hex digits.
std::string hresult_hex(std::int32_t hresult);

// A failed COM call: its HRESULT and the text Windows and Photoshop give for it. The
// description holds everything known about the failure (for the COM client: the system
// message, then the EXCEPINFO source and description); what() is "HRESULT 0x80020009",
// followed by ": " and the description when there is one.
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
// Throws ComError when none can be made. Safe from any thread.
ApplicationPtr dispatch();

// Replaces the factory behind dispatch() (tests); an empty function restores the platform's.
void set_factory(Factory factory);

// The platform's implementation behind dispatch(). On Windows it is the COM client from the
// start. Elsewhere there is none until start-up installs the simulated editor's
// (sim::make_application); until then dispatch() fails as on a machine without Photoshop
// (REGDB_E_CLASSNOTREG). An empty function removes it.
void set_default_factory(Factory factory);

}  // namespace vireola::photoshop
