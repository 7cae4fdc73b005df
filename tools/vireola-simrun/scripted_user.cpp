#include "scripted_user.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "core/cancel.h"
#include "core/errors.h"
#include "core/window_registry.h"
#include "host/input_file.h"

namespace vireola::simrun {
namespace {

// Marks a window the user has dealt with on the window itself: a set of addresses would take a
// later window built at a freed address for one already answered.
constexpr const char* ACTED = "vireola_scripted_user_acted";

QPushButton* button(QWidget* window, const QString& text) {
  for (auto* b : window->findChildren<QPushButton*>()) {
    if (b->text() == text && b->isVisible() && b->isEnabled()) return b;
  }
  return nullptr;
}

QPushButton* skip_button(QWidget* window) {
  for (auto* b : window->findChildren<QPushButton*>()) {
    if (b->objectName() == "skip") return b;
  }
  return nullptr;
}

// The box's message: its longest label text.
std::string message_of(QWidget* window) {
  QString best;
  for (auto* l : window->findChildren<QLabel*>()) {
    if (l->text().size() > best.size()) best = l->text();
  }
  return best.toStdString();
}

bool is_sampling_dialog(const std::string& title) {
  return title == "Mask sampling" || title == "Image sampling";
}

}  // namespace

ScriptedUser::ScriptedUser(UserPlan plan, EditorHands hands)
    : plan_(std::move(plan)), hands_(std::move(hands)) {
  qApp->installEventFilter(this);
  // Windows already up when the user sits down.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) consider_later(w);
  }
}

ScriptedUser::~ScriptedUser() { qApp->removeEventFilter(this); }

std::vector<std::string> ScriptedUser::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::optional<std::string> ScriptedUser::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void ScriptedUser::note(std::string what) {
  std::lock_guard lock(mutex_);
  seen_.push_back(std::move(what));
}

bool ScriptedUser::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Show || failed_ || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->isWindow()) {
    consider_later(widget);
  } else if (pending_ && widget->objectName() == "error" && widget->window() == pending_) {
    // The dialog shows its error line: the answer was refused, and the plan has no other.
    QPointer<QWidget> dialog = pending_;
    pending_ = nullptr;
    QMetaObject::invokeMethod(
        this,
        [this, dialog] {
          guarded([&] {
            note((dialog ? dialog->windowTitle().toStdString() : std::string("dialog")) +
                 ": refused");
            do_cancel();
          });
        },
        Qt::QueuedConnection);
  }
  return false;
}

void ScriptedUser::consider_later(QWidget* window) {
  QPointer<QWidget> target = window;
  QMetaObject::invokeMethod(
      this,
      [this, target] {
        if (target) guarded([&] { consider(target); });
      },
      Qt::QueuedConnection);
}

void ScriptedUser::guarded(const std::function<void()>& step) {
  if (failed_) return;
  try {
    step();
  } catch (...) {
    fail(error_text(std::current_exception()));
  }
}

void ScriptedUser::fail(const std::string& why) {
  failed_ = true;
  {
    std::lock_guard lock(mutex_);
    failure_ = why;
    seen_.push_back("failed: " + why);
  }
  // End the run where it waits: the file dialog gives no file, a sampling dialog a cancel.
  try {
    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      d->reject();
    } else {
      do_cancel();
    }
  } catch (...) {
    // Nothing more a user can do; the session's time limit still holds.
  }
}

void ScriptedUser::consider(QWidget* window) {
  if (!window->isVisible() || !window_exists(window) || window->property(ACTED).toBool()) return;
  if (qobject_cast<QFileDialog*>(window)) {
    window->setProperty(ACTED, true);
    answer_file_dialog(window);
    return;
  }
  const std::string title = window->windowTitle().toStdString();
  if (is_sampling_dialog(title)) {
    if (!button(window, "OK")) return;
    window->setProperty(ACTED, true);
    act_on_selection_dialog(window, title);
    return;
  }
  QPushButton* ok = button(window, "OK");
  if (!ok) return;
  window->setProperty(ACTED, true);
  note("info " + title + ": " + message_of(window));
  ok->click();
}

void ScriptedUser::answer_file_dialog(QWidget* window) {
  auto* dialog = static_cast<QFileDialog*>(window);
  note("file dialog");
  if (!plan_.input) {
    dialog->reject();
    return;
  }
  if (!host::detail::answer_file_dialog(*dialog, *plan_.input)) {
    fail("the file dialog cannot name the input file (its path is not UTF-8 text): " +
         plan_.input->string());
    return;
  }
  if (plan_.after_file_choice) plan_.after_file_choice();
}

void ScriptedUser::act_on_selection_dialog(QWidget* dialog, const std::string& title) {
  const bool mask = title == "Mask sampling";
  if (mask && plan_.skip_mask) {
    if (QPushButton* skip = skip_button(dialog)) {
      note(title + ": skip");
      skip->click();
      return;
    }
  }
  if (mask && plan_.mask && hands_.select) {
    hands_.select(*plan_.mask);
  } else if (!mask && plan_.corners && hands_.place_samplers) {
    hands_.place_samplers(*plan_.corners);
  } else {
    note(title + ": cancel");
    do_cancel();
    return;
  }
  note(title + ": OK");
  pending_ = dialog;
  button(dialog, "OK")->click();
}

}  // namespace vireola::simrun
