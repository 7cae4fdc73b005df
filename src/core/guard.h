#pragma once
// Handlers of the window thread (button commands, link clicks, timers) must not let an error
// escape into the toolkit: it is reported on the standard error stream and the event loop
// goes on.

#include <functional>
#include <utility>

namespace vireola {

// Runs `fn`, reporting any error that escapes it on stderr.
void run_guarded(const std::function<void()>& fn) noexcept;

// Wraps `fn` into a handler that runs it guarded.
template <class Fn>
auto guarded(Fn fn) {
  return [fn = std::move(fn)]() mutable { run_guarded(fn); };
}

}  // namespace vireola
