// Workspace installation into the Photoshop settings folders.

#include <gmock/gmock.h>

#include "host/host_fixture.h"
#include "host/workspace.h"

namespace vireola::test {
namespace {

namespace fs = std::filesystem;
using host::install_workspace;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class WorkspaceTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    appdata = dir / "AppData" / "Roaming";
    sys->environment["APPDATA"] = appdata.string();
    app_paths().workspace_path = app_paths().script_dir / "Vireola.psw";
    touch(app_paths().workspace_path, "shipped workspace");
  }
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
  fs::create_directories(appdata / "Adobe" / "Adobe Bridge 2024" / "Adobe Bridge Settings");
  fs::create_directories(appdata / "Adobe" / "Adobe Photoshop 2024" / "Presets");

  install_workspace();

  for (const char* v : {"2024", "2025"}) {
    EXPECT_EQ(read(settings(v) / "WorkSpaces" / "Vireola.psw"), "shipped workspace") << v;
  }
  EXPECT_FALSE(fs::exists(settings("2025") / "WorkSpaces (Modified)" / "Vireola.psw"));
  EXPECT_FALSE(fs::exists(appdata / "Adobe" / "Adobe Photoshop 2024" / "Presets" / "WorkSpaces"));
  std::vector<std::string> r = records();
  std::sort(r.begin(), r.end());
  EXPECT_THAT(r, ElementsAre("INFO - Modified workspace removed: " +
                                 text(settings("2025") / "WorkSpaces (Modified)" / "Vireola.psw"),
                             "INFO - Workspace installed: " +
                                 text(settings("2024") / "WorkSpaces" / "Vireola.psw"),
                             "INFO - Workspace installed: " +
                                 text(settings("2025") / "WorkSpaces" / "Vireola.psw")));
  EXPECT_THAT(console.texts(), IsEmpty());
}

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
  touch(settings("2024") / "WorkSpaces", "a file in the way");
  fs::create_directories(settings("2025"));
  install_workspace();
  EXPECT_EQ(read(settings("2025") / "WorkSpaces" / "Vireola.psw"), "shipped workspace");
  EXPECT_EQ(read(settings("2024") / "WorkSpaces"), "a file in the way");
  bool warned = false;
  for (const std::string& r : records()) {
    if (r.rfind("WARNING - Workspace not installed in " + text(settings("2024")) + ": ", 0) == 0) {
      warned = true;
    }
  }
  EXPECT_TRUE(warned);
}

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
