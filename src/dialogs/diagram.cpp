/*
 * Opens a window with a picture scaled down to fit, and returns without waiting for it to close.
 * show_diagram settles the missing-file case first, then creates the window and fills it with
 * either the picture or an error text. The window owns itself from then on: which of two closing
 * paths it takes depends on whether the picture was loaded.
 */
#include "dialogs/diagram.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <filesystem>

#include "core/app_state.h"
#include "core/window_registry.h"
#include "dialogs/dialog_shell.h"
#include "dialogs/lanczos.h"
#include "dialogs/picture.h"
#include "dialogs/style.h"

namespace vireola::dialogs {
namespace {

constexpr int kMaxW = 1200;
constexpr int kMaxH = 900;

// Holds the fitted picture for as long as the window shows it.
class DiagramWindow : public QWidget {
 public:
  explicit DiagramWindow(QWidget* parent)
      : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {}
  QImage picture;
  bool close_handler = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Without a loaded picture the default handling applies, and WA_DeleteOnClose deletes the
    // window. With one, the event is ignored and destroy_window does the work after the picture is
    // dropped.
    if (!close_handler) return QWidget::closeEvent(event);
    event->ignore();
    picture = QImage();
    destroy_window(this);
  }
};

}  // namespace

QSize diagram_display_size(QSize picture) {
  // One side over its limit is enough: 2400 x 900 gives min(0.5, 1.0) = 0.5 and so 1200 x 450.
  // Inside this branch the factor is below 1, so nothing is enlarged although fit_size is allowed
  // to.
  if (picture.width() > kMaxW || picture.height() > kMaxH) {
    return fit_size(picture, kMaxW, kMaxH, false);
  }
  return picture;
}

void show_diagram() {
  if (app_state().processing) return;
  const auto& path = app_paths().diagram_path;
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) {
    show_info("Error", "Diagram file not found:\nvireola_diagram.png");
    return;
  }

  auto* win = new DiagramWindow(root_window());
  win->setAttribute(Qt::WA_DeleteOnClose);
  win->setWindowTitle("How to adjust layers");
  set_window_colour(win, QColor(TEXT_BG));
  set_icon_later(win);
  const QSize screen = screen_size(win);
  auto* layout = new QVBoxLayout(win);
  try {
    QImage picture = load_picture(path);
    QSize display = diagram_display_size(picture.size());
    picture = resize_lanczos3(picture, display);
    auto* label = new QLabel(win);
    label->setPixmap(QPixmap::fromImage(picture));
    label->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(label);
    win->picture = std::move(picture);
    // Adds the 10 pixel margin on both sides: an 800 x 600 picture needs an 820 x 620 window.
    const QSize window_size = display + QSize(20, 20);
    win->resize(window_size);
    win->move(centred_position(screen, window_size));
    win->close_handler = true;
  } catch (const PictureError& e) {
    auto* label = make_label(QString("Error loading diagram:\n") + e.what(), QColor("#ff6b6b"),
                             ui_font(13), 0, win);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(label);
    // The text window is not measured; 300 x 100 is an assumed size, which puts it at (810, 490)
    // on a 1920 x 1080 screen.
    win->move(centred_position(screen, QSize(300, 100)));
  }
  win->show();
}

}  // namespace vireola::dialogs
