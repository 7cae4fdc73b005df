#pragma once
// The console: the read-only text box of the main window, and the sink through which the
// console functions of every thread reach it.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <functional>
#include <string>

#include "core/console.h"

namespace vireola::app {

enum class KeyVerdict { Pass, Break };

// The key filter that makes the console read-only: Ctrl+C and Ctrl+A (Shift and Caps Lock
// do not matter) reach the text box; every other key is swallowed.
KeyVerdict block_edit(Qt::KeyboardModifiers modifiers, int key);

// The link line's first link, "Vireola " + VERSION + " - About".
QString about_link_text();

class ConsoleView : public QTextEdit {
  Q_OBJECT
 public:
  explicit ConsoleView(QWidget* parent);

  // The text as the user sees it, one entry per line; the last entry is the empty line after
  // the final line break.
  QStringList lines() const;

  void append_line(const QString& text, bool warning);
  void write_progress(const QString& text, bool replace_last);
  void write_about_link();

  // What the two links open; the clicks run from the event loop, after the click's own
  // handling has finished.
  void set_link_targets(std::function<void()> about, std::function<void()> diagram);

  // Shows the end, and keeps it shown while the text or the box's size changes, until the user
  // scrolls elsewhere.
  void scroll_to_end();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Tab and Shift+Tab are keys like any other here: swallowed, not a move of the focus.
  bool focusNextPrevChild(bool) override { return false; }
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void insert_at_end(const QString& text, const QTextCharFormat& format);
  std::function<void()> about_;
  std::function<void()> diagram_;
  bool at_end_ = true;  // the end is in view and is kept there
};

// The sink installed by the main window. Callable from any thread: a worker's call is carried
// out on the window thread and waited for; once the window is gone it does nothing.
class ConsoleSinkImpl : public ConsoleSink {
 public:
  void attach(ConsoleView* view) { view_ = view; }
  void write_line(const std::string& text, bool warning) override;
  void write_progress(const std::string& text) override;
  void write_about_link() override;

 private:
  void on_window(const std::function<void(ConsoleView&)>& step);
  QPointer<ConsoleView> view_;
};

}  // namespace vireola::app
