#include "core/shell.h"

#include <atomic>

namespace vireola::shell {
namespace {
std::atomic<Shell*> g_shell{nullptr};
}

void set_shell(Shell* s) { g_shell.store(s); }
Shell* current() { return g_shell.load(); }

}  // namespace vireola::shell
