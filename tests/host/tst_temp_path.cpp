// The temporary-folder choice: drive pool, the SSD note, the drive record and the fall-backs.

#include <gmock/gmock.h>

#include "host/host_fixture.h"
#include "host/temp_path.h"

namespace vireola::test {
namespace {

namespace fs = std::filesystem;
using host::get_safe_temp_path;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs the temp-path chooser against a fake system whose drives, free space, seek-penalty answers
// and failures are scripted by each test. The tests follow the choice downwards: fixed drives,
// then the shared folder, the program's own `_temp` folder and the folder the system names. The
// returned path is checked together with the side effects, which are created folders, log records
// and console lines. The choice keeps state between calls (the last drive recorded, the SSD
// answers and the note flag), so tests that need a second fresh start reset it and install a new
// fake. The constant is 15 * 2^30 bytes, the room asked for while no document is open.
constexpr std::uint64_t NEED_15 = 16106127360ULL;
constexpr bool SSD = false;  // no seek penalty
constexpr bool HDD = true;

// Adds path and console helpers to the host fixture, which supplies the fake system, the scratch
// folder and the captured log and console.
class TempPathTest : public HostTest {
 protected:
  // Builds the expected result from the fake's folder for a drive root, so the tests compare real
  // scratch paths although the drives are named like Windows roots.
  fs::path in(const std::string& root, const std::string& name = "selection_temp.tif") {
    return sys->folder(root) / "Vireola_temp" / name;
  }
  std::vector<std::string> console_lines() { return console.texts(); }
};

TEST_F(TempPathTest, FixedDrivesKeepsOnlyFixedDrivesInOrder) {
  sys->add("C:\\", GiB, HDD);
  sys->add("D:\\", GiB, HDD, platform::DriveType::CdRom);
  sys->add("E:\\", GiB, HDD, platform::DriveType::Removable);
  sys->add("F:\\", GiB, HDD);
  EXPECT_THAT(host::_fixed_drives(), ElementsAre("C:\\", "F:\\"));
  // A failing type query gives an empty list, not an exception. The flag is cleared again before
  // the listing failure is switched on, so each failure is seen alone.
  sys->type_fails = true;
  EXPECT_THAT(host::_fixed_drives(), IsEmpty());
  sys->type_fails = false;
  sys->listing_fails = true;
  EXPECT_THAT(host::_fixed_drives(), IsEmpty());
}

// The pool: SSDs with at least `need` free; else every drive. The most free wins, the earlier
// drive on a tie.
struct PoolCase {
  // Becomes the suffix of the generated test name, so it may hold only letters and digits and must
  // be unique in the suite.
  const char* name;
  // Size from which the need is computed as 13 times; 0 stands for no document, where 15 GiB is
  // needed instead.
  std::int64_t img_bytes;
  // Root, free bytes and seek penalty, in the order the drives are added. That order decides ties.
  std::vector<std::tuple<std::string, std::uint64_t, bool>> drives;
  std::string chosen;
  // Lets GoogleTest print a failing case by its name instead of dumping the bytes of the struct.
  friend void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }
};

class PoolTest : public TempPathTest, public ::testing::WithParamInterface<PoolCase> {};

// The document size has to be set before the call, because the need is worked out from it at that
// moment. The directory check shows that the call itself creates the folder; the file is left to
// the caller.
TEST_P(PoolTest, ChoosesTheExpectedDrive) {
  const PoolCase& c = GetParam();
  app_state()._img_bytes = c.img_bytes;
  for (const auto& [root, free, penalty] : c.drives) sys->add(root, free, penalty);
  EXPECT_EQ(get_safe_temp_path("selection_temp.tif"), in(c.chosen));
  EXPECT_TRUE(fs::is_directory(in(c.chosen).parent_path()));
}

// The cases come in pairs around each limit. For 144000000 bytes the need is 13 * 144000000 =
// 1872000000, so an SSD with exactly that much free wins over a far emptier hard disk, and one
// with 1871999999 loses to it. When SSDs of 10 and 14 GiB both miss the 15 GiB need, the pool
// widens to all drives, and the 14 GiB one wins there on free space alone, ahead of the 12 GiB
// hard disk.
INSTANTIATE_TEST_SUITE_P(
    Drives, PoolTest,
    ::testing::Values(
        PoolCase{"SsdWithExactly15GiBQualifies",
                 0,
                 {{"C:\\", NEED_15, SSD}, {"D:\\", 900 * GiB, HDD}},
                 "C:\\"},
        PoolCase{"SsdOneByteShortDoesNot",
                 0,
                 {{"C:\\", NEED_15 - 1, SSD}, {"D:\\", 900 * GiB, HDD}},
                 "D:\\"},
        PoolCase{"NeedIs13TimesTheDocument",
                 144000000,
                 {{"C:\\", 1872000000, SSD}, {"D:\\", 900 * GiB, HDD}},
                 "C:\\"},
        PoolCase{"DocumentNeedOneByteShort",
                 144000000,
                 {{"C:\\", 1871999999, SSD}, {"D:\\", 900 * GiB, HDD}},
                 "D:\\"},
        PoolCase{"EqualSsdsTakeTheEarlierDrive",
                 0,
                 {{"C:\\", 50 * GiB, HDD}, {"D:\\", 20 * GiB, SSD}, {"E:\\", 20 * GiB, SSD}},
                 "D:\\"},
        PoolCase{"LargestSsdWithRoomWins",
                 0,
                 {{"C:\\", 20 * GiB, SSD}, {"D:\\", 30 * GiB, SSD}, {"E:\\", 99 * GiB, HDD}},
                 "D:\\"},
        PoolCase{"SsdsShortOfRoomGiveTheMostFreeOfAll",
                 0,
                 {{"C:\\", 10 * GiB, SSD}, {"D:\\", 14 * GiB, SSD}, {"E:\\", 12 * GiB, HDD}},
                 "D:\\"},
        PoolCase{"EqualDrivesWithoutSsdTakeTheEarlier",
                 0,
                 {{"C:\\", 5 * GiB, HDD}, {"D:\\", 7 * GiB, HDD}, {"E:\\", 7 * GiB, HDD}},
                 "D:\\"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second call picks D: again and adds no record. Raising C: to 2000 GiB moves the choice,
// which gives the second record and also shows that free space is read anew on each call. The
// record counts in GiB although it prints "GB": 931.4 is shown as 931.
TEST_F(TempPathTest, DriveRecordOnlyWhenTheChoiceChanges) {
  sys->add("C:\\", 10 * GiB, HDD);
  sys->add("D:\\", static_cast<std::uint64_t>(931.4 * static_cast<double>(GiB)), HDD);
  get_safe_temp_path("a.tif");
  get_safe_temp_path("b.tif");
  sys->set_free("C:\\", 2000 * GiB);
  get_safe_temp_path("c.tif");
  EXPECT_THAT(records(), ElementsAre("INFO - Temp drive: D:\\ (SSD=False, free=931 GB)",
                                     "INFO - Temp drive: C:\\ (SSD=False, free=2000 GB)"));
  EXPECT_THAT(console_lines(), IsEmpty());
}

TEST_F(TempPathTest, DriveRecordRoundsHalvesToEven) {
  // 2.5 and 3.5 separate rounding to even from rounding half up, which would print 3 and 4. All
  // three values are exact in binary, so the halves are true ties.
  for (auto [gib, shown] : {std::pair{2.5, "2"}, std::pair{3.5, "4"}, std::pair{0.5, "0"}}) {
    // Without the reset, C: would still count as the drive recorded last and the later rounds
    // would log nothing. Each round also gets its own fake with its own folder.
    host::detail::reset_temp_path_state();
    platform::set_current(nullptr);
    sys = std::make_shared<FakeSystem>(dir / ("fake" + std::string(shown)));
    platform::set_current(sys);
    sys->add("C:\\", static_cast<std::uint64_t>(gib * static_cast<double>(GiB)), HDD);
    get_safe_temp_path("a.tif");
    // The log keeps growing over the rounds, so only the newest record belongs to this one.
    EXPECT_EQ(records().back(),
              std::string("INFO - Temp drive: C:\\ (SSD=False, free=") + shown + " GB)");
  }
}

TEST_F(TempPathTest, SsdNoteOncePerRunWithTheNeedRoundedUp) {
  // 1872000000 / 2^30 is about 1.74, so the 1 GiB SSD is too small and D: is taken.
  app_state()._img_bytes = 144000000;  // need 1.74 GiB: the note says 2
  sys->add("C:\\", 1 * GiB, SSD);
  sys->add("D:\\", 500 * GiB, HDD);
  EXPECT_EQ(get_safe_temp_path("x.tif"), in("D:\\", "x.tif"));
  get_safe_temp_path("y.tif");
  const std::string note =
      "Temp files on D: (not an SSD) - free 2 GB on your SSD for faster processing.";
  EXPECT_THAT(console_lines(), ElementsAre(note));
  // Clearing the flag brings the note back but not the drive record, since the chosen drive is
  // remembered separately. That is why the log ends with one drive record and two notes.
  app_state()._temp_note_shown = false;  // the next run
  get_safe_temp_path("z.tif");
  EXPECT_THAT(console_lines(), ElementsAre(note, note));
  EXPECT_THAT(records(), ElementsAre("INFO - Temp drive: D:\\ (SSD=False, free=500 GB)",
                                     "INFO - " + note, "INFO - " + note));
}

TEST_F(TempPathTest, SsdNoteRoundsTheNeedUpAndSays15BeforeAnyDocument) {
  sys->add("C:\\", 1 * GiB, SSD);  // short of room for every need below
  sys->add("D:\\", 500 * GiB, HDD);
  // The need is 13 times the size, rounded up to whole GiB. 82595525 * 13 = 1073741825, a single
  // byte above 1 GiB, and must already show 2; 1073741824 * 13 is exactly 13 GiB and must not
  // become 14.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "15"},           // no document yet: 15 GiB
      {99114631, "2"},     // 1.2 GiB
      {82595525, "2"},     // one byte over 1 GiB
      {1073741824, "13"},  // exactly 13 GiB
  };
  for (const auto& [img_bytes, shown] : cases) {
    app_state()._img_bytes = img_bytes;
    // The note appears once per run, so without this only the first case would print anything and
    // the later ones would compare against its line.
    app_state()._temp_note_shown = false;
    get_safe_temp_path("x.tif");
    const auto lines = console_lines();
    // An assertion that stops the test, because calling back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty()) << img_bytes;
    EXPECT_EQ(lines.back(), std::string("Temp files on D: (not an SSD) - free ") + shown +
                                " GB on your SSD for faster processing.")
        << img_bytes;
  }
}

TEST_F(TempPathTest, NoNoteWhenTheChosenDriveIsAnSsdOrThereIsNone) {
  // 14 GiB misses the 15 GiB need, so all drives compete and the SSD wins by free space. The note
  // depends on the drive finally chosen, not on whether an SSD met the need.
  sys->add("C:\\", 14 * GiB, SSD);  // short of room, but the most free
  sys->add("D:\\", 5 * GiB, HDD);
  EXPECT_EQ(get_safe_temp_path("x.tif"), in("C:\\", "x.tif"));
  EXPECT_THAT(console_lines(), IsEmpty());
  EXPECT_THAT(records(), ElementsAre("INFO - Temp drive: C:\\ (SSD=True, free=14 GB)"));

  // Second half on a new fake: with no SSD in the machine there is nothing to advise, and the flag
  // stays false so that a later note is not used up.
  platform::set_current(nullptr);
  host::detail::reset_temp_path_state();
  sys = std::make_shared<FakeSystem>(dir / "fake2");
  platform::set_current(sys);
  sys->add("C:\\", 1 * GiB, HDD);
  sys->add("D:\\", 5 * GiB, HDD);
  get_safe_temp_path("x.tif");
  EXPECT_THAT(console_lines(), IsEmpty());
  EXPECT_FALSE(app_state()._temp_note_shown);
}

// If the failed answer were asked again, C: with 100 GiB would win the second call. The two direct
// questions at the end read the same stored answers, so the query count stays at one per drive.
TEST_F(TempPathTest, SsdAnswerIsAskedOnceAndAFailureCountsAsNoSsdForGood) {
  sys->add("C:\\", 100 * GiB, std::nullopt);  // the query fails
  sys->add("D:\\", 20 * GiB, SSD);
  EXPECT_EQ(get_safe_temp_path("x.tif"), in("D:\\", "x.tif"));
  sys->set_seek_penalty("C:\\", SSD);  // would now answer "no penalty"
  EXPECT_EQ(get_safe_temp_path("x.tif"), in("D:\\", "x.tif"));
  EXPECT_FALSE(host::_drive_is_ssd("C:\\"));
  EXPECT_TRUE(host::_drive_is_ssd("D:\\"));
  EXPECT_EQ(sys->seek_queries("C:\\"), 1);
  EXPECT_EQ(sys->seek_queries("D:\\"), 1);
}

// Free space is read before the seek penalty, and a drive that fails the first is dropped without
// the second query. It then no longer counts as an SSD for the note either.
TEST_F(TempPathTest, DriveWhoseFreeSpaceFailsIsLeftOutAndNotTested) {
  sys->add("C:\\", 900 * GiB, SSD);
  sys->add("D:\\", 20 * GiB, HDD);
  sys->set_free_fails("C:\\", true);
  EXPECT_EQ(get_safe_temp_path("x.tif"), in("D:\\", "x.tif"));
  EXPECT_EQ(sys->seek_queries("C:\\"), 0);
  EXPECT_THAT(console_lines(), IsEmpty());  // the failed SSD is no candidate
}

// The first call creates the folder because the root is writable. The second finds the root
// read-only but accepts the folder because it already exists. No drive was chosen, so no drive
// record is written.
TEST_F(TempPathTest, FallsBackToTheSharedFolderWhenItExistsOrItsRootIsWritable) {
  // No drives at all.
  const fs::path shared = sys->shared_temp_dir();
  sys->shared_root_writable = true;
  EXPECT_EQ(get_safe_temp_path("x.tif"), shared / "x.tif");
  EXPECT_TRUE(fs::is_directory(shared));

  sys->shared_root_writable = false;  // it exists now
  EXPECT_EQ(get_safe_temp_path("x.tif"), shared / "x.tif");
  EXPECT_THAT(records(), IsEmpty());
}

// A drive is listed here, but none is left once its free space fails, so the result is the same as
// with no drives. The shared folder is not used either, and the program's `_temp` folder is
// created.
TEST_F(TempPathTest, EveryFreeSpaceQueryFailingGivesTheFallBacks) {
  sys->add("C:\\", 900 * GiB, SSD);
  sys->set_free_fails("C:\\", true);
  EXPECT_EQ(get_safe_temp_path("x.tif"), app_paths().script_dir / "_temp" / "x.tif");
  EXPECT_TRUE(fs::is_directory(app_paths().script_dir / "_temp"));
  EXPECT_THAT(records(), IsEmpty());
  EXPECT_THAT(console_lines(), IsEmpty());
}

// The drive is recorded and the note printed before the folder is created, so both remain although
// the path finally comes from elsewhere. The blocking file keeps its content.
TEST_F(TempPathTest, FolderThatCannotBeCreatedFallsBackAfterRecordAndNote) {
  sys->add("C:\\", 1 * GiB, SSD);
  sys->add("D:\\", 500 * GiB, HDD);
  touch(sys->folder("D:\\") / "Vireola_temp");  // a file where the folder should be
  sys->shared_root_writable = true;
  EXPECT_EQ(get_safe_temp_path("x.tif"), sys->shared_temp_dir() / "x.tif");
  EXPECT_EQ(read(sys->folder("D:\\") / "Vireola_temp"), "x");
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(console_lines().size(), 1u);
}

// Unlike a failure on the chosen drive, this one does not move on to the next fall-back: the
// filesystem error leaves the function.
TEST_F(TempPathTest, SharedFolderThatIsAFileReachesTheCaller) {
  touch(sys->shared_temp_dir());
  EXPECT_THROW(get_safe_temp_path("x.tif"), fs::filesystem_error);
  EXPECT_EQ(read(sys->shared_temp_dir()), "x");
}

TEST_F(TempPathTest, ProgramFolderWithoutRoomGivesTheSystemTempFolder) {
  // A plain file where the `_temp` folder belongs makes creating it fail, which is what leads on
  // to the system's temporary folder.
  touch(app_paths().script_dir / "_temp");
  sys->system_temp = dir / "systemp";
  EXPECT_EQ(get_safe_temp_path("x.tif"), dir / "systemp" / "x.tif");
  EXPECT_FALSE(fs::exists(dir / "systemp"));  // never created
  EXPECT_THAT(records(), IsEmpty());
}

// Last step of the chain: when the system query fails too, a fixed path for the platform is
// returned and nothing is thrown.
TEST_F(TempPathTest, SystemThatCannotNameItsTempFolderStillGivesAPath) {
  touch(app_paths().script_dir / "_temp");
  sys->system_temp_fails = true;
#ifdef _WIN32
  const fs::path expected = fs::path(L"C:\\Windows\\Temp") / "x.tif";
#else
  const fs::path expected = fs::path("/tmp") / "x.tif";
#endif
  EXPECT_EQ(get_safe_temp_path("x.tif"), expected);
  EXPECT_THAT(records(), IsEmpty());
}

// The warning is only a log record. It holds the full path with the file name, and the path is
// returned unchanged.
TEST_F(TempPathTest, NonAsciiSystemTempFolderIsWarnedAboutAndStillUsed) {
  touch(app_paths().script_dir / "_temp");
  sys->system_temp = dir / u8"Jürgen" / "Temp";
  const fs::path expected = dir / u8"Jürgen" / "Temp" / "x.tif";
  EXPECT_EQ(get_safe_temp_path("x.tif"), expected);
  EXPECT_THAT(records(),
              ElementsAre("WARNING - Temp path contains non-ASCII characters: " + text(expected)));
  EXPECT_THAT(console_lines(), IsEmpty());
}

// Only a path is chosen here, so an existing file neither changes the name nor gets emptied or
// deleted.
TEST_F(TempPathTest, LeftoverFileOfTheSameNameIsNotTouched) {
  sys->add("C:\\", 100 * GiB, HDD);
  touch(in("C:\\"), "old");
  EXPECT_EQ(get_safe_temp_path("selection_temp.tif"), in("C:\\"));
  EXPECT_EQ(read(in("C:\\")), "old");
}

}  // namespace
}  // namespace vireola::test
