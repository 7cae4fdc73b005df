#include "app/window_close.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "core/app_state.h"
#include "core/cancel.h"
#include "core/console.h"
#include "core/shell.h"
#include "core/ui_call.h"
#include "core/window_registry.h"

namespace vireola {

namespace app {
void destroy_root() {
  QWidget* root = root_window();
  if (!window_exists(root)) return;
  shell::set_shell(nullptr);
  set_console_sink(nullptr);
  shutdown_ui_calls();
  destroy_window(root);
  // Not quit(): that asks every other window to close first, and a window whose close box
  // is its own (the diagram, a dialog) would keep the program running without a window.
  // Before the event loop runs there is none to end: start-up sees the window gone.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}
}  // namespace app

void _on_root_close() {
  if (!app_state().processing) {
    app::destroy_root();
    return;
  }
  do_cancel();
  _wait();
}

void _wait() {
  QWidget* root = root_window();
  if (!window_exists(root)) return;
  if (app_state().processing) {
    QTimer::singleShot(200, root, [] { _wait(); });
    return;
  }
  app::destroy_root();
}

}  // namespace vireola
