#pragma once
// Helpers for the dialog tests: a log file to read records from, picture files, and finding
// the windows the code under test opened.

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/app_state.h"
#include "core/log_file.h"
#include "core/pump.h"
#include "core/window_registry.h"

namespace vireola::testing {

class LogCapture {
 public:
  LogCapture() : file_(std::filesystem::path(dir_.path().toStdString()) / "vireola_debug.log") {
    logfile::configure(file_);
  }
  ~LogCapture() { logfile::close(); }
  std::string text() const {
    std::ifstream in(file_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool has(const std::string& piece) const { return text().find(piece) != std::string::npos; }
  std::filesystem::path dir() const { return dir_.path().toStdString(); }

 private:
  QTemporaryDir dir_;
  std::filesystem::path file_;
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

// Destroys every top-level window left by a test.
inline void close_all_windows() {
  for (QWidget* w : QApplication::topLevelWidgets()) destroy_window(w);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace vireola::testing
