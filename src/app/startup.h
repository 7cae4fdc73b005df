#pragma once
// The program's start-up and its event loop.

#include <filesystem>

class QWidget;

namespace vireola::app {

// The folder of the running executable.
std::filesystem::path executable_dir(const char* argv0);

class MainWindow;

// Places the main window at x = 50, vertically centred, when the diagram picture exists and
// opens; otherwise (or on any error) leaves it where the window system puts it.
void place_window(MainWindow& root);

// Gives `root` the icon at `ico_path` when that file exists. A file that is there but is no
// readable icon fails start-up.
void set_root_icon(QWidget& root);

// The greeting: the product line, the "Turbo" hint, and the link line below an empty line.
void write_greeting();

// Runs the program: start-up, then the event loop until the main window is destroyed.
// Returns the exit status: 0, or 1 when start-up failed (the report goes to stderr).
int run_program(int argc, char** argv);

}  // namespace vireola::app
