/*
 * Lets a calling thread wait until the user confirms a step and a check accepts it. The window is
 * built and changed through _ui_call, while the caller polls a set of atomic flags every 20 ms;
 * the buttons do nothing but set those flags. On OK the caller runs the check itself and either
 * finishes or has the error text shown. Skip, a cancel request or an exception also end the wait,
 * and the window is then closed on each of these paths.
 */
#include "dialogs/selection_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/app_state.h"
#include "core/cancel.h"
#include "core/guard.h"
#include "core/log_file.h"
#include "core/ui_call.h"
#include "core/window_registry.h"
#include "dialogs/dialog_shell.h"
#include "dialogs/help_image.h"
#include "dialogs/style.h"

namespace vireola::dialogs {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kErrorWrap = 400;

// Shared by the waiting worker and the dialog's buttons, which may outlive the wait by the
// 50 ms before the window goes.
struct State {
  std::atomic<bool> clicked{false};
  std::atomic<bool> done{false};
  std::atomic<bool> skipped{false};
};

struct Ui {
  // Guarded pointers, because the window and its children can disappear while the wait is still
  // going on.
  QPointer<QWidget> dialog;
  QPointer<QLabel> error;
  QPointer<QGridLayout> grid;
};

void build(const SelectionDialog& req, int cols, const std::shared_ptr<State>& state, Ui& ui) {
  DialogWindow* dialog = create_dialog(q(req.title));
  app_state().current_dialog = dialog;
  // Closing the window is treated as a cancel, not as a skip; the waiting loop learns of it
  // through `cancel_requested`.
  dialog->set_close_handler([] { do_cancel(); });

  auto* holder = new QWidget(dialog);
  auto* grid = new QGridLayout(holder);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  dialog->layout()->addWidget(holder);

  auto* instruction = make_label(q(req.instruction), QColor(TEXT_FG), ui_font(12), 440, holder);
  grid->addWidget(padded(instruction, 20, 20, 20, 10), 0, 0, 1, cols);

  std::error_code ec;
  if (req.help_image && !req.help_image->empty() && std::filesystem::exists(*req.help_image, ec)) {
    auto* help = make_button("i", holder, 30, 30, 15, BUTTON_COLOR, BUTTON_HOVER);
    help->setFont(ui_font(15, true));
    help->setObjectName("help");
    QPointer<QWidget> parent = dialog;
    // Path and title are copied, since the button can still be clicked after the request has gone
    // out of use.
    auto path = *req.help_image;
    QString title = q(req.title);
    QObject::connect(help, &QPushButton::clicked, holder, guarded([parent, path, title] {
                       if (window_exists(parent)) _show_help_image(parent, path, title);
                     }));
    // Column `cols` is the one right of the instruction, which spans columns 0 to cols - 1: column
    // 1 without a skip button, column 2 with one.
    grid->addWidget(padded(help, 0, 20, 12, 10), 0, cols, Qt::AlignTop | Qt::AlignRight);
  }

  auto* error =
      make_label(q(req.error_msg), QColor("#ff6b6b"), ui_font(12, true), kErrorWrap, holder);
  error->setObjectName("error");
  // Not in the grid yet: row 1 stays free for it between the instruction in row 0 and the buttons
  // in row 2.
  error->hide();

  auto press_ok = [state] { state->clicked = true; };
  if (!req.skip_label.empty()) {
    auto* frame = new QWidget(holder);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(0);
    auto* ok = make_button("OK", frame);
    auto* skip = make_button(q(req.skip_label), frame);
    skip->setObjectName("skip");
    row->addWidget(padded(ok, 6, 0, 6, 0));
    row->addWidget(padded(skip, 6, 0, 6, 0));
    QObject::connect(ok, &QPushButton::clicked, holder, press_ok);
    QObject::connect(skip, &QPushButton::clicked, holder, [state] {
      // Set before `done`, so that a caller who sees `done` also sees the skip.
      state->skipped = true;
      state->done = true;
    });
    grid->addWidget(frame, 2, 0, 1, 2, Qt::AlignHCenter);
  } else {
    auto* ok = make_button("OK", holder);
    QObject::connect(ok, &QPushButton::clicked, holder, press_ok);
    grid->addWidget(padded(ok, 0, 10, 0, 10), 2, 0, Qt::AlignHCenter);
  }

  center_dialog(dialog);
  ui.error = error;
  ui.grid = grid;
  ui.dialog = dialog;
}

void show_error(Ui& ui, int cols, const CheckResult& res) {
  QLabel* error = ui.error.data();
  QGridLayout* grid = ui.grid.data();
  if (!window_exists(ui.dialog) || !error || !grid) return;
  // A text result replaces the message; a plain false leaves the label's current text, which
  // starts out as `error_msg`.
  if (const auto* text = std::get_if<std::string>(&res)) {
    error->setText(q(*text));
    wrap_label(error, kErrorWrap);
  }
  // True only for the first refusal, so the label is placed in the grid once. isHidden reports the
  // label's own state, so this also works while the dialog is not on screen yet.
  if (error->isHidden()) {
    grid->addWidget(padded(error, 20, 0, 20, 10), 1, 0, 1, cols);
    error->show();
  }
}

void close_window(Ui& ui) {
  QPointer<QWidget> dialog = ui.dialog;
  if (window_exists(dialog)) {
    QTimer::singleShot(50, dialog, [dialog] { destroy_window(dialog); });
  }
  // Cleared at once, although the window lives on for another 50 ms.
  app_state().current_dialog = nullptr;
}

}  // namespace

bool _selection_dialog(const SelectionDialog& req) {
  auto state = std::make_shared<State>();
  Ui ui;
  const int cols = req.skip_label.empty() ? 1 : 2;

  // The callback refers to locals of this function, so the code relies on _ui_call finishing it
  // before returning.
  _ui_call([&] { build(req, cols, state, ui); });

  AppState& s = app_state();
  try {
    while (!state->done) {
      {
        // The lock is held only for this look at the flag and not during the check below, so a
        // slow check does not block a cancel.
        std::lock_guard lock(s.cancel_lock);
        if (s.cancel_requested) {
          logfile::info(req.title + ": cancelled");
          break;
        }
      }
      // Reads and clears in one step. Several clicks during a running check collapse into a single
      // further check, and none is lost between reading and clearing.
      if (state->clicked.exchange(false)) {
        CheckResult res = req.check_callback();
        const bool accepted = std::holds_alternative<bool>(res) && std::get<bool>(res);
        logfile::info(req.title + ": OK clicked -> " + (accepted ? "accepted" : "refused"));
        if (accepted) {
          state->done = true;
        } else {
          _ui_call([&] { show_error(ui, cols, res); });
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } catch (...) {
    try {
      _ui_call([&] { close_window(ui); });
    } catch (const WindowGone&) {
    }
    throw;
  }
  _ui_call([&] { close_window(ui); });
  if (state->skipped) logfile::info(req.title + ": " + req.skip_label + " clicked");
  // A skip pressed while a check is running still counts, even if that check accepts.
  return state->skipped;
}

// The result is dropped, so a caller can tell a cancelled wait from an accepted one only by the
// cancel state.
void show_selection_dialog(const std::string& title, const std::string& instruction,
                           const std::string& error_msg, CheckCallback check_callback,
                           std::optional<std::filesystem::path> help_image) {
  _selection_dialog(
      {title, instruction, error_msg, std::move(check_callback), "", std::move(help_image)});
}

// True means the skip button was pressed; false covers both an accepted check and a cancel.
bool show_selection_dialog_with_skip(const std::string& title, const std::string& instruction,
                                     const std::string& error_msg, CheckCallback check_callback,
                                     const std::string& skip_label,
                                     std::optional<std::filesystem::path> help_image) {
  return _selection_dialog({title, instruction, error_msg, std::move(check_callback), skip_label,
                            std::move(help_image)});
}

}  // namespace vireola::dialogs
