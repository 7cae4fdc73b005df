// The Linux side of the platform layer against the real system.

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "host/helper/arg_list.h"
#include "platform/system.h"

namespace vireola::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

// Runs the native System against real processes, files and environment variables instead of fakes.
// The fixture gives each test a scratch folder and puts PATH back afterwards. Copies of the
// recorder program serve as the programs to start or find; variables carrying the copy's name set
// its log and exit status, so they must be in place before the child starts.
const fs::path RECORDER = VIREOLA_RECORDER;

class PosixSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("vireola-platform-" + std::to_string(rd()));
    fs::create_directories(dir);
    const char* p = std::getenv("PATH");
    // Copied at once, because a later setenv may invalidate the pointer getenv returned.
    saved_path = p ? p : "";
  }
  void TearDown() override {
    ::setenv("PATH", saved_path.c_str(), 1);
    fs::remove_all(dir);
  }
  fs::path dir;
  std::string saved_path;
  std::shared_ptr<System> sys = native_system();
};

TEST_F(PosixSystemTest, ChildGetsEachArgumentWholeAndItsStatusComesBack) {
  const fs::path prog = dir / "echo args";
  fs::copy_file(RECORDER, prog);
  const fs::path log = dir / "log";
  ::setenv("REC_ECHO_ARGS_LOG", log.c_str(), 1);
  ::setenv("REC_ECHO_ARGS_STATUS", "42", 1);
  // The arguments cover what quoting can break: a space in the program path, inner quotes, a
  // trailing backslash, an empty string, an apostrophe with non-ASCII letters.
  const std::vector<std::string> args{prog.string(), "with space", "say \"hi\"", "trail\\",
                                      "", "Jürgen's négatif"};
  std::vector<Arg> argv(args.begin(), args.end());
  EXPECT_EQ(sys->run_hidden(argv), 42);

  std::ifstream in(log, std::ios::binary);
  std::string line;
  std::getline(in, line);
  EXPECT_THAT(test::split_args(line), ElementsAreArray(args));
}

TEST_F(PosixSystemTest, ProgramThatCannotStartIsAStartError) {
  EXPECT_THROW(sys->run_hidden({(dir / "missing").string()}), ProcessStartError);
  const fs::path not_exec = dir / "data";
  std::ofstream(not_exec) << "x";
  // The file exists but was created without an execute bit; this must surface as the same
  // exception, not as an exit status.
  EXPECT_THROW(sys->run_hidden({not_exec.string()}), ProcessStartError);
}

TEST_F(PosixSystemTest, ExecutableSearchTakesTheFirstRunnableFileOnPath) {
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  std::ofstream(dir / "a" / "tool") << "not runnable";
  fs::copy_file(RECORDER, dir / "b" / "tool");
  fs::create_directories(dir / "c" / "tool");  // a folder of that name
  // The good copy comes last, so the search must first pass an empty element, a folder named tool
  // in c and a file without execute permission in a.
  const std::string path = ":" + (dir / "c").string() + ":" + (dir / "a").string() + ":" +
                           (dir / "b").string();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(sys->find_executable("tool"), dir / "b" / "tool");
  EXPECT_EQ(sys->find_executable("nothing"), std::nullopt);
  EXPECT_EQ(sys->find_executable((dir / "b" / "tool").string()), dir / "b" / "tool");
}

TEST_F(PosixSystemTest, SharedTempFolderIsInTheUsersCache) {
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  EXPECT_EQ(sys->shared_temp_root(), dir / "cache");
  EXPECT_EQ(sys->shared_temp_dir(), dir / "cache" / "Vireola");
  ::setenv("XDG_CACHE_HOME", "relative", 1);  // ignored, as the XDG rules say
  ::setenv("HOME", (dir / "home").c_str(), 1);
  EXPECT_EQ(sys->shared_temp_dir(), dir / "home" / ".cache" / "Vireola");
}

TEST_F(PosixSystemTest, DriveRootsAreFoldersWithFreeSpace) {
  // The checks in the loop also hold for an empty list, as a container may have no local disk
  // mounted.
  const auto roots = sys->drive_roots();
  ASSERT_TRUE(roots.has_value());
  for (const std::string& r : *roots) {
    EXPECT_TRUE(fs::is_directory(r)) << r;
    EXPECT_NO_THROW(sys->free_space(r)) << r;
    EXPECT_TRUE(sys->drive_type(r).has_value()) << r;
  }
  // A path that is gone is reported in two ways: free_space throws, while incurs_seek_penalty
  // gives no value.
  EXPECT_THROW(sys->free_space((dir / "gone").string()), fs::filesystem_error);
  EXPECT_EQ(sys->incurs_seek_penalty((dir / "gone").string()), std::nullopt);
  EXPECT_EQ(sys->registry_text("SOFTWARE\\Adobe\\DNG Converter", "InstallPath"), std::nullopt);
}

}  // namespace
}  // namespace vireola::platform
