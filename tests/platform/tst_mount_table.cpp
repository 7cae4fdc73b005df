// Which mount points count as local disks.

#include <gmock/gmock.h>

#include "platform/posix/mount_table.h"

namespace vireola::platform::posix {
namespace {

using ::testing::ElementsAre;

// Feeds hand-written mount and file-system tables to the parser and checks what the disk filter
// and the source lookup make of them. The list below is shared: block_fs_types reduces it to a set
// of types, and local_disk_mounts uses that set to choose among the entries parse_mounts returns.
// No real mount is read, so the results do not depend on the machine.
const char* FILESYSTEMS =
    "nodev\tsysfs\nnodev\ttmpfs\nnodev\tproc\nnodev\toverlay\nnodev\tnfs4\n"
    "\text4\n\txfs\n\tvfat\n\tbtrfs\n\tsquashfs\n";

TEST(MountTable, KeepsWritableBlockDeviceFileSystemsOnceInMountOrder) {
  const char* mounts =
      "proc /proc proc rw,relatime 0 0\n"
      "overlay / overlay rw,relatime,lowerdir=/x 0 0\n"
      "/dev/nvme0n1p2 /data ext4 rw,relatime 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "server:/export /net nfs4 rw 0 0\n"
      "/dev/sdb1 /media/My\\040Photos vfat rw,nosuid 0 0\n"
      "/dev/loop3 /snap/core/1 squashfs ro,nodev 0 0\n"
      "/dev/nvme0n1p2 /data ext4 rw,relatime 0 0\n"
      "/dev/mapper/vg-home /home xfs rw 0 0\n"
      "garbage\n";
  const auto entries = parse_mounts(mounts);
  // Entries count from 0 in input order, so 5 is the vfat line; its \040 is octal for a space.
  EXPECT_EQ(entries[5].mount_point, "/media/My Photos");
  EXPECT_TRUE(entries[6].read_only);
  // squashfs is in the type set, so /snap/core/1 must drop out on another ground; the repeated
  // /data line adds nothing.
  EXPECT_THAT(local_disk_mounts(entries, block_fs_types(FILESYSTEMS)),
              ElementsAre("/data", "/media/My Photos", "/home"));
}

TEST(MountTable, SourceOfAMountPointIsItsLastMount) {
  const auto entries = parse_mounts(
      "/dev/sda2 /data ext4 rw 0 0\n"
      "/dev/nvme0n1p3 / btrfs rw,subvol=/root 0 0\n"
      "/dev/sdb1 /data xfs rw 0 0\n");
  EXPECT_EQ(mount_source(entries, "/data"), "/dev/sdb1");
  EXPECT_EQ(mount_source(entries, "/"), "/dev/nvme0n1p3");
  EXPECT_EQ(mount_source(entries, "/home"), "");
}

TEST(MountTable, BlockTypesSkipNodevLines) {
  const auto types = block_fs_types(FILESYSTEMS);
  EXPECT_TRUE(types.count("ext4"));
  EXPECT_FALSE(types.count("tmpfs"));
  EXPECT_FALSE(types.count("nodev"));
}

}  // namespace
}  // namespace vireola::platform::posix
