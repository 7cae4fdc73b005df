// Workspace installation into the Photoshop settings folders.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/host_fixture.h"
#include "host/workspace.h"

namespace vireola::test {
namespace {

namespace fs = std::filesystem;
using host::install_workspace;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Runs the workspace installer on a made-up roaming folder and checks the files left on disk and
// the log records. The fixture points APPDATA into the scratch folder and writes a source file
// with known content, so a copy can be told from a file that was there before. Each test lays out
// settings folders first, then calls the installer, then reads back both the installed copy and
// the modified copy kept in a sibling folder. One test has to make a file unremovable, which needs
// Linux file flags when run as root.
class WorkspaceTest : public HostTest {
 protected:
  // The base set-up has to run first, since the fake system and the program paths changed here
  // come from it.
  void SetUp() override {
    HostTest::SetUp();
    appdata = dir / "AppData" / "Roaming";
    sys->environment["APPDATA"] = appdata.string();
    app_paths().workspace_path = app_paths().script_dir / "Vireola.psw";
    touch(app_paths().workspace_path, "shipped workspace");
  }
  // The version appears in both folder levels. It is used as plain text, so a test may pass words
  // instead of a year to get a folder of its own.
  fs::path settings(const std::string& version) {
    return appdata / "Adobe" / ("Adobe Photoshop " + version) /
           ("Adobe Photoshop " + version + " Settings");
  }
  fs::path appdata;
};

TEST_F(WorkspaceTest, InstallsIntoEachSettingsFolderAndRemovesItsModifiedCopy) {
  fs::create_directories(settings("2024"));
  fs::create_directories(settings("2025"));
  touch(settings("2025") / "WorkSpaces (Modified)" / "Vireola.psw", "user's changes");
  // Two decoys: the settings folder of another program and a Photoshop subfolder that is not a
  // settings folder. Only the second is checked afterwards, and the exact record list covers both.
  fs::create_directories(appdata / "Adobe" / "Adobe Bridge 2024" / "Adobe Bridge Settings");
  fs::create_directories(appdata / "Adobe" / "Adobe Photoshop 2024" / "Presets");

  install_workspace();

  for (const char* v : {"2024", "2025"}) {
    EXPECT_EQ(read(settings(v) / "WorkSpaces" / "Vireola.psw"), "shipped workspace") << v;
  }
  EXPECT_FALSE(fs::exists(settings("2025") / "WorkSpaces (Modified)" / "Vireola.psw"));
  EXPECT_FALSE(fs::exists(appdata / "Adobe" / "Adobe Photoshop 2024" / "Presets" / "WorkSpaces"));
  std::vector<std::string> r = records();
  // Sorted so that the test does not depend on the order in which the settings folders are
  // visited.
  std::sort(r.begin(), r.end());
  EXPECT_THAT(r, ElementsAre("INFO - Modified workspace removed: " +
                                 text(settings("2025") / "WorkSpaces (Modified)" / "Vireola.psw"),
                             "INFO - Workspace installed: " +
                                 text(settings("2024") / "WorkSpaces" / "Vireola.psw"),
                             "INFO - Workspace installed: " +
                                 text(settings("2025") / "WorkSpaces" / "Vireola.psw")));
  EXPECT_THAT(console.texts(), IsEmpty());
}

// The removal of the modified copy goes with a fresh install only. With a copy already in place
// both files stay and nothing is logged, on the first call as on the second.
TEST_F(WorkspaceTest, InstalledCopyIsNeverOverwrittenAndItsModifiedCopyStays) {
  touch(settings("2025") / "WorkSpaces" / "Vireola.psw", "older, different");
  touch(settings("2025") / "WorkSpaces (Modified)" / "Vireola.psw", "user's changes");
  install_workspace();
  install_workspace();
  EXPECT_EQ(read(settings("2025") / "WorkSpaces" / "Vireola.psw"), "older, different");
  EXPECT_EQ(read(settings("2025") / "WorkSpaces (Modified)" / "Vireola.psw"), "user's changes");
  EXPECT_THAT(records(), IsEmpty());
}

TEST_F(WorkspaceTest, FailureInOneSettingsFolderDoesNotStopTheNext) {
  fs::create_directories(settings("2024"));
  // A file named like the target folder makes the install for 2024 fail, while 2025 must still get
  // its copy.
  touch(settings("2024") / "WorkSpaces", "a file in the way");
  fs::create_directories(settings("2025"));
  install_workspace();
  EXPECT_EQ(read(settings("2025") / "WorkSpaces" / "Vireola.psw"), "shipped workspace");
  EXPECT_EQ(read(settings("2024") / "WorkSpaces"), "a file in the way");
  bool warned = false;
  for (const std::string& r : records()) {
    // Only the start of the record is compared, because the text after the colon describes the
    // error and depends on the system.
    if (r.rfind("WARNING - Workspace not installed in " + text(settings("2024")) + ": ", 0) == 0) {
      warned = true;
    }
  }
  EXPECT_TRUE(warned);
}

// Makes removing `file` fail: its folder read-only for an ordinary user, the immutable flag for
// root (who may remove anything else). False when neither works here.
bool pin(const fs::path& file, bool on) {
  // Deleting a file needs write permission on its folder, not on the file, so that is what is
  // taken away or given back. Root ignores permission bits and needs the other way.
  if (::geteuid() != 0) {
    fs::permissions(file.parent_path(), fs::perms::owner_write,
                    on ? fs::perm_options::remove : fs::perm_options::add);
    return true;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that only the immutable bit changes when they are written
  // back. File systems without these flags, or a root lacking the privilege, make one of the calls
  // fail, and the result is false.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

// The log tells one outcome per settings folder, whatever stands where the modified copy is.
TEST_F(WorkspaceTest, ModifiedEntryGivesOneOutcomeAndOneRecord) {
  // The three outcomes differ. A file is removed and logged; a folder with files is left alone
  // without spoiling the install or adding a record; a file that resists removal means no
  // installed copy is left and a single warning is logged.
  enum class Entry { file, folder, pinned_file };
  struct Case {
    const char* what;
    Entry entry;
    bool installed;  // the installed copy is there afterwards
    bool modified_stays;
  } cases[] = {
      {"a file", Entry::file, true, false},
      {"a folder with files", Entry::folder, true, true},
      {"a file that cannot be removed", Entry::pinned_file, false, true},
  };
  for (const Case& c : cases) {
    const fs::path s = settings(c.what);
    const fs::path installed = s / "WorkSpaces" / "Vireola.psw";
    const fs::path modified = s / "WorkSpaces (Modified)" / "Vireola.psw";
    if (c.entry == Entry::folder) {
      touch(modified / "notes.txt", "the user's");
    } else {
      touch(modified, "user's changes");
    }
    // Skipping leaves the test at once. The pinned case stands last, so the other two have been
    // checked by then.
    if (c.entry == Entry::pinned_file && !pin(modified, true)) {
      GTEST_SKIP() << "no file can be made unremovable here";
    }
    // The log is shared by all cases; this count is used below to cut away the records of the
    // earlier ones.
    const auto before = records().size();

    install_workspace();

    // Released before the checks, since a failing ASSERT returns from the test and would leave a
    // file that the clean-up cannot delete.
    if (c.entry == Entry::pinned_file) pin(modified, false);
    auto r = records();
    r.erase(r.begin(), r.begin() + static_cast<long>(before));
    if (c.entry == Entry::pinned_file) {
      ASSERT_EQ(r.size(), 1u) << c.what;
      EXPECT_THAT(r[0], StartsWith("WARNING - Workspace not installed in " + text(s) + ": "));
    } else {
      std::vector<std::string> want{"INFO - Workspace installed: " + text(installed)};
      if (!c.modified_stays) want.push_back("INFO - Modified workspace removed: " + text(modified));
      EXPECT_EQ(r, want) << c.what;
    }
    EXPECT_EQ(fs::exists(installed), c.installed) << c.what;
    EXPECT_EQ(fs::exists(modified), c.modified_stays) << c.what;
    if (c.entry == Entry::folder) EXPECT_EQ(read(modified / "notes.txt"), "the user's");
    // Removed so that the next call finds just the folder of its own case.
    fs::remove_all(s.parent_path());  // one settings folder per case
  }
}

// Each call lacks one of the two things needed. Both return quietly: no exception, no record, and
// no empty target folder.
TEST_F(WorkspaceTest, MissingSourceOrNoSettingsFolderDoesNothing) {
  install_workspace();  // no settings folder
  fs::create_directories(settings("2025"));
  fs::remove(app_paths().workspace_path);
  install_workspace();  // no source
  EXPECT_FALSE(fs::exists(settings("2025") / "WorkSpaces"));
  EXPECT_THAT(records(), IsEmpty());
}

}  // namespace
}  // namespace vireola::test
