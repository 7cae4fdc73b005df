// The window-side registry, until the main window's own is built.
#include <atomic>

#include "app/shell.h"

namespace vireola::shell {
namespace {
std::atomic<Shell*> g_shell{nullptr};
}
void set_shell(Shell* shell) { g_shell = shell; }
Shell* current() { return g_shell.load(); }
}  // namespace vireola::shell
