/*
 * Builds the main window row by row and lets other threads read and change its controls. The
 * constructor makes an empty column; build_console, build_button_row and build_option_row append
 * to it, so their call order is the order on screen, and a control's accessor returns null until
 * its step has run. The optional buttons and the export row start hidden and outside their
 * layouts, and join at the end when shown. WindowShell wraps its accesses in steps that run on the
 * window thread and are skipped once the window is gone.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/console_view.h"
#include "app/run_worker.h"
#include "app/widgets.h"
#include "app/window_close.h"
#include "core/app_state.h"
#include "core/guard.h"
#include "core/ui_call.h"
#include "core/window_registry.h"
#include "dialogs/dialog_shell.h"
#include "dialogs/picture.h"
#include "dialogs/style.h"
#include "finishing/finishing.h"

namespace vireola::app {
namespace {

constexpr const char* kBorder = "#686868";

// The action buttons: the given fill (at rest none), a grey 3-pixel border, the hover colour.
QString action_style(const QString& fill) {
  // A new style sheet replaces the whole old one, so the border, hover and disabled rules are
  // restated with each change of fill.
  return QStringLiteral(
             "QPushButton { background: %1; color: %2;"
             " border: 3px solid %3; border-radius: 8px; }"
             "QPushButton:hover { background: %4; }"
             "QPushButton:disabled { color: #8a8a8a; }")
      .arg(fill, dialogs::BUTTON_TEXT, kBorder, BUTTON_HOVER);
}

QPushButton* action_button(const QString& text, int width, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFont(dialogs::ui_font(13));
  b->setFixedSize(width, 40);
  b->setStyleSheet(action_style("transparent"));
  b->setProperty("fg_color", QStringLiteral("transparent"));
  return b;
}

QString round_style(const QString& fill, bool outline) {
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: %3;"
             " border-radius: 12px; padding: 0px; }"
             "QPushButton:hover { background: %4; }")
      .arg(fill, dialogs::BUTTON_TEXT,
           outline ? QStringLiteral("3px solid %1").arg(kBorder) : QStringLiteral("none"),
           BUTTON_HOVER);
}

// A transparent fill gets the grey outline, without which the empty dot could not be seen; a
// filled button has none. The 12-pixel radius on a 24-pixel square makes a circle.
QPushButton* round_button(const QString& text, QWidget* parent, const char* fill) {
  auto* b = new QPushButton(text, parent);
  b->setFixedSize(24, 24);
  b->setFont(dialogs::ui_font(13, true));
  b->setStyleSheet(round_style(fill, QString(fill) == "transparent"));
  b->setProperty("fg_color", QString(fill));
  return b;
}

// A colour a fill may take: "transparent" or "#rrggbb".
QString checked_fill(const std::string& color) {
  static const QRegularExpression rgb(QStringLiteral("^#[0-9a-fA-F]{6}$"));
  const QString fill = QString::fromStdString(color);
  // The text is pasted into a style sheet, so other forms are refused here: "#cc3333" passes,
  // "#c33" and "red" throw.
  if (fill != QLatin1String("transparent") && !rgb.match(fill).hasMatch()) {
    throw std::invalid_argument("not a fill colour: " + color);
  }
  return fill;
}

// A transparent row holder with vertical margins, its content centred.
QWidget* row_frame(QWidget* parent, int top, int bottom, QHBoxLayout** row) {
  auto* frame = new QWidget(parent);
  auto* outer = new QHBoxLayout(frame);
  outer->setContentsMargins(0, top, 0, bottom);
  outer->setSpacing(0);
  auto* inner = new QHBoxLayout;
  inner->setSpacing(0);
  // Equal stretches on both sides keep the inner row centred as buttons come and go. Callers fill
  // the inner layout, not this outer one.
  outer->addStretch(1);
  outer->addLayout(inner);
  outer->addStretch(1);
  *row = inner;
  return frame;
}

}  // namespace

QPoint main_window_position(int screen_height) {
  // 350 is the window height set in the constructor, so this centres it vertically: a screen 1080
  // high gives (1080 - 350) / 2 = 365.
  return {50, dialogs::floor_div(screen_height - 350, 2)};
}

MainWindow::MainWindow() : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName("root");
  setWindowTitle("Vireola");
  resize(380, 350);
  dialogs::set_window_colour(this, QColor(BG_COLOR));
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
}

MainWindow::~MainWindow() = default;

void MainWindow::build_console() {
  auto* holder = new QWidget(this);
  auto* pad = new QVBoxLayout(holder);
  pad->setContentsMargins(15, 15, 15, 15);
  auto* text_frame = new QFrame(holder);
  text_frame->setObjectName("text_frame");
  text_frame->setStyleSheet(
      QStringLiteral("#text_frame { background: %1; border-radius: 8px; }").arg(TEXT_BG));
  auto* inner = new QVBoxLayout(text_frame);
  inner->setContentsMargins(5, 5, 5, 5);
  text_area_ = new ConsoleView(text_frame);
  text_area_->setMinimumHeight(20);
  inner->addWidget(text_area_);
  pad->addWidget(text_frame);
  // Stretch 1 gives the console all the spare height; the rows below are added without stretch and
  // keep their own.
  rows_->addWidget(holder, 1);
}

void MainWindow::build_button_row() {
  btn_frame_ = row_frame(this, 10, 10, &btn_row_);
  rows_->addWidget(btn_frame_);
  main_btn_ = action_button("Select file", 120, btn_frame_);
  btn_row_->addWidget(main_btn_);
  main_command_ = start_processing;
  // The command is looked up at each click, so set_main_button can swap it without reconnecting.
  // Running the member directly would let such a swap destroy the function while it executes.
  connect(main_btn_, &QPushButton::clicked, this, [this] {
    auto command = main_command_;  // the command may replace itself
    if (command) run_guarded(command);
  });

  sat_mask_btn_ = action_button("Sat Mask", 90, btn_frame_);
  // The button is not in the row yet. Without the explicit hide it would appear together with the
  // window, unplaced, and show_in_row would take it for one already in the row.
  sat_mask_btn_->hide();
  connect(sat_mask_btn_, &QPushButton::clicked, this, guarded(finishing::run_sat_mask));
  local_contrast_btn_ = action_button("Local Contrast", 110, btn_frame_);
  local_contrast_btn_->hide();
  connect(local_contrast_btn_, &QPushButton::clicked, this, guarded(finishing::run_local_contrast));

  QHBoxLayout* export_row = nullptr;
  export_frame_ = row_frame(this, 0, 10, &export_row);
  export_dot_ = round_button("", export_frame_, "transparent");
  connect(export_dot_, &QPushButton::clicked, this, guarded(finishing::run_export));
  export_row->addWidget(export_dot_);
  auto* label =
      dialogs::make_label("Export", QColor(TEXT_FG), dialogs::ui_font(12), 0, export_frame_);
  export_row->addSpacing(6);
  export_row->addWidget(label);
  export_frame_->hide();
}

void MainWindow::build_option_row() {
  QHBoxLayout* row = nullptr;
  auto* opt_frame = row_frame(this, 0, 10, &row);
  rows_->addWidget(opt_frame);
  quality_selector_ = new SegmentedButton({"Quality", "Fast"}, "Quality", opt_frame);
  quality_selector_->set_command([this](const QString&) { _quality_color(); });
  row->addWidget(quality_selector_, 0, Qt::AlignVCenter);
  linear_cb_ = new CheckBox("Linear scan", opt_frame);
  row->addSpacing(12);
  row->addWidget(linear_cb_, 0, Qt::AlignVCenter);
  help_btn_ = round_button("i", opt_frame, BUTTON_COLOR);
  connect(help_btn_, &QPushButton::clicked, this, guarded([this] { _linear_help(); }));
  row->addSpacing(6);
  row->addWidget(help_btn_, 0, Qt::AlignVCenter);
}

void MainWindow::set_main_button(const QString& text, std::function<void()> command) {
  main_btn_->setText(text);
  main_command_ = std::move(command);
}

void MainWindow::show_in_row(QPushButton* button) {
  // isHidden tells whether the button itself is hidden, even while the whole window is off screen.
  // A second show therefore adds no second gap and does not move the button.
  if (!button->isHidden()) return;
  // Shown buttons line up after the ones already shown, 10 pixels apart.
  btn_row_->removeWidget(button);
  btn_row_->addSpacing(10);
  btn_row_->addWidget(button);
  button->show();
}

namespace {
// Takes a hidden button out of the row together with the gap before it.
void hide_in_row(QHBoxLayout* row, QPushButton* button) {
  if (button->isHidden()) return;
  // The index has to be read before the removal. In the row main, gap, Sat Mask, gap, Local
  // Contrast, hiding Sat Mask gives index 2; once it is out, the gap at 1 is deleted and main,
  // gap, Local Contrast remain.
  int i = row->indexOf(button);
  button->hide();
  row->removeWidget(button);
  if (i > 0) {
    QLayoutItem* gap = row->itemAt(i - 1);
    if (gap && gap->spacerItem()) delete row->takeAt(i - 1);
  }
}
}  // namespace

void MainWindow::show_sat_mask_btn() { show_in_row(sat_mask_btn_); }
void MainWindow::hide_sat_mask_btn() { hide_in_row(btn_row_, sat_mask_btn_); }
void MainWindow::show_local_contrast_btn() { show_in_row(local_contrast_btn_); }
void MainWindow::hide_local_contrast_btn() { hide_in_row(btn_row_, local_contrast_btn_); }

void MainWindow::show_export_btn() {
  if (!export_frame_->isHidden()) return;
  // Removing and adding again puts the export row last, below the option row, wherever it was
  // before.
  rows_->removeWidget(export_frame_);
  rows_->addWidget(export_frame_);
  export_frame_->show();
}

void MainWindow::hide_export_btn() {
  export_frame_->hide();
  rows_->removeWidget(export_frame_);
}

QPushButton* MainWindow::action_btn(shell::ActionButton button) const {
  switch (button) {
    case shell::ActionButton::main:
      return main_btn_;
    case shell::ActionButton::sat_mask:
      return sat_mask_btn_;
    case shell::ActionButton::local_contrast:
      return local_contrast_btn_;
    case shell::ActionButton::export_dot:
      return export_dot_;
  }
  // Reached only by a value outside the listed cases. The callers use the result unchecked, so a
  // new enumerator needs a case above.
  return nullptr;
}

void MainWindow::set_button_state(shell::ActionButton button, const std::string& state) {
  action_btn(button)->setEnabled(shell::state_enabled(state));
}

void MainWindow::set_button_fill(shell::ActionButton button, const std::string& color) {
  // Checked before the button is looked at, so a malformed colour throws for the main button too,
  // although its look never changes.
  const QString fill = checked_fill(color);
  QPushButton* b = action_btn(button);
  switch (button) {
    case shell::ActionButton::main:
      return;  // the main button keeps its look
    case shell::ActionButton::export_dot:
      b->setStyleSheet(round_style(fill, true));
      break;
    default:
      b->setStyleSheet(action_style(fill));
      break;
  }
  b->setProperty("fg_color", fill);
}

void MainWindow::_quality_color() {
  if (quality_selector_->value() == "Fast") {
    quality_selector_->set_selected_colours(QColor(ALERT_COLOR), QColor("#dd4444"));
  } else {
    quality_selector_->set_selected_colours(QColor("#686868"), QColor("#787878"));
  }
}

void MainWindow::_linear_help() {
  dialogs::DialogWindow* dialog = dialogs::create_dialog("Linear scan");
  dialog->set_close_handler([dialog] { destroy_window(dialog); });
  auto* label = dialogs::make_label(
      "Check Linear scan for:\n- RAW files from digital cameras\n- Scanner files produced in "
      "linear gamma",
      QColor(TEXT_FG), dialogs::ui_font(12), 350, dialog);
  dialog->layout()->addWidget(dialogs::padded(label, 20, 20, 20, 20));
  dialogs::center_dialog(dialog);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The close box never closes the window by itself: during a run it waits for the run.
  event->ignore();
  // QWidget::close() also arrives here and returns false, so making the window go away takes more
  // than asking it to close.
  run_guarded(_on_root_close);
}

// Runs the step directly on the window thread, or hands it over and waits. A window that is gone
// is not reported: the step has then not run, and callers keep whatever they had set beforehand.
void WindowShell::on_window(const std::function<void(MainWindow&)>& step) {
  auto run = [this, &step] {
    MainWindow* w = window_.data();
    if (w && window_exists(w)) step(*w);
  };
  if (ui_detail::on_window_thread()) return run();
  try {
    _ui_call(run);
  } catch (const WindowGone&) {
  }
}

std::string WindowShell::quality_value() {
  // Stays empty if the step is skipped; quality_pct_for treats that like "Quality" and returns
  // 100.
  std::string value;
  on_window([&](MainWindow& w) { value = w.quality_selector()->value().toStdString(); });
  return value;
}

bool WindowShell::linear_value() {
  bool value = false;
  on_window([&](MainWindow& w) { value = w.linear_cb()->isChecked(); });
  return value;
}

void WindowShell::set_options_enabled(bool enabled) {
  on_window([&](MainWindow& w) {
    w.quality_selector()->setEnabled(enabled);
    w.linear_cb()->setEnabled(enabled);
  });
}

void WindowShell::set_main_button(const std::string& text, std::function<void()> command) {
  // The window stores a copy of the command and runs it at later clicks, on the window thread, so
  // whatever it captures must outlive this call.
  on_window([&](MainWindow& w) { w.set_main_button(QString::fromStdString(text), command); });
}

void WindowShell::show_sat_mask_btn() { on_window(&MainWindow::show_sat_mask_btn); }
void WindowShell::hide_sat_mask_btn() { on_window(&MainWindow::hide_sat_mask_btn); }
void WindowShell::show_local_contrast_btn() { on_window(&MainWindow::show_local_contrast_btn); }
void WindowShell::hide_local_contrast_btn() { on_window(&MainWindow::hide_local_contrast_btn); }
void WindowShell::show_export_btn() { on_window(&MainWindow::show_export_btn); }
void WindowShell::hide_export_btn() { on_window(&MainWindow::hide_export_btn); }

void WindowShell::set_button_state(shell::ActionButton button, const std::string& state) {
  shell::state_enabled(state);
  on_window([&](MainWindow& w) { w.set_button_state(button, state); });
}

void WindowShell::set_button_fill(shell::ActionButton button, const std::string& color) {
  // The result is dropped. The call is here so that a malformed colour throws in the calling
  // thread, whether or not the window still exists.
  checked_fill(color);
  on_window([&](MainWindow& w) { w.set_button_fill(button, color); });
}

// Both values go through their checks before the hop, so a malformed colour leaves the enabled
// state untouched as well. Making both changes in one step also means a single wait for the window
// thread.
void WindowShell::configure_export_dot(const std::string& state, const std::string& color) {
  shell::state_enabled(state);
  checked_fill(color);
  on_window([&](MainWindow& w) {
    w.set_button_state(shell::ActionButton::export_dot, state);
    w.set_button_fill(shell::ActionButton::export_dot, color);
  });
}

}  // namespace vireola::app
