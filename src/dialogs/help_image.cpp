/*
 * Keeps a single illustration window, remembered in a function-local static pointer that clears
 * itself when the window is deleted. Opening another one first destroys the one before, then
 * records the new window before loading its picture, so that a window whose picture failed is
 * tracked and replaced as well.
 */
#include "dialogs/help_image.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include "core/app_state.h"
#include "core/log_file.h"
#include "core/window_registry.h"
#include "dialogs/lanczos.h"
#include "dialogs/picture.h"
#include "dialogs/style.h"

namespace vireola::dialogs {
namespace {

QPointer<QWidget>& help_ref() {
  static QPointer<QWidget> window;
  return window;
}

}  // namespace

// 660 x 330 is halved to 330 x 165, while 100 x 50 keeps its size because the factor is capped at
// 1.
QSize help_display_size(QSize picture) { return fit_size(picture, 330.0, 330.0, true); }

QWidget* help_window() {
  QWidget* w = help_ref().data();
  return window_exists(w) ? w : nullptr;
}

void _show_help_image(QWidget* parent, const std::filesystem::path& img_path,
                      const QString& title) {
  destroy_window(help_ref().data());
  help_ref() = nullptr;

  auto* win = new QWidget(parent, Qt::Window);
  win->setAttribute(Qt::WA_DeleteOnClose);
  help_ref() = win;
  try {
    win->setWindowTitle(title);
    set_window_colour(win, QColor(BG_COLOR));
    QImage picture = load_picture(img_path);
    QSize display = help_display_size(picture.size());
    picture = resize_lanczos3(picture, display);
    auto* label = new QLabel(win);
    label->setPixmap(QPixmap::fromImage(picture));
    label->setFixedSize(display);
    auto* layout = new QVBoxLayout(win);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(label);
  } catch (const std::exception& e) {
    logfile::warning(std::string("help image failed: ") + e.what());
  }
  // Must come before show(): changing a window flag hides a widget that is already visible.
  win->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  win->show();
  win->raise();
}

}  // namespace vireola::dialogs
