/*
 * Tracks the main window and treats a window as gone from the moment it is marked, before Qt
 * deletes it. The mark is a dynamic property that `destroy_window` sets and `window_exists` looks
 * for.
 */
#include "core/window_registry.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace vireola {
namespace {

constexpr const char* kDestroyed = "vireola_destroyed";

QPointer<QWidget>& root_ref() {
  static QPointer<QWidget> root;
  return root;
}

}  // namespace

QWidget* root_window() { return root_ref().data(); }

void set_root_window(QWidget* root) { root_ref() = root; }

bool window_exists(const QWidget* window) {
  // Climbs through the parents because only the destroyed window itself carries the mark, not its
  // children.
  for (const QWidget* w = window; w; w = w->parentWidget()) {
    if (w->property(kDestroyed).toBool()) return false;
  }
  return window != nullptr;
}

void destroy_window(QWidget* window) {
  if (!window_exists(window)) return;
  // Marked before hiding, so a hide handler that calls back here returns at once.
  window->setProperty(kDestroyed, true);
  window->hide();
  window->deleteLater();
}

}  // namespace vireola
