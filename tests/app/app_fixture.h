/*
 * Connects a real main window to the program's global console sink, shell and root window, with
 * the log file and paths inside a scratch folder. SetUp resets the state before building anything;
 * TearDown unhooks the globals, destroys the windows and resets the state again, so tests don't
 * see each other's leftovers.
 */
#pragma once
// A main window built the way start-up builds it, with its console sink and shell installed,
// and a log file to read records from.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "app/console_view.h"
#include "app/main_window.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/log_file.h"
#include "core/path_text.h"
#include "core/shell.h"
#include "core/ui_call.h"
#include "core/window_registry.h"
#include "support/pump.h"
#include "support/scratch_dir.h"

namespace vireola::testing {

class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    enable_ui_calls();
    logfile::configure(log_path());
    app_paths() = AppPaths::from(path_text(dir.path()), dir.path());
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
    // The shell and the sink are members of this fixture, so the globals must let go of them
    // before they die.
    shell::set_shell(nullptr);
    set_console_sink(nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) destroy_window(w);
    // Deferred deletions normally wait for an event loop; this carries them out now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window.data();
    set_root_window(nullptr);
    logfile::close();
    reset_app_state();
    enable_ui_calls();
  }

  std::filesystem::path log_path() const { return dir.file("vireola_debug.log"); }
  // The log file's whole text.
  std::string records() const { return read_file(log_path()); }
  QStringList lines() const { return window->text_area()->lines(); }

  ScratchDir dir{"app"};
  // Turns null when a test destroys the window, which makes the delete in TearDown harmless.
  QPointer<app::MainWindow> window;
  app::ConsoleSinkImpl console;
  app::WindowShell shell_impl;
};

}  // namespace vireola::testing
