/*
 * Builds a small window from top to bottom, shows it and returns to the caller only once it has
 * been destroyed. While it is up, an event filter on the application object discards mouse and key
 * input meant for other windows. The OK button and the title bar's close box both lead to
 * close_dialog, which lifts the filter at once and destroys the window 100 ms later. A nested
 * event loop in show_about waits for that moment.
 */
#include "dialogs/about.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "core/app_state.h"
#include "core/guard.h"
#include "core/log_file.h"
#include "core/window_registry.h"
#include "dialogs/dialog_shell.h"
#include "dialogs/lanczos.h"
#include "dialogs/picture.h"
#include "dialogs/style.h"

namespace vireola::dialogs {
namespace {

constexpr const char* kAuthor = "The Vireola developers";
constexpr int kFirstYear = 2025;
constexpr const char* kDcrawAuthor = "Dave Coffin";

// Swallows the user's input to every other window while the box holds the grab.
class InputGrab : public QObject {
 public:
  explicit InputGrab(QWidget* owner) : owner_(owner) { qApp->installEventFilter(this); }
  ~InputGrab() override { release(); }
  // Can run twice, from close_dialog and again from the destructor; `active_` turns the second
  // call into a no-op.
  void release() {
    if (active_) qApp->removeEventFilter(this);
    active_ = false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::Shortcut:
        break;
      default:
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    // False lets the event through. That holds for receivers that are not widgets, and for
    // everything once the owner is gone, so a vanished box cannot leave the program deaf to input.
    if (!w || !owner_) return false;
    // Compares top-level windows, not widgets, so that the box's own children, such as the OK
    // button, still get their clicks.
    return w->window() != owner_.data();
  }

 private:
  QPointer<QWidget> owner_;
  bool active_ = true;
};

class AboutBox : public QWidget {
 public:
  explicit AboutBox(QWidget* parent)
      : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {}
  QImage logo;
  std::unique_ptr<InputGrab> grab;

  void close_dialog() {
    logo = QImage();
    if (grab) grab->release();
    QPointer<QWidget> self = this;
    // Passing `this` as the context drops the timer if the box is destroyed before the 100 ms are
    // over.
    QTimer::singleShot(100, this, [self] { destroy_window(self); });
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    close_dialog();
  }
};

}  // namespace

// A 240 x 100 picture is scaled by min(0.5, 1.2) = 0.5 to 120 x 50; a 60 x 30 one by min(2, 4) = 2
// to 120 x 60.
QSize logo_display_size(QSize picture) { return fit_size(picture, 120.0, 120.0, false); }

QString about_text(int year) {
  // Each arg() call fills the lowest-numbered markers still left, so the calls must stay in this
  // order: %1 and %2, then %3, %4, and last %5 with %6.
  return QStringLiteral("Vireola %1\n%2, %3-%4\n\nContact: %5\n\nUses dcraw by %6")
      .arg(VERSION, kAuthor)
      .arg(kFirstYear)
      .arg(year)
      .arg(SUPPORT_ADDRESS, kDcrawAuthor);
}

void show_about() {
  if (app_state().processing) return;
  auto* box = new AboutBox(root_window());
  QPointer<QWidget> guard = box;
  box->setWindowTitle("About Vireola");
  set_window_colour(box, QColor("#ffffff"));
  set_icon_later(box);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  const auto& logo_path = app_paths().logo_path;
  std::error_code ec;
  if (!logo_path.empty() && std::filesystem::exists(logo_path, ec)) {
    try {
      QImage logo = load_picture(logo_path);
      QSize display = logo_display_size(logo.size());
      auto* label = new QLabel(box);
      label->setPixmap(QPixmap::fromImage(resize_lanczos3(logo, display)));
      label->setFixedSize(display);
      layout->addWidget(padded(label, 0, 20, 0, 10), 0, Qt::AlignHCenter);
      // Moved only here, because the scaling above still reads the picture.
      box->logo = std::move(logo);
    } catch (const PictureError& e) {
      logfile::warning(std::string("Failed to load logo: ") + e.what());
    }
  }

  auto* text = make_label(about_text(QDate::currentDate().year()), QColor("#333333"), ui_font(11),
                          0, box, true);
  layout->addWidget(padded(text, 30, 10, 30, 10));

  auto* frame = new QWidget(box);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 15, 0, 15);
  auto* ok = make_button("OK", frame, 80, 28, 6, BUTTON_COLOR, BUTTON_HOVER);
  row->addWidget(padded(ok, 5, 0, 5, 0));
  layout->addWidget(frame, 0, Qt::AlignHCenter);
  QObject::connect(ok, &QPushButton::clicked, box, guarded([box] { box->close_dialog(); }));

  // The layout has to settle first: centring uses box->size(), which would otherwise not yet
  // reflect the content.
  layout->activate();
  box->adjustSize();
  box->move(centred_position(screen_size(box), box->size()));
  box->show();
  box->grab = std::make_unique<InputGrab>(box);
  box->raise();
  box->activateWindow();

  // Wait until the box is destroyed, keeping the window thread's events flowing.
  QEventLoop loop;
  QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
  QTimer poll;
  // A second way out besides the destroyed signal: every 20 ms the loop also ends if window_exists
  // no longer reports the box.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, guard] {
    if (!window_exists(guard)) loop.quit();
  });
  poll.start(20);
  loop.exec();
}

}  // namespace vireola::dialogs
