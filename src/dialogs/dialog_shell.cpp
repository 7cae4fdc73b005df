/*
 * Provides the hidden window frame that dialogs are filled into, their delayed centred display,
 * and a message box that blocks its caller. The order is create_dialog, then adding content to its
 * layout, then center_dialog, which measures that content. A dialog does not close itself: its
 * close handler decides, and destroy_window removes it. show_info waits by pumping events in its
 * own loop, so other handlers of the window thread can run before it returns.
 */
#include "dialogs/dialog_shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/app_state.h"
#include "core/guard.h"
#include "core/window_registry.h"
#include "dialogs/picture.h"
#include "dialogs/style.h"

namespace vireola::dialogs {
namespace {

void bring_to_front(QWidget* w) {
  w->raise();
  w->activateWindow();
}

}  // namespace

DialogWindow::DialogWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {}

void DialogWindow::closeEvent(QCloseEvent* event) {
  // The window manager never closes a dialog by itself: the handler decides.
  event->ignore();
  if (on_close_) run_guarded(on_close_);
}

DialogWindow* create_dialog(const QString& title) {
  auto* dialog = new DialogWindow(root_window());
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setWindowTitle(title);
  set_window_colour(dialog, QColor(BG_COLOR));
  // The window takes the size its content asks for and keeps it.
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The window follows its layout's size hint, so it also grows when content is added or shown
  // later.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  set_icon_later(dialog);
  return dialog;
}

QSize screen_size(const QWidget* window) {
  QScreen* screen =
      window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  // With no screen at all the size is 0 x 0, which gives negative positions rather than a crash.
  return screen ? screen->geometry().size() : QSize(0, 0);
}

QPoint centred_position(QSize screen, QSize window) {
  // A window wider than the screen shows why floor_div is used: 1000 - 1005 = -5 becomes -3, where
  // plain division would give -2.
  return {floor_div(screen.width() - window.width(), 2),
          floor_div(screen.height() - window.height(), 2)};
}

void center_dialog(QWidget* dialog) {
  if (dialog->layout()) dialog->layout()->activate();
  dialog->adjustSize();
  dialog->move(centred_position(screen_size(dialog), dialog->size()));
  QPointer<QWidget> guard = dialog;
  QTimer::singleShot(60, dialog, [guard] {
    if (!window_exists(guard)) return;
    guard->show();
    bring_to_front(guard);
    // The window may be destroyed between the two timers, so each checks the guard again before
    // touching it.
    QTimer::singleShot(150, guard, [guard] {
      if (window_exists(guard)) bring_to_front(guard);
    });
  });
}

void show_info(const QString& title, const QString& message) {
  DialogWindow* box = create_dialog(title);
  QPointer<QWidget> guard = box;
  app_state().current_dialog = box;
  // Shared rather than local, because the button and the close handler keep their copies until the
  // window goes, which is after this function has returned.
  auto closed = std::make_shared<bool>(false);

  auto* label = make_label(message, QColor(TEXT_FG), ui_font(12), 350, box);
  box->layout()->addWidget(padded(label, 20, 20, 20, 20));
  auto* ok = make_button("OK", box, 100, 28, 6, BUTTON_COLOR, BUTTON_HOVER);
  box->layout()->addWidget(padded(ok, 0, 10, 0, 10));
  // setAlignment only finds widgets the layout holds directly, so it is given the button's parent
  // instead of the button.
  box->layout()->setAlignment(ok->parentWidget(), Qt::AlignHCenter);

  auto on_ok = [closed, guard] {
    *closed = true;
    // Setting the flag ends the wait below; the window itself follows 50 ms later, once events are
    // processed again.
    QTimer::singleShot(50, guard, [guard] { destroy_window(guard); });
  };
  QObject::connect(ok, &QPushButton::clicked, box, guarded(on_ok));
  box->set_close_handler(on_ok);
  center_dialog(box);

  AppState& s = app_state();
  while (!*closed) {
    if (!window_exists(guard)) break;
    // Runs before the cancel check, so a cancel raised by one of these events is noticed in the
    // same pass.
    QApplication::processEvents(QEventLoop::AllEvents);
    {
      std::lock_guard lock(s.cancel_lock);
      if (s.cancel_requested) {
        destroy_window(guard);
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  app_state().current_dialog = nullptr;
}

}  // namespace vireola::dialogs
