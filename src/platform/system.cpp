#include "platform/system.h"

#include <mutex>

namespace vireola::platform {
namespace {
std::mutex g_mutex;
std::shared_ptr<System> g_current;
}  // namespace

Arg arg_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end())).native();
}

std::shared_ptr<System> current_ptr() {
  std::lock_guard lock(g_mutex);
  if (!g_current) g_current = native_system();
  return g_current;
}

void set_current(std::shared_ptr<System> sys) {
  std::lock_guard lock(g_mutex);
  g_current = std::move(sys);
}

}  // namespace vireola::platform
