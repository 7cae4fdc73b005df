// Start-up as the user gets it: the built program run as a child process.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A file that does not exist yet gives an empty string, which lets greeting_log poll before the
// program has made its log.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The variables a test sets; a null value removes the variable.
using EnvChanges = std::vector<std::pair<QString, QString>>;

// Builds on the test process's own environment. The changes are applied after APPDATA, so they win
// over it, and a null appdata removes the variable altogether.
QProcessEnvironment program_env(const QString& appdata, const EnvChanges& changes = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Lets the program run without a display.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // In an AddressSanitizer build, a leak report at exit would replace the exit status that some
  // tests here check.
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  EnvChanges all{{"APPDATA", appdata}};
  all.insert(all.end(), changes.begin(), changes.end());
  for (const auto& [name, value] : all) {
    // isNull() is true for QString() but not for "", so a variable can still be set to empty text.
    if (value.isNull()) {
      env.remove(name);
    } else {
      env.insert(name, value);
    }
  }
  return env;
}

// Starts the program and waits until its log holds the greeting, then ends it.
std::string greeting_log(const QString& appdata, const QString& cwd, const fs::path& log,
                         const QStringList& args = {}, const EnvChanges& changes = {}) {
  QProcess p;
  p.setProcessEnvironment(program_env(appdata, changes));
  p.setWorkingDirectory(cwd);
  p.start(VIREOLA_EXE, args);
  EXPECT_TRUE(p.waitForStarted(20000));
  std::string text;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    text = slurp(log);
    // This ends the greeting's last line, newline included, so the two lines are complete once it
    // is found.
    if (text.find("\"Turbo\" mode if available.\n") != std::string::npos) break;
    // A program that has already ended will write no more, so waiting out the minute is pointless.
    if (p.state() == QProcess::NotRunning) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Fails both when the program died before greeting and when it ended right after; its error
  // output goes into the message.
  EXPECT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
  // The program would otherwise stay in its event loop. The text was read while it was still
  // running, so the kill cannot cost a record.
  p.kill();
  p.waitForFinished(20000);
  return text;
}

// Used with regex_search, so the two lines may follow older records but must stand directly after
// one another.
const std::regex kGreeting(
    "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - INFO - Vireola 1\\.0\n"
    "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d - INFO - For faster processing, enable your "
    "PC's \"Turbo\" mode if available\\.\n");

// Without APPDATA the folders go where scripts/run points APPDATA: the XDG data folder, never
// the working folder (a source checkout).
TEST(Startup, WithoutAppdataTheFoldersAreMadeInTheXdgDataFolder) {
  QTemporaryDir tmp;
  const QString root = tmp.path();
  const fs::path r = root.toStdString();
  // The last two cases expect the same folder: a relative XDG_DATA_HOME is treated as if it were
  // not set.
  struct Case {
    const char* what;
    EnvChanges env;
    fs::path data;
  } cases[] = {
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", root + "/data"}, {"HOME", root + "/home"}}, r / "data"},
      {"no XDG_DATA_HOME",
       {{"XDG_DATA_HOME", QString()}, {"HOME", root + "/home"}},
       r / "home" / ".local" / "share"},
      {"relative XDG_DATA_HOME",
       {{"XDG_DATA_HOME", "data"}, {"HOME", root + "/home"}},
       r / "home" / ".local" / "share"},
  };
  for (const Case& c : cases) {
    const fs::path cwd = r / "checkout";
    fs::create_directories(cwd);
    const fs::path log = c.data / "Vireola" / "vireola_logs" / "vireola_debug.log";
    // The null first argument takes APPDATA out of the child's environment, even if the test
    // process has it.
    std::string text =
        greeting_log(QString(), QString::fromStdString(cwd.string()), log, {}, c.env);
    EXPECT_TRUE(std::regex_search(text, kGreeting)) << c.what << ": " << text;
    // Nothing may be written to the working folder; with the relative path, "data" would turn up
    // here if it were used.
    EXPECT_TRUE(fs::is_empty(cwd)) << c.what;
    // The second and third case share a folder, so a log left by the second would let the third
    // pass on old text.
    fs::remove_all(c.data / "Vireola");
  }
}

TEST(Startup, CommandLineOptionsAreNotRead) {
  QTemporaryDir appdata;
  fs::path log =
      fs::path(appdata.path().toStdString()) / "Vireola" / "vireola_logs" / "vireola_debug.log";
  // Qt itself would act on these options if it were handed the arguments, and an unknown platform
  // would stop the start.
  std::string text = greeting_log(appdata.path(), appdata.path(), log,
                                  {"-platform", "no-such-platform", "-style", "none"});
  EXPECT_TRUE(std::regex_search(text, kGreeting)) << text;
}

TEST(Startup, AnExistingLogIsAppendedTo) {
  QTemporaryDir appdata;
  fs::path logs = fs::path(appdata.path().toStdString()) / "Vireola" / "vireola_logs";
  fs::create_directories(logs);
  { std::ofstream(logs / "vireola_debug.log") << "2020-01-01 00:00:00 - INFO - earlier run\n"; }
  std::string text = greeting_log(appdata.path(), appdata.path(), logs / "vireola_debug.log");
  // rfind with position 0 can match only at the very start, so this is a prefix test: the old
  // record must still come first.
  EXPECT_EQ(text.rfind("2020-01-01 00:00:00 - INFO - earlier run\n", 0), 0u) << text;
  EXPECT_TRUE(std::regex_search(text, kGreeting)) << text;
}

TEST(Startup, LogFolderThatCannotBeMadeEndsWithStatusOne) {
  QTemporaryDir dir;
  fs::path blocker = fs::path(dir.path().toStdString()) / "not_a_folder";
  { std::ofstream(blocker) << "x"; }
  QProcess p;
  // APPDATA names a plain file, so no folder can be created beneath it, whatever the user's
  // permissions.
  p.setProcessEnvironment(program_env(QString::fromStdString(blocker.string())));
  p.setWorkingDirectory(dir.path());
  p.start(VIREOLA_EXE, {});
  ASSERT_TRUE(p.waitForFinished(60000));
  // Rules out a crash first, because the exit code means something only after a normal exit.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
}

TEST(Startup, IconThatIsNoIconEndsWithStatusOne) {
  // The program beside a broken icon file of its own.
  QTemporaryDir dir;
  fs::path folder = dir.path().toStdString();
  fs::path exe = folder / fs::path(VIREOLA_EXE).filename();
  // The icon is looked for beside the program, so a copy is run and the build folder stays
  // untouched.
  fs::copy_file(VIREOLA_EXE, exe);
  { std::ofstream(folder / "vireola.ico") << "not an icon"; }
  QProcess p;
  p.setProcessEnvironment(program_env(dir.path()));
  p.setWorkingDirectory(dir.path());
  p.start(QString::fromStdString(exe.string()), {});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1) << p.readAllStandardError().toStdString();
  // The log shows that start-up got past making its folders, so the status comes from the icon and
  // not from the failure tested above.
  EXPECT_TRUE(fs::exists(folder / "Vireola" / "vireola_logs" / "vireola_debug.log"));
}

}  // namespace
