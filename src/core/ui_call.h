#pragma once
// `_ui_call`: runs a callable on the window thread and waits for it, without time-out, then
// returns its result or re-raises its error in the caller. On the window thread it runs the
// callable at once. Once the window side has shut down (`shutdown_ui_calls`), calls from
// workers fail with WindowGone instead of waiting for an event loop that no longer turns.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

#include "core/errors.h"

class QObject;

namespace vireola {

class WindowGone : public Error {
 public:
  WindowGone(std::source_location where = std::source_location::current())
      : Error("the main window is gone", where) {}
  const char* kind() const noexcept override { return "WindowGone"; }
};

// Posts `task` to the event loop of `receiver`'s thread, to run there unless `receiver` is gone
// by then. The task first takes a lock that is held while it is posted, and that it reaches
// without reading the posted call's own memory: what the posting thread wrote before is then
// ordered before the task for every checker too (ThreadSanitizer cannot see the locking inside
// Qt's event queue).
void post_ordered(QObject* receiver, std::function<void()> task);

namespace ui_detail {
bool on_window_thread();
// Posts `task` to the window thread's event loop (through post_ordered). Returns false when the
// window side is shut down; then the task is dropped unrun.
bool post(std::function<void()> task);
// Registers a waiter that shutdown wakes with WindowGone; returns its ticket.
using Abandon = std::function<void()>;
std::size_t add_waiter(Abandon abandon);
void remove_waiter(std::size_t ticket);
}  // namespace ui_detail

// Called by the window side when its event loop ends: wakes every waiting worker and makes
// later calls fail with WindowGone.
void shutdown_ui_calls();
// Re-arms the hand-off (tests that build several windows in one process).
void enable_ui_calls();

template <class Fn>
auto _ui_call(Fn&& fn) -> std::invoke_result_t<Fn&> {
  using R = std::invoke_result_t<Fn&>;
  if (ui_detail::on_window_thread()) return fn();

  // Whoever claims the call first settles it: the task on the window thread (which then runs
  // fn to the end, so that fn never outlives the caller's frame) or a shutdown that abandons it.
  auto promise = std::make_shared<std::promise<R>>();
  auto claimed = std::make_shared<std::atomic<bool>>(false);
  auto future = promise->get_future();
  std::size_t ticket = ui_detail::add_waiter([promise, claimed] {
    if (!claimed->exchange(true)) promise->set_exception(std::make_exception_ptr(WindowGone()));
  });
  bool posted = ui_detail::post([promise, claimed, f = std::function<R()>(std::forward<Fn>(fn))] {
    if (claimed->exchange(true)) return;
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        promise->set_value();
      } else {
        promise->set_value(f());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (!posted) {
    ui_detail::remove_waiter(ticket);
    throw WindowGone();
  }
  struct Release {
    std::size_t t;
    ~Release() { ui_detail::remove_waiter(t); }
  } release{ticket};
  return future.get();
}

}  // namespace vireola
