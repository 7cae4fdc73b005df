/*
 * Supplies application objects through a replaceable factory and turns script values and COM
 * failures into text. dispatch prefers the factory given to set_factory and otherwise uses the
 * default one. Both are kept in a single static object whose mutex guards every read and
 * replacement.
 */
#include "photoshop/application.h"

#include <cstdio>
#include <mutex>

#include "photoshop/script.h"

#if defined(_WIN32)
#include "photoshop/com/com_application.h"
#endif

namespace vireola::photoshop {

std::string ScriptValue::text() const {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(double d) const { return detail::js_number_text(d); }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
  };
  return std::visit(Visitor{}, v_);
}

std::string hresult_hex(std::int32_t hresult) {
  // Room for "0x", eight digits and the terminator. The unsigned cast prints the bit pattern, so
  // -2147352567 gives 0x80020009.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X",
                static_cast<unsigned>(static_cast<std::uint32_t>(hresult)));
  return buf;
}

namespace {

std::string com_error_text(std::int32_t hresult, const std::string& description) {
  std::string text = "HRESULT " + hresult_hex(hresult);
  if (!description.empty()) text += ": " + description;
  return text;
}

struct Factories {
  std::mutex mutex;
  Factory override_factory;
  Factory default_factory =
#if defined(_WIN32)
      [] { return com::make_application(); };
#else
      {};
#endif
};

Factories& factories() {
  static Factories f;
  return f;
}

}  // namespace

ComError::ComError(std::int32_t hresult, std::string description, std::source_location where)
    : Error(com_error_text(hresult, description), where),
      hresult_(hresult),
      description_(std::move(description)) {}

ApplicationPtr dispatch() {
  // The factory is copied under the lock and called after its release, so a slow start does not
  // block other threads and a factory may itself call set_factory without deadlock.
  Factory factory;
  {
    auto& f = factories();
    std::lock_guard lock(f.mutex);
    factory = f.override_factory ? f.override_factory : f.default_factory;
  }
  if (!factory) {
    throw ComError(HRESULT_REGDB_E_CLASSNOTREG,
                   "Class not registered (no Photoshop implementation is installed)");
  }
  ApplicationPtr app = factory();
  // A factory that returns null is reported as an error, so callers of dispatch never receive a
  // null pointer.
  if (!app) {
    throw ComError(HRESULT_REGDB_E_CLASSNOTREG, "Class not registered (no application object)");
  }
  return app;
}

void set_factory(Factory factory) {
  auto& f = factories();
  std::lock_guard lock(f.mutex);
  f.override_factory = std::move(factory);
}

void set_default_factory(Factory factory) {
  auto& f = factories();
  std::lock_guard lock(f.mutex);
  f.default_factory = std::move(factory);
}

}  // namespace vireola::photoshop
