// vireola-simrun: whole conversion runs against the simulated editor with a scripted user.
#include <QApplication>
#include <QLocale>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.h"
#include "options.h"
#include "platform_warnings.h"
#include "simrun.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  vireola::simrun::Options options;
  try {
    options = vireola::simrun::parse_options(args);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "vireola-simrun: %s\n%s", e.what(), vireola::simrun::USAGE);
    return vireola::simrun::EXIT_BAD_ARGUMENTS;
  }
  // No screen is needed: the program's windows and dialogs go offscreen.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  vireola::simrun::filter_platform_chatter();
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  std::setlocale(LC_ALL, "C");
  QLocale::setDefault(QLocale::c());
  try {
    return vireola::simrun::run_session(options);
  } catch (...) {
    std::fprintf(stderr, "vireola-simrun: %s\n",
                 vireola::format_traceback(std::current_exception()).c_str());
    std::error_code ec;
    vireola::simrun::print_outcome("failed", vireola::simrun::EXIT_CRASH_REPORT,
                                   std::filesystem::absolute(options.out, ec), ", not all written");
    return vireola::simrun::EXIT_CRASH_REPORT;
  }
}
