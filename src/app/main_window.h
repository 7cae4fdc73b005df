#pragma once
// The main window: console, button row, option row and, after a run, the export row. It is
// built in steps, in the order start-up runs them. Window thread only, except through the
// shell (shell.h), which any thread may use.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "core/shell.h"

class QFrame;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace vireola::app {

class CheckBox;
class ConsoleView;
class SegmentedButton;

// Where the main window goes when the diagram window opens beside it.
QPoint main_window_position(int screen_height);

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // The bare window: title "Vireola", 380 x 350, always on top.
  MainWindow();
  ~MainWindow() override;

  void build_console();
  void build_button_row();
  void build_option_row();

  ConsoleView* text_area() const { return text_area_; }
  QPushButton* main_btn() const { return main_btn_; }
  QPushButton* sat_mask_btn() const { return sat_mask_btn_; }
  QPushButton* local_contrast_btn() const { return local_contrast_btn_; }
  QWidget* export_frame() const { return export_frame_; }
  QPushButton* export_dot() const { return export_dot_; }
  SegmentedButton* quality_selector() const { return quality_selector_; }
  CheckBox* linear_cb() const { return linear_cb_; }
  QPushButton* help_btn() const { return help_btn_; }

  // The main button's text and command.
  void set_main_button(const QString& text, std::function<void()> command);

  void show_sat_mask_btn();
  void hide_sat_mask_btn();
  void show_local_contrast_btn();
  void hide_local_contrast_btn();
  void show_export_btn();
  void hide_export_btn();

  // One of the four action buttons.
  QPushButton* action_btn(shell::ActionButton button) const;
  // "normal" or "disabled".
  void set_button_state(shell::ActionButton button, const std::string& state);
  // The resting fill, "transparent" or "#rrggbb", also kept as the button's "fg_color"
  // property; the main button has none.
  void set_button_fill(shell::ActionButton button, const std::string& color);

  // Command of the mode selector: red while "Fast" is selected, grey otherwise.
  void _quality_color();
  // Command of the "i" button: the "Linear scan" help dialog.
  void _linear_help();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void show_in_row(QPushButton* button);

  QVBoxLayout* rows_ = nullptr;
  ConsoleView* text_area_ = nullptr;
  QWidget* btn_frame_ = nullptr;
  QHBoxLayout* btn_row_ = nullptr;
  QPushButton* main_btn_ = nullptr;
  QPushButton* sat_mask_btn_ = nullptr;
  QPushButton* local_contrast_btn_ = nullptr;
  QWidget* export_frame_ = nullptr;
  QPushButton* export_dot_ = nullptr;
  SegmentedButton* quality_selector_ = nullptr;
  CheckBox* linear_cb_ = nullptr;
  QPushButton* help_btn_ = nullptr;
  std::function<void()> main_command_;
};

// The shell over the main window, installed with shell::set_shell: safe from any thread
// (the change is made on the window thread and waited for) and harmless once the window is
// gone.
class WindowShell : public shell::Shell {
 public:
  void attach(MainWindow* window) { window_ = window; }
  std::string quality_value() override;
  bool linear_value() override;
  void set_options_enabled(bool enabled) override;
  void set_main_button(const std::string& text, std::function<void()> command) override;
  void show_sat_mask_btn() override;
  void hide_sat_mask_btn() override;
  void show_local_contrast_btn() override;
  void hide_local_contrast_btn() override;
  void show_export_btn() override;
  void hide_export_btn() override;
  void set_button_state(shell::ActionButton button, const std::string& state) override;
  void set_button_fill(shell::ActionButton button, const std::string& color) override;
  void configure_export_dot(const std::string& state, const std::string& color) override;

 private:
  void on_window(const std::function<void(MainWindow&)>& step);
  QPointer<MainWindow> window_;
};

}  // namespace vireola::app
