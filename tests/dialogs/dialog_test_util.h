#pragma once
// Helpers for the dialog tests: a scratch folder with the log file, picture files, and finding
// the windows the code under test opened.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/app_state.h"
#include "core/window_registry.h"
#include "support/log_capture.h"
#include "support/pump.h"
#include "support/scratch_dir.h"

namespace vireola::testing {

// A scratch folder with the log file written into it.
struct ScratchLog {
  ScratchDir scratch{"dialogs"};
  LogCapture log{scratch.file("vireola_debug.log")};
  std::filesystem::path dir() const { return scratch.path(); }
  std::string text() const { return log.text(); }
  bool has(const std::string& piece) const { return log.has(piece); }
};

inline std::filesystem::path write_png(const std::filesystem::path& dir, const std::string& name,
                                       QSize size) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(QColor(90, 140, 200));
  auto path = dir / name;
  img.save(QString::fromStdString(path.string()), "PNG");
  return path;
}

inline std::filesystem::path write_garbage(const std::filesystem::path& dir,
                                           const std::string& name) {
  auto path = dir / name;
  std::ofstream(path) << "this is not a picture at all";
  return path;
}

// The visible, live top-level window titled `title`, or nullptr.
inline QWidget* window_titled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowTitle() == title && w->isVisible() && window_exists(w)) return w;
  }
  return nullptr;
}

inline int windows_titled(const QString& title) {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowTitle() == title && window_exists(w)) ++n;
  }
  return n;
}

// Calls `act` with the window titled `title` once it is on screen, polling from the event loop
// the code under test runs. A fixed delay is not enough on a loaded machine, where the window
// may appear late and a missed window would leave the dialog waiting for ever; if it never
// appears, the test fails and every window is destroyed so the wait ends.
inline void when_shown(const QString& title, std::function<void(QWidget*)> act) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [=] {
    if (QWidget* w = window_titled(title)) {
      timer->stop();
      timer->deleteLater();
      act(w);
    } else if (std::chrono::steady_clock::now() > deadline) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "window never shown: " << title.toStdString();
      for (QWidget* top : QApplication::topLevelWidgets()) destroy_window(top);
    }
  });
  timer->start();
}

// Destroys every top-level window left by a test.
inline void close_all_windows() {
  for (QWidget* w : QApplication::topLevelWidgets()) destroy_window(w);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace vireola::testing
