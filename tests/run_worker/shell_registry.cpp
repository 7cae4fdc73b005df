// The window-side registry lives with the main window (vireola::app), which these tests do not
// link: the run worker sees the tests' fake window through this one.
#include <atomic>

#include "app/shell.h"

namespace vireola::shell {
namespace {
std::atomic<Shell*> g_shell{nullptr};
}
void set_shell(Shell* shell) { g_shell = shell; }
Shell* current() { return g_shell.load(); }
}  // namespace vireola::shell
