#include "scripted_user.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "core/cancel.h"
#include "core/window_registry.h"

namespace vireola::simrun {
namespace {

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

// A sampling dialog answered with OK that is still up this many polls later was refused.
constexpr int REFUSED_AFTER_POLLS = 50;

}  // namespace

ScriptedUser::ScriptedUser(UserPlan plan, EditorHands hands)
    : plan_(std::move(plan)), hands_(std::move(hands)) {
  connect(&timer_, &QTimer::timeout, this, &ScriptedUser::poll);
  timer_.start(10);
}

ScriptedUser::~ScriptedUser() = default;

std::vector<std::string> ScriptedUser::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void ScriptedUser::note(std::string what) {
  std::lock_guard lock(mutex_);
  seen_.push_back(std::move(what));
}

void ScriptedUser::poll() {
  if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
    if (acted_.contains(d)) {
      // Qt's own dialog reads a double quote in a file name as a list of names and refuses
      // it: cancel the dialog rather than wait for ever.
      if (++file_dialog_polls_ >= REFUSED_AFTER_POLLS) {
        note("file dialog: name refused");
        d->reject();
      }
      return;
    }
    acted_.insert(d);
    file_dialog_polls_ = 0;
    note("file dialog");
    if (!plan_.input) {
      d->reject();
      return;
    }
    const std::filesystem::path input = std::filesystem::absolute(*plan_.input);
    d->setDirectory(QString::fromStdU16String(input.parent_path().u16string()));
    d->selectFile(QString::fromStdU16String(input.u16string()));
    static_cast<QDialog*>(d)->accept();
    if (plan_.after_file_choice) plan_.after_file_choice();
    return;
  }
  if (pending_) {
    if (!window_exists(pending_)) {
      pending_ = nullptr;
    } else if (++pending_polls_ >= REFUSED_AFTER_POLLS) {
      note(pending_->windowTitle().toStdString() + ": cancel");
      pending_ = nullptr;
      do_cancel();
    }
    return;
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !window_exists(w) || acted_.contains(w)) continue;
    const std::string title = w->windowTitle().toStdString();
    if (is_sampling_dialog(title)) {
      if (!button(w, "OK")) continue;  // not laid out yet
      acted_.insert(w);
      act_on_selection_dialog(w, title);
      return;
    }
    QPushButton* ok = button(w, "OK");
    if (!ok) continue;
    acted_.insert(w);
    note("info " + title + ": " + message_of(w));
    ok->click();
    return;
  }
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
  pending_polls_ = 0;
  button(dialog, "OK")->click();
}

}  // namespace vireola::simrun
