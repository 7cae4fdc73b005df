// The one test main for tests that need a Qt application: the thread running the tests is the
// window thread, as in the program. Widgets go offscreen, numbers and texts follow the C locale
// whatever the machine's is, and QStandardPaths points at test folders, not the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QStandardPaths>
#include <clocale>

int main(int argc, char** argv) {
  // Test discovery runs the executable outside ctest's environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  // QApplication takes the environment's locale; the tests read and write in the C locale.
  std::setlocale(LC_ALL, "C");
  QLocale::setDefault(QLocale::c());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
