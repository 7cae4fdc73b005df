/*
 * Holds the pointer to the installed shell and supplies default behaviour for shells that lack
 * action buttons or timers of their own. The button defaults only validate their state text. The
 * timer defaults keep a map from id to QTimer: `after` adds an entry, and firing or `after_cancel`
 * removes it.
 */
#include "core/shell.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <map>
#include <stdexcept>

namespace vireola::shell {
namespace {
std::atomic<Shell*> g_shell{nullptr};

// The pending timers of the default `after`, by id. Window thread only.
std::map<TimerId, QPointer<QTimer>>& timers() {
  static std::map<TimerId, QPointer<QTimer>> t;
  return t;
}
// Ids count upwards and aren't reused, so a stale id can't cancel a newer timer.
TimerId g_next_timer = 1;
}  // namespace

void set_shell(Shell* s) { g_shell.store(s); }
Shell* current() { return g_shell.load(); }

bool state_enabled(const std::string& state) {
  if (state == "normal") return true;
  if (state == "disabled") return false;
  throw std::invalid_argument("a button state is \"normal\" or \"disabled\", not \"" + state +
                              "\"");
}

void Shell::set_button_state(ActionButton, const std::string& state) { state_enabled(state); }
void Shell::set_button_fill(ActionButton, const std::string&) {}
void Shell::configure_export_dot(const std::string& state, const std::string&) {
  state_enabled(state);
}

TimerId Shell::after(int delay_ms, std::function<void()> fn) {
  const TimerId id = g_next_timer++;
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setSingleShot(true);
  // The entry goes first, so `fn` may cancel its own id harmlessly. The timer is deleted later
  // because its signal is still being delivered and its connection holds the running lambda.
  QObject::connect(timer, &QTimer::timeout, timer, [id, timer, fn = std::move(fn)] {
    timers().erase(id);
    timer->deleteLater();
    fn();
  });
  timers().emplace(id, timer);
  timer->start(delay_ms < 0 ? 0 : delay_ms);
  return id;
}

void Shell::after_cancel(TimerId id) {
  auto it = timers().find(id);
  if (it == timers().end()) return;
  // The application owns the timers, so one may already be deleted while its entry remains; the
  // QPointer is then null.
  if (QTimer* timer = it->second.data()) {
    timer->stop();
    timer->deleteLater();
  }
  timers().erase(it);
}

}  // namespace vireola::shell
