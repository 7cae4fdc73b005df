#pragma once
// A main window built the way start-up builds it, with its console sink and shell installed,
// and a log file to read records from.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "app/console_view.h"
#include "app/main_window.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "core/pump.h"
#include "core/shell.h"
#include "core/ui_call.h"
#include "core/window_registry.h"

namespace vireola::testing {

class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    enable_ui_calls();
    logfile::configure(log_path());
    app_paths() = AppPaths::from(dir.path().toStdString(), dir.path().toStdString());
    window = new app::MainWindow();
    set_root_window(window);
    window->build_console();
    window->build_button_row();
    window->build_option_row();
    console.attach(window->text_area());
    shell_impl.attach(window);
    set_console_sink(&console);
    shell::set_shell(&shell_impl);
    window->show();
  }
  void TearDown() override {
    shell::set_shell(nullptr);
    set_console_sink(nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) destroy_window(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window.data();
    set_root_window(nullptr);
    logfile::close();
    reset_app_state();
    enable_ui_calls();
  }

  std::filesystem::path log_path() const {
    return std::filesystem::path(dir.path().toStdString()) / "vireola_debug.log";
  }
  std::string records() const {
    std::ifstream in(log_path());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  QStringList lines() const { return window->text_area()->lines(); }

  QTemporaryDir dir;
  QPointer<app::MainWindow> window;
  app::ConsoleSinkImpl console;
  app::WindowShell shell_impl;
};

}  // namespace vireola::testing
