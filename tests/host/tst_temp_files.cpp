// Start-up clean-up: which leftovers go, which files stay, and what is logged.

#include <gmock/gmock.h>

#include "host/host_fixture.h"
#include "host/temp_files.h"

namespace vireola::test {
namespace {

namespace fs = std::filesystem;
using host::cleanup_old_temp_files;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using CleanupTest = HostTest;

// A zone export starts with "selection_temp" and ends with ".tif", both compared with case; what
// stands between them does not matter. "selection_temp_2.tif" goes, while "selection_temp.tiff"
// stays because of its ending and "Selection_temp.tif" because of its first letter.
TEST_F(CleanupTest, RemovesOnlyZoneExportsByExactPrefixAndSuffix) {
  sys->add("C:\\", GiB, true);
  const fs::path t = sys->folder("C:\\") / "Vireola_temp";
  const std::vector<std::string> gone{"selection_temp.tif", "selection_temp_2.tif",
                                      "selection_temp (copy).tif"};
  const std::vector<std::string> stay{"selection_temp.tiff", "Selection_temp.tif",
                                      "selection_temp.TIF",  "lum_temp.tif",
                                      "lc_zone_temp.tif",    "notes.txt"};
  for (const auto& n : gone) touch(t / n);
  for (const auto& n : stay) touch(t / n);
  fs::create_directories(t / "selection_temp_dir.tif");  // a folder: removal fails, silently

  cleanup_old_temp_files();

  for (const auto& n : gone) EXPECT_FALSE(fs::exists(t / n)) << n;
  for (const auto& n : stay) EXPECT_TRUE(fs::exists(t / n)) << n;
  // The folder is empty, so a plain std::filesystem::remove could delete it. Its name matches the
  // pattern, so this line guards against treating folders as files.
  EXPECT_TRUE(fs::is_directory(t / "selection_temp_dir.tif"));
  std::vector<std::string> expected;
  for (const auto& n : gone) expected.push_back("INFO - Cleaned up old temp file: " + text(t / n));
  // A folder is listed in no fixed order, so the records are compared without regard to order.
  EXPECT_THAT(records(), UnorderedElementsAre(expected[0], expected[1], expected[2]));
  EXPECT_THAT(console.texts(), IsEmpty());
}

// In the raw folders under a drive's Vireola_temp and under the script folder's _temp, every file
// goes whatever its extension, but the clean-up does not go down into subfolders. The four records
// are the three files in `raw` and the one in `script_raw`.
TEST_F(CleanupTest, EmptiesRawFoldersOfTheProgramsOwnFoldersButKeepsSubfolders) {
  sys->add("C:\\", GiB, true);
  const fs::path raw = sys->folder("C:\\") / "Vireola_temp" / "raw";
  const fs::path script_raw = app_paths().script_dir / "_temp" / "raw";
  touch(raw / "IMG_1.dng");
  touch(raw / "IMG_1.tiff");
  touch(raw / "whatever.jpg");
  touch(raw / "keep" / "inner.dng");
  touch(script_raw / "x.cr2");

  cleanup_old_temp_files();

  EXPECT_FALSE(fs::exists(raw / "IMG_1.dng"));
  EXPECT_FALSE(fs::exists(raw / "IMG_1.tiff"));
  EXPECT_FALSE(fs::exists(raw / "whatever.jpg"));
  EXPECT_FALSE(fs::exists(script_raw / "x.cr2"));
  EXPECT_TRUE(fs::exists(raw / "keep" / "inner.dng"));
  EXPECT_TRUE(fs::is_directory(raw));  // folders stay, even empty
  EXPECT_EQ(records().size(), 4u);
}

TEST_F(CleanupTest, SharedFolderLosesOnlyWhatTheConversionWrites) {
  const fs::path shared = sys->shared_temp_dir();
  touch(shared / "selection_temp.tif");
  touch(shared / "other_program.tif");
  touch(shared / "raw" / "IMG_2.DNG");
  touch(shared / "raw" / "IMG_2.TIFF");
  touch(shared / "raw" / "holiday.cr2");  // a user's own photograph
  touch(shared / "raw" / "holiday.jpg");
  touch(shared / "raw" / "scan.tif");

  cleanup_old_temp_files();

  EXPECT_FALSE(fs::exists(shared / "selection_temp.tif"));
  EXPECT_FALSE(fs::exists(shared / "raw" / "IMG_2.DNG"));
  EXPECT_FALSE(fs::exists(shared / "raw" / "IMG_2.TIFF"));
  EXPECT_TRUE(fs::exists(shared / "other_program.tif"));
  EXPECT_TRUE(fs::exists(shared / "raw" / "holiday.cr2"));
  EXPECT_TRUE(fs::exists(shared / "raw" / "holiday.jpg"));
  EXPECT_TRUE(fs::exists(shared / "raw" / "scan.tif"));
}

// The order is the shared folder, the script folder, then the drives as they were added. Files are
// created in a different order to show that creation time plays no part, and each place holds one
// file, so the listing order cannot change the result.
TEST_F(CleanupTest, RecordsFollowFolderOrderZoneExportsBeforeRaw) {
  sys->add("C:\\", GiB, true);
  sys->add("D:\\", GiB, true);
  sys->add("E:\\", GiB, true);  // no Vireola_temp: nothing happens for it
  const fs::path c = sys->folder("C:\\") / "Vireola_temp";
  const fs::path d = sys->folder("D:\\") / "Vireola_temp";
  const fs::path s = app_paths().script_dir / "_temp";
  touch(d / "raw" / "a.dng");
  touch(d / "selection_temp.tif");
  touch(c / "selection_temp.tif");
  touch(s / "selection_temp.tif");
  touch(sys->shared_temp_dir() / "raw" / "b.tiff");

  cleanup_old_temp_files();

  const std::string p = "INFO - Cleaned up old temp file: ";
  EXPECT_THAT(records(),
              ElementsAre(p + text(sys->shared_temp_dir() / "raw" / "b.tiff"),
                          p + text(s / "selection_temp.tif"), p + text(c / "selection_temp.tif"),
                          p + text(d / "selection_temp.tif"), p + text(d / "raw" / "a.dng")));
}

// The system temp folder holds names that would be removed elsewhere. The count of 1 shows that
// only the drive's file was cleaned, and the equal count after the second call shows that a clean
// start logs nothing.
TEST_F(CleanupTest, SecondStartFindsNothingAndSystemTempIsNeverCleaned) {
  sys->add("C:\\", GiB, true);
  touch(sys->folder("C:\\") / "Vireola_temp" / "selection_temp.tif");
  touch(sys->system_temp_dir() / "selection_temp.tif");
  touch(sys->system_temp_dir() / "raw" / "x.dng");
  cleanup_old_temp_files();
  const std::size_t first = records().size();
  cleanup_old_temp_files();
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(records().size(), first);
  EXPECT_TRUE(fs::exists(sys->system_temp_dir() / "selection_temp.tif"));
  EXPECT_TRUE(fs::exists(sys->system_temp_dir() / "raw" / "x.dng"));
}

// A planted or careless link named like one of our folders or files leads elsewhere: nothing
// behind it is removed, and the links themselves stay.
TEST_F(CleanupTest, NeverFollowsALinkedFolderOrFile) {
  const fs::path photos = dir / "photos";
  // Each clean-up rule has a target here: any file in a program's own raw folder, a .dng in the
  // shared one, and a zone export by name. Following any of the links would therefore lose at
  // least one original.
  const std::vector<std::string> originals{"holiday.cr2", "IMG_1.dng", "selection_temp.tif"};
  for (const auto& n : originals) touch(photos / n);
  sys->add("C:\\", GiB, true);
  sys->add("D:\\", GiB, true);
  const fs::path c = sys->folder("C:\\") / "Vireola_temp";
  // Creating a link does not create its parent folders, so they must exist first. Those on C: are
  // real, so the clean-up enters them and meets the two file links.
  fs::create_directories(c / "raw");
  fs::create_directories(sys->shared_temp_dir());
  fs::create_directories(app_paths().script_dir / "_temp");
  const std::vector<std::pair<fs::path, fs::path>> links{
      {sys->shared_temp_dir() / "raw", photos},
      {app_paths().script_dir / "_temp" / "raw", photos},
      {sys->folder("D:\\") / "Vireola_temp", photos},
      {c / "selection_temp_2.tif", photos / "selection_temp.tif"},
      {c / "raw" / "IMG_1.dng", photos / "IMG_1.dng"},
  };
  for (const auto& [link, target] : links) {
    // Windows distinguishes links to folders from links to files, so the kind follows the target.
    if (fs::is_directory(target)) {
      fs::create_directory_symlink(target, link);
    } else {
      fs::create_symlink(target, link);
    }
  }

  cleanup_old_temp_files();

  for (const auto& n : originals) EXPECT_TRUE(fs::exists(photos / n)) << n;
  // is_symlink looks at the link itself, while exists would follow it and only prove that the
  // target is there.
  for (const auto& [link, target] : links) EXPECT_TRUE(fs::is_symlink(link)) << link;
  EXPECT_THAT(records(), IsEmpty());
}

TEST_F(CleanupTest, TempFolderThatIsAFileIsLeftAlone) {
  // It cannot be listed: a debug record only, which the log does not keep.
  sys->add("C:\\", GiB, true);
  // A plain file takes the name of the temp folder. The clean-up must neither throw nor delete it;
  // "x" is the default content that touch writes.
  touch(sys->folder("C:\\") / "Vireola_temp");
  cleanup_old_temp_files();
  EXPECT_THAT(records(), IsEmpty());
  EXPECT_EQ(read(sys->folder("C:\\") / "Vireola_temp"), "x");
}

}  // namespace
}  // namespace vireola::test
