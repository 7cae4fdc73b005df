#include "app/startup.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/console_view.h"
#include "app/main_window.h"
#include "app/window_close.h"
#include "core/app_state.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/ui_call.h"
#include "core/window_registry.h"
#include "dialogs/about.h"
#include "dialogs/diagram.h"
#include "dialogs/picture.h"
#include "host/temp_files.h"
#include "host/workspace.h"
#include "platform/system.h"
#include "tone/warnings.h"
#ifndef _WIN32
#include "sim/window/editor_window.h"
#endif

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace vireola::app {
namespace {

// The toolkit's dark appearance with its dark-blue accent.
void select_dark_theme(QApplication& app) {
  app.setStyle(QStyleFactory::create("Fusion"));
  QPalette pal;
  pal.setColor(QPalette::Window, QColor(BG_COLOR));
  pal.setColor(QPalette::WindowText, QColor(TEXT_FG));
  pal.setColor(QPalette::Base, QColor(TEXT_BG));
  pal.setColor(QPalette::AlternateBase, QColor(BG_COLOR));
  pal.setColor(QPalette::Text, QColor(TEXT_FG));
  pal.setColor(QPalette::Button, QColor(BUTTON_COLOR));
  pal.setColor(QPalette::ButtonText, QColor("#dce4ee"));
  pal.setColor(QPalette::Highlight, QColor("#1f6aa5"));
  pal.setColor(QPalette::HighlightedText, QColor("#ffffff"));
  pal.setColor(QPalette::ToolTipBase, QColor(BG_COLOR));
  pal.setColor(QPalette::ToolTipText, QColor(TEXT_FG));
  pal.setColor(QPalette::Link, QColor(LINK_COLOR));
  app.setPalette(pal);
}

}  // namespace

void place_window(MainWindow& root) {
  try {
    const auto& diagram = app_paths().diagram_path;
    std::error_code ec;
    if (!std::filesystem::exists(diagram, ec)) return;
    (void)dialogs::picture_size(diagram);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    root.resize(380, 350);
    root.move(main_window_position(screen->geometry().height()));
  } catch (...) {
  }
}

void set_root_icon(QWidget& root) {
  const auto& icon = app_paths().ico_path;
  std::error_code ec;
  if (!std::filesystem::exists(icon, ec)) return;
  QImageReader reader(dialogs::qt_path(icon));
  if (reader.read().isNull()) {
    throw Error("cannot use " + icon.string() +
                " as the window icon: " + reader.errorString().toStdString());
  }
  root.setWindowIcon(QIcon(dialogs::qt_path(icon)));
}

void write_greeting() {
  log(std::string("Vireola ") + VERSION);
  log("For faster processing, enable your PC's \"Turbo\" mode if available.");
  log_about_link();
}

std::filesystem::path executable_dir(const char* argv0) {
  std::error_code ec;
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n > 0 && n < buf.size()) {
    buf.resize(n);
    return std::filesystem::path(buf).parent_path();
  }
#else
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.parent_path();
#endif
  return std::filesystem::absolute(argv0 ? argv0 : ".", ec).parent_path();
}

// Hooks of the modules that must not depend on the window: where their warnings go and which
// Photoshop this platform reaches.
static void connect_services() {
  tone::set_warning_sink([](std::string_view message) { logfile::warning(message); });
#ifndef _WIN32
  // No Photoshop here: the simulated editor stands in, with its own window.
  sim::start_editor_window();
#endif
}

int run_program(int argc, char** argv) {
  try {
    QImageReader::setAllocationLimit(0);  // pictures of any size open

    app_paths() = AppPaths::from(platform::app_data_text(*platform::current_ptr()),
                                 executable_dir(argc > 0 ? argv[0] : nullptr));
    std::filesystem::create_directories(app_paths().log_dir);
    logfile::configure(app_paths().log_file);

    host::cleanup_old_temp_files();

    // No command-line options are read, the toolkit's own (-platform, -style...) included.
    int toolkit_argc = argc > 0 ? 1 : 0;
    QApplication app(toolkit_argc, argv);
    select_dark_theme(app);
    // The program ends when the main window is destroyed, not when its last window closes.
    app.setQuitOnLastWindowClosed(false);
    enable_ui_calls();
    // Before the workspace is installed: an installed Photoshop has its settings folder already,
    // and the simulated editor makes its own when it starts.
    connect_services();

    auto* window = new MainWindow();
    QPointer<MainWindow> root = window;
    set_root_window(window);
    struct RootOwner {
      QPointer<MainWindow>& w;
      ~RootOwner() {
        set_root_window(nullptr);
        delete w.data();
      }
    } owner{root};

    app_state()._workspace_selected = false;
    try {
      host::install_workspace();
    } catch (const std::exception& e) {
      logfile::warning(std::string("install_workspace error: ") + e.what());
    } catch (...) {
      logfile::warning("install_workspace error: unknown error");
    }

    set_root_icon(*window);
    place_window(*window);
#ifndef _WIN32
    // Not under the program's window, which stays on top at the left.
    sim::start_editor_window()->place_beside(*window);
#endif

    window->build_console();
    reset_app_state();
    window->build_button_row();
    window->build_option_row();

    // The console and the button row answer every thread from here on.
    static ConsoleSinkImpl console;
    static WindowShell window_shell;
    console.attach(window->text_area());
    window_shell.attach(window);
    window->text_area()->set_link_targets(dialogs::show_about, dialogs::show_diagram);
    set_console_sink(&console);
    shell::set_shell(&window_shell);
    window->show();

    write_greeting();

    dialogs::show_diagram();

    // Until the main window is destroyed; its close box runs _on_root_close.
    int status = window_exists(root) ? app.exec() : 0;
    shell::set_shell(nullptr);
    set_console_sink(nullptr);
    shutdown_ui_calls();
#ifndef _WIN32
    // The editor is an application of its own: while it holds documents it goes on after the
    // program's window, until it is quit.
    sim::run_editor_to_its_end();
#endif
    logfile::close();
    return status;
  } catch (...) {
    std::string report =
        "Vireola could not start:\n" + format_traceback(std::current_exception()) + "\n";
    std::fputs(report.c_str(), stderr);
    shell::set_shell(nullptr);
    set_console_sink(nullptr);
    shutdown_ui_calls();
    logfile::close();
    return 1;
  }
}

}  // namespace vireola::app
