#include "core/ui_call.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <map>
#include <mutex>

namespace vireola {
namespace {

struct Registry {
  std::mutex mutex;
  bool shut_down = false;
  std::size_t next = 0;
  std::map<std::size_t, ui_detail::Abandon> waiters;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void post_ordered(QObject* receiver, std::function<void()> task) {
  static std::mutex handoff;
  std::lock_guard posting(handoff);
  QMetaObject::invokeMethod(
      receiver,
      [task = std::move(task)] {
        { std::lock_guard handed_over(handoff); }
        task();
      },
      Qt::QueuedConnection);
}

namespace ui_detail {

bool on_window_thread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool post(std::function<void()> task) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto* app = QCoreApplication::instance();
  if (r.shut_down || !app) return false;
  post_ordered(app, std::move(task));
  return true;
}

std::size_t add_waiter(Abandon abandon) {
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  if (r.shut_down) {
    lock.unlock();
    abandon();
    return static_cast<std::size_t>(-1);
  }
  std::size_t t = r.next++;
  r.waiters.emplace(t, std::move(abandon));
  return t;
}

void remove_waiter(std::size_t ticket) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.waiters.erase(ticket);
}

}  // namespace ui_detail

void shutdown_ui_calls() {
  std::map<std::size_t, ui_detail::Abandon> waiters;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.shut_down = true;
    waiters.swap(r.waiters);
  }
  for (auto& [t, abandon] : waiters) abandon();
}

void enable_ui_calls() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.shut_down = false;
}

}  // namespace vireola
