/*
 * Shows the program's output as read-only text growing at its end, with progress lines that
 * overwrite each other and one line of two clickable links. The sink's writes all pass through
 * on_window, which runs the step on the window thread, then scrolls to the end and lets pending
 * events run. Links carry an anchor name in their text format; the mouse handlers read it back to
 * choose the cursor shape and the function to run.
 */
#include "app/console_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "core/app_state.h"
#include "core/guard.h"
#include "core/ui_call.h"
#include "core/window_registry.h"
#include "dialogs/style.h"

namespace vireola::app {
namespace {

constexpr const char* kDiagramLink = "How to adjust layers";
constexpr const char* kAboutHref = "about";
constexpr const char* kDiagramHref = "diagram";

// An explicitly empty format keeps text written after a link from taking over its colour,
// underline and anchor.
QTextCharFormat plain_format() { return QTextCharFormat(); }

QTextCharFormat warning_format() {
  QTextCharFormat f;
  f.setForeground(QColor(WARNING_COLOR));
  return f;
}

QTextCharFormat link_format(const char* href) {
  QTextCharFormat f;
  f.setForeground(QColor(LINK_COLOR));
  f.setFontUnderline(true);
  f.setAnchor(true);
  f.setAnchorHref(href);
  return f;
}

}  // namespace

// Only the Control bit is tested, so Ctrl+Shift+C passes, while a plain C or Ctrl+V gives Break.
KeyVerdict block_edit(Qt::KeyboardModifiers modifiers, int key) {
  if ((modifiers & Qt::ControlModifier) && (key == Qt::Key_C || key == Qt::Key_A)) {
    return KeyVerdict::Pass;
  }
  return KeyVerdict::Break;
}

QString about_link_text() { return QStringLiteral("Vireola %1 - About").arg(VERSION); }

ConsoleView::ConsoleView(QWidget* parent) : QTextEdit(parent) {
  setObjectName("console");
  setFont(dialogs::console_font(13));
  setFrameStyle(QFrame::NoFrame);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setAcceptRichText(false);
  // The user may select and copy, never change the text; the key filter decides the rest.
  setReadOnly(true);
  // Has to follow setReadOnly, which sets interaction flags of its own and would replace these.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setContextMenuPolicy(Qt::NoContextMenu);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  viewport()->setCursor(Qt::IBeamCursor);
  QPalette pal = palette();
  pal.setColor(QPalette::Base, QColor(TEXT_BG));
  pal.setColor(QPalette::Text, QColor(TEXT_FG));
  setPalette(pal);
  setStyleSheet(QStringLiteral("QTextEdit { background: %1; color: %2; border: none; }")
                    .arg(TEXT_BG, TEXT_FG));
  document()->setDocumentMargin(4);
  // The end stays in view while the text grows or the box shrinks (the finishing buttons appear
  // after the run's last line), until the user scrolls away from it.
  QScrollBar* bar = verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { at_end_ = value == bar->maximum(); });
  // Growing text raises the maximum without moving the value: at 100 of 100 with a new maximum of
  // 120, at_end_ is still true, so the bar goes to 120. Had the user scrolled to 60, at_end_ would
  // be false and the view would stay put.
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (at_end_) bar->setValue(maximum);
  });
}

QStringList ConsoleView::lines() const { return document()->toPlainText().split('\n'); }

void ConsoleView::insert_at_end(const QString& text, const QTextCharFormat& format) {
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  c.insertText(text, format);
}

void ConsoleView::append_line(const QString& text, bool warning) {
  insert_at_end(text + '\n', warning ? warning_format() : plain_format());
}

void ConsoleView::write_progress(const QString& text, bool replace_last) {
  QTextDocument* doc = document();
  // An empty document already has one block, so only a second block shows that a line was finished
  // and can be replaced.
  if (replace_last && doc->blockCount() >= 2) {
    // The last written line with its line break: the block before the final empty one.
    QTextBlock last = doc->lastBlock().previous();
    QTextCursor c(doc);
    c.setPosition(last.position());
    // Selecting up to the start of the final block takes the line break along: in "a\n50%\n" the
    // blocks start at 0, 2 and 6, so 2 to 6 goes and "a\n" remains.
    c.setPosition(doc->lastBlock().position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  insert_at_end(text + '\n', plain_format());
}

void ConsoleView::write_about_link() {
  QTextDocument* doc = document();
  const QString about = about_link_text();
  // An earlier link line is taken out first, so that the links move to the end instead of
  // appearing twice.
  QTextCursor found = doc->find(about, 0, QTextDocument::FindCaseSensitively);
  if (!found.isNull()) {
    QTextBlock line = found.block();
    QTextCursor c(doc);
    c.setPosition(line.position());
    if (line.next().isValid()) {
      c.setPosition(line.next().position(), QTextCursor::KeepAnchor);
    } else {
      c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    c.removeSelectedText();
  }
  insert_at_end("\n", plain_format());
  insert_at_end(about, link_format(kAboutHref));
  insert_at_end("  |  ", plain_format());
  insert_at_end(kDiagramLink, link_format(kDiagramHref));
  insert_at_end("\n", plain_format());
}

void ConsoleView::set_link_targets(std::function<void()> about, std::function<void()> diagram) {
  about_ = std::move(about);
  diagram_ = std::move(diagram);
}

void ConsoleView::scroll_to_end() {
  // Set directly, because setValue emits no valueChanged when the bar already stands at its
  // maximum.
  at_end_ = true;
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
}

void ConsoleView::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (block_edit(event->modifiers(), event->key()) == KeyVerdict::Break) return;
  // The two keys that pass copy the selection and select everything, with or without Shift.
  if (event->key() == Qt::Key_C) {
    copy();
  } else {
    selectAll();
  }
}

void ConsoleView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QString href = anchorAt(event->position().toPoint());
    // Off a link the href is empty and matches neither name, which gives an empty function, as
    // does a target not yet set; the click then only reaches the text box.
    const auto& target = href == kAboutHref ? about_ : href == kDiagramHref ? diagram_ : nullptr;
    if (target) {
      // From the event loop: the box it opens may outlive this click's own handling.
      QTimer::singleShot(0, qApp, guarded(target));
    }
  }
  QTextEdit::mousePressEvent(event);
}

void ConsoleView::mouseMoveEvent(QMouseEvent* event) {
  const bool on_link = !anchorAt(event->position().toPoint()).isEmpty();
  viewport()->setCursor(on_link ? Qt::PointingHandCursor : Qt::IBeamCursor);
  QTextEdit::mouseMoveEvent(event);
}

void ConsoleView::leaveEvent(QEvent* event) {
  viewport()->setCursor(Qt::IBeamCursor);
  QTextEdit::leaveEvent(event);
}

void ConsoleSinkImpl::on_window(const std::function<void(ConsoleView&)>& step) {
  // The window may close before a worker's step gets its turn, so the view is checked here, on the
  // window thread, and not by the caller. Capturing step by reference relies on the call being
  // waited for.
  auto run = [this, &step] {
    ConsoleView* view = view_.data();
    if (!view || !window_exists(view)) return;
    step(*view);
    // Last use of the view: the events processed next may include the closing of the window.
    view->scroll_to_end();
    // Every line shows at once, even while the window thread is busy.
    QApplication::processEvents();
  };
  if (!ui_detail::on_window_thread()) {
    try {
      _ui_call(run);
    } catch (const WindowGone&) {
      // The window closed meanwhile: nothing left to show the line in.
    }
    return;
  }
  run();
}

void ConsoleSinkImpl::write_line(const std::string& text, bool warning) {
  QString line = QString::fromStdString(text);
  on_window([&](ConsoleView& v) { v.append_line(line, warning); });
}

void ConsoleSinkImpl::write_progress(const std::string& text) {
  QString line = QString::fromStdString(text);
  on_window([&](ConsoleView& v) { v.write_progress(line, last_was_progress()); });
}

void ConsoleSinkImpl::write_about_link() {
  on_window([](ConsoleView& v) { v.write_about_link(); });
}

}  // namespace vireola::app
