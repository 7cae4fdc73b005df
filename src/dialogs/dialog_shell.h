#pragma once
// The shell of the program's small dialogs and the information box built on it. A dialog is
// created hidden, always on top, not resizable, in the window colour; it gets the program's
// icon 200 ms later, is centred on the screen by position only, shown 60 ms later and raised
// again 150 ms after that. It takes no input grab. Window thread only.

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

namespace vireola::dialogs {

// A dialog window. Its close box runs the close handler, which by default does nothing.
class DialogWindow : public QWidget {
  Q_OBJECT
 public:
  explicit DialogWindow(QWidget* parent);
  void set_close_handler(std::function<void()> handler) { on_close_ = std::move(handler); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<void()> on_close_;
};

// A hidden dialog titled `title`, child of the main window (or of nothing before it exists).
DialogWindow* create_dialog(const QString& title);

// Where a window of `window` size goes to be centred on a `screen`-sized screen; negative
// offsets round toward minus infinity.
QPoint centred_position(QSize screen, QSize window);

// The size of the screen `window` is on (the primary screen for a window not shown yet).
QSize screen_size(const QWidget* window);

// Lays the finished dialog out, centres it by position and shows it 60 ms later.
void center_dialog(QWidget* dialog);

// The information box: `message` and "OK". Returns when the box is closed ("OK" or its close
// box), destroyed by someone else, or when a cancel request is seen. Keeps the window thread's
// events flowing meanwhile. Records itself as `current_dialog` while it is up.
void show_info(const QString& title, const QString& message);

}  // namespace vireola::dialogs
