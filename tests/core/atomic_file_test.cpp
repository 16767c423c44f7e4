/*
 * Exercises the choice of a free backup name, the atomic replacement of a file and the recognition
 * of temporary names. The tests that touch the disk build their state in a TempDir of their own,
 * make the call, then read the folder back. The listing matters there as much as the content,
 * because a temporary file left behind would show up as an extra entry. The pattern test at the
 * end judges names as plain text and needs no folder.
 */
#include "core/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/bytes_of.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using testing::TempDir;
using testing::bytes_of;
using testing::file_exists;
using testing::read_file;
using testing::write_file;

TEST(NextFreeBackupName, TakesTheFirstNameNotPresent) {
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  };
  // The last case leaves a gap: with only ".bak.1" present the plain ".bak" is still expected, so
  // the search starts at the unnumbered name and does not count on from the highest number.
  const std::vector<Case> cases = {
      {{}, "attendance.db.enc.bak"},
      {{"attendance.db.enc.bak"}, "attendance.db.enc.bak.1"},
      {{"attendance.db.enc.bak", "attendance.db.enc.bak.1"}, "attendance.db.enc.bak.2"},
      {{"attendance.db.enc.bak", "attendance.db.enc.bak.1", "attendance.db.enc.bak.2"}, "attendance.db.enc.bak.3"},
      {{"attendance.db.enc.bak.1"}, "attendance.db.enc.bak"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& name : c.present) write_file(dir / name, "x");
    EXPECT_EQ(next_free_backup_name(dir.path()), dir / c.expected);
  }
}

TEST(NextFreeBackupName, ADanglingLinkCountsAsTaken) {
  TempDir dir;
  // The link's target does not exist, so a check that follows links would find the name free.
  // Expecting ".bak.1" requires looking at the entry itself.
  ASSERT_EQ(::symlink("nowhere", (dir / "attendance.db.enc.bak").c_str()), 0);
  EXPECT_EQ(next_free_backup_name(dir.path()), dir / "attendance.db.enc.bak.1");
}

TEST(WriteFileAtomically, ReplacesTheTargetWholeWithMode0600) {
  TempDir dir;
  // Longer than the new content, so that writing over it without truncation would leave a tail and
  // fail the read below.
  write_file(dir / "target", "an older and much longer content than the new one");
  ASSERT_TRUE(write_file_atomically(dir / "target", bytes_of("new")));
  EXPECT_EQ(read_file(dir / "target"), "new");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
  struct stat info {};
  ASSERT_EQ(::stat((dir / "target").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomically, AMissingFolderFailsAtCreationLeavingNothing) {
  TempDir dir;
  auto written = write_file_atomically(dir / "absent/target", bytes_of("x"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(dir.entries().empty());
}

TEST(WriteFileAtomically, AFailedRenameKeepsTheOldTargetAndNoTemporary) {
  TempDir dir;
  // A non-empty folder in the target's place cannot be replaced by a file.
  ASSERT_EQ(::mkdir((dir / "target").c_str(), 0700), 0);
  write_file(dir / "target/keep", "old");
  auto written = write_file_atomically(dir / "target", bytes_of("new"));
  ASSERT_FALSE(written);
  // Error 21 is EISDIR on Linux, which rename gives when a file is to take the place of a folder.
  // Only the number is compared, not the wording around it.
  EXPECT_NE(written.error().find("(os error 21)"), std::string::npos) << written.error();
  EXPECT_EQ(read_file(dir / "target/keep"), "old");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
}

TEST(WriteFileAtomically, ABareNameLandsInTheWorkingFolder) {
  TempDir dir;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  auto written = write_file_atomically("bare.txt", bytes_of("here"));
  // The working folder belongs to the whole process, so it is put back before the result is
  // asserted: a failed ASSERT leaves the test at once, and later tests would then run in this
  // folder.
  ASSERT_EQ(::chdir(previous), 0);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(dir / "bare.txt"), "here");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"bare.txt"});
}

TEST(AtomicTemporaryName, RecognisesOnlyTheExactPattern) {
  // The pattern takes 32 lower-case hex digits. The refusals below each break one thing: an
  // upper-case F, 31 digits, a further suffix, no leading dot.
  EXPECT_TRUE(is_atomic_temporary_name(".morvantatime-0123456789abcdef0123456789abcdef.tmp"));
  EXPECT_FALSE(is_atomic_temporary_name(".morvantatime-0123456789abcdef0123456789abcdeF.tmp"));
  EXPECT_FALSE(is_atomic_temporary_name(".morvantatime-0123456789abcdef0123456789abcde.tmp"));
  EXPECT_FALSE(is_atomic_temporary_name(".morvantatime-0123456789abcdef0123456789abcdef.tmp.bak"));
  EXPECT_FALSE(is_atomic_temporary_name("morvantatime-0123456789abcdef0123456789abcdef.tmp"));
}

}  // namespace
}  // namespace mt
