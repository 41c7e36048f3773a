// The Linux stand-ins for drive letters: which mounts count, and the
// free-space query.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/mount_table.h"
#include "support/test_support.h"

namespace {

using marovane::platform::volumeMountPoints;

// Feeds mount tables as text to volumeMountPoints(), then queries the running system for its
// volumes and disk space. The parser tests need no real mounts; the last two do depend on the
// machine, so they check only what holds on any Linux.
TEST(MountTable, KeepsRootAndRealFileSystemsUnderMediaAndMnt) {
  const std::string table =
      "overlay / overlay rw,relatime 0 0\n"
      "proc /proc proc rw,nosuid 0 0\n"
      "/dev/sdb1 /media/an/USB\\040KEY vfat rw 0 0\n"
      "/dev/sdc1 /run/media/an/Backup ext4 rw 0 0\n"
      "tmpfs /run/media/an/scratch tmpfs rw 0 0\n"
      "/dev/sda2 /home ext4 rw 0 0\n"
      "//nas/share /mnt/nas cifs rw 0 0\n"
      "/dev/sdd1 /mntx ext4 rw 0 0\n"
      "/dev/sdb1 /media/an/USB\\040KEY vfat rw 0 0\n"
      "garbage\n"
      "\n";
  // The repeated USB line counts once and its "\\040" becomes a space. "/mntx" is no match for
  // "/mnt", and tmpfs is left out even under "/run/media".
  std::vector<std::string> want = {"/", "/media/an/USB KEY", "/mnt/nas", "/run/media/an/Backup"};
  EXPECT_EQ(volumeMountPoints(table), want);
}

TEST(MountTable, RootComesFirstEvenWhenListedLast) {
  EXPECT_EQ(volumeMountPoints("/dev/sdb1 /media/a ext4 rw 0 0\n/dev/sda1 / ext4 rw 0 0"),
            (std::vector<std::string>{"/", "/media/a"}));
}

TEST(Volumes, RootIsAlwaysListedWithItsLabel) {
  auto volumes = marovane::platform::listVolumes();
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes[0].path, "/");
  EXPECT_EQ(volumes[0].label, "Ổ /");
}

TEST(DiskSpace, ReportsTheVolumeOrZeroOnFailure) {
  testing_support::TempDir dir;
  // Starting at -1 shows that the call sets both values, to 0 on failure.
  int64_t freeBytes = -1, total = -1;
  ASSERT_TRUE(marovane::platform::diskSpace(dir.path(), freeBytes, total));
  EXPECT_GT(total, 0);
  EXPECT_LE(freeBytes, total);

  // The second path has a NUL byte inside; cut there, it would name the existing folder and
  // wrongly succeed.
  for (std::string bad : {dir.file("missing"), dir.path() + std::string("\0x", 2)}) {
    freeBytes = total = -1;
    EXPECT_FALSE(marovane::platform::diskSpace(bad, freeBytes, total));
    EXPECT_EQ(freeBytes, 0);
    EXPECT_EQ(total, 0);
  }
}

}  // namespace
