// The disk monitor: its two records, their number formats, and the polling thread.

#include <gmock/gmock.h>

#include "host/disk_monitor.h"
#include "host/host_fixture.h"

namespace vireola::test {
namespace {

using host::_disk_mon_start;
using host::_disk_mon_stop;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::uint64_t gib(double units) { return static_cast<std::uint64_t>(units * 1073741824.0); }

class DiskMonitorTest : public HostTest {
 protected:
  // Returns once the polling thread has made a whole pass that began after this call; `last`
  // is the last drive of the pass.
  void wait_full_pass(const std::string& last) {
    sys->wait_free_queries(last, sys->free_queries(last) + 2);
  }
};

TEST_F(DiskMonitorTest, StopWithoutStartAndSecondStopWriteNothing) {
  sys->add("C:\\", gib(10), true);
  _disk_mon_stop();
  EXPECT_THAT(records(), IsEmpty());
  _disk_mon_start();
  _disk_mon_stop();
  _disk_mon_stop();
  EXPECT_EQ(records().size(), 2u);
}

TEST_F(DiskMonitorTest, NoFixedDriveGivesBareRecords) {
  sys->add("E:\\", gib(10), true, platform::DriveType::Removable);
  _disk_mon_start();
  _disk_mon_stop();
  EXPECT_THAT(records(), ElementsAre("INFO - Disk free at start: ", "INFO - Disk peak use: "));
  EXPECT_THAT(console.texts(), IsEmpty());
}

TEST_F(DiskMonitorTest, PeakUseFromTheLowestFreeSpaceSeen) {
  sys->add("C:\\", gib(50), true);
  sys->add("D:\\", gib(2.25), true);  // one decimal: an exact tie goes to the even digit
  sys->add("E:\\", gib(7), true);
  _disk_mon_start();
  sys->set_free("C:\\", gib(48.5));
  sys->set_free("D:\\", gib(3));      // gains only
  sys->set_free("E:\\", gib(6.875));  // 0.125 used: two decimals tie to even
  wait_full_pass("E:\\");
  sys->set_free("C:\\", gib(49));  // a later rise does not lift the minimum
  wait_full_pass("E:\\");
  _disk_mon_stop();
  EXPECT_THAT(records(),
              ElementsAre("INFO - Disk free at start: C: 50.0 GB, D: 2.2 GB, E: 7.0 GB",
                          "INFO - Disk peak use: C: 1.50 GB (min free 48.5 GB), D: 0.00 GB "
                          "(min free 2.2 GB), E: 0.12 GB (min free 6.9 GB)"));
}

TEST_F(DiskMonitorTest, DriveFailingAtStartIsLeftOutOfBothRecords) {
  sys->add("C:\\", gib(10), true);
  sys->add("D:\\", gib(20), true);
  sys->set_free_fails("C:\\", true);
  _disk_mon_start();
  sys->set_free_fails("C:\\", false);
  wait_full_pass("D:\\");
  _disk_mon_stop();
  EXPECT_THAT(records(), ElementsAre("INFO - Disk free at start: D: 20.0 GB",
                                     "INFO - Disk peak use: D: 0.00 GB (min free 20.0 GB)"));
  EXPECT_EQ(sys->free_queries("C:\\"), 1);  // never polled
}

TEST_F(DiskMonitorTest, PollingFailureSkipsTheDriveForThatPass) {
  sys->add("C:\\", gib(10), true);
  _disk_mon_start();
  sys->set_free("C:\\", gib(4));
  sys->set_free_fails("C:\\", true);
  wait_full_pass("C:\\");
  sys->set_free("C:\\", gib(6));
  sys->set_free_fails("C:\\", false);
  wait_full_pass("C:\\");
  _disk_mon_stop();
  // 4 units were never seen: the queries failed while they stood
  EXPECT_EQ(records().back(), "INFO - Disk peak use: C: 4.00 GB (min free 6.0 GB)");
}

TEST_F(DiskMonitorTest, NewStartReplacesTheMaps) {
  sys->add("C:\\", gib(10), true);
  _disk_mon_start();
  sys->set_free("C:\\", gib(1));
  wait_full_pass("C:\\");
  _disk_mon_stop();
  sys->set_free("C:\\", gib(8));
  _disk_mon_start();
  _disk_mon_stop();
  EXPECT_EQ(records().back(), "INFO - Disk peak use: C: 0.00 GB (min free 8.0 GB)");
}

// A pass of the previous run still under way when the next one starts: what it read before that
// start must not count as the new run's use.
TEST_F(DiskMonitorTest, ReadingFromBeforeANewStartIsNotTheNewRunsMinimum) {
  sys->add("C:\\", gib(10), true);
  _disk_mon_start();
  sys->set_free("C:\\", gib(1));
  sys->hold_next_query("C:\\");
  sys->wait_held();  // the first run's thread has read 1 unit and not yet stored it
  _disk_mon_stop();
  sys->set_free("C:\\", gib(8));
  _disk_mon_start();
  sys->release_held();
  wait_full_pass("C:\\");
  _disk_mon_stop();
  EXPECT_EQ(records().back(), "INFO - Disk peak use: C: 0.00 GB (min free 8.0 GB)");
}

// Runs one after another, each started within the previous thread's pause: every run's thread
// ends with its run, or each would poll on and hold its memory for the life of the process.
TEST_F(DiskMonitorTest, EachRunsPollingThreadEndsWithItsRun) {
  constexpr auto guard = std::chrono::seconds(20);  // only against a hang; ends at once if right
  sys->add("C:\\", gib(10), true);
  ASSERT_TRUE(host::detail::wait_polling_threads(0, guard));
  for (int run = 0; run < 5; ++run) {
    const int before = sys->free_queries("C:\\");
    _disk_mon_start();
    sys->wait_free_queries("C:\\", before + 2);  // the start's query and the thread's first
    _disk_mon_stop();
  }
  _disk_mon_start();
  EXPECT_TRUE(host::detail::wait_polling_threads(1, guard));
  // The watched run's thread is counted until its run ends.
  EXPECT_FALSE(host::detail::wait_polling_threads(0, std::chrono::milliseconds(50)));
  _disk_mon_stop();
  EXPECT_TRUE(host::detail::wait_polling_threads(0, guard));
}

}  // namespace
}  // namespace vireola::test
