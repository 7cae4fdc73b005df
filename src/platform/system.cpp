#include "platform/system.h"

#include <mutex>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace vireola::platform {
namespace {
// Never destroyed: background threads (the disk monitor) may still ask for the system while the
// process ends and runs the destructors of other globals.
struct Current {
  std::mutex mutex;
  std::shared_ptr<System> system;
};
Current& g() {
  static Current* current = new Current;
  return *current;
}
}  // namespace

Arg arg_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end())).native();
}

std::string app_data_text(System& sys) {
  if (auto appdata = sys.env("APPDATA")) return *appdata;
#ifdef _WIN32
  return {};
#else
  if (auto xdg = sys.env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    return *xdg;
  }
  std::string home = sys.env("HOME").value_or("");
  if (home.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  return home.empty() ? std::string() : (std::filesystem::path(home) / ".local" / "share").string();
#endif
}

std::shared_ptr<System> current_ptr() {
  std::lock_guard lock(g().mutex);
  if (!g().system) g().system = native_system();
  return g().system;
}

void set_current(std::shared_ptr<System> sys) {
  std::lock_guard lock(g().mutex);
  g().system = std::move(sys);
}

}  // namespace vireola::platform
