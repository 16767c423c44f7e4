/*
 * Checks which paths may be written when some files belong to the program, and how a permitted
 * write is carried out. check_chosen_destination takes the data folder and a path, and answers
 * with the resolved path or a refusal text. write_chosen_destination takes the same two and then
 * the content, either as bytes or as a function that appends to a FileReplacement. The tests lay
 * out links, pipes and mounts with system calls, then compare verdicts, contents and folder
 * listings. The mount test is skipped where no bind mount can be made.
 */
#include "core/chosen_destination.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/regular_file.hpp"
#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using namespace mt::testing;

constexpr std::string_view kNoSuchFile = "No such file or directory (os error 2)";

TEST(ChosenDestination, RefusesTheFilesTheProgramHoldsByPathAndByIdentity) {
  TempDir temp;
  const std::string data = temp / "data";
  ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((data + "/logs").c_str(), 0700), 0);
  write_file(data + "/attendance.db", "live");
  write_file(data + "/.database.lock", "");
  // These two symbolic links, one to the folder and one to the file, can be seen through by
  // resolving the path.
  ASSERT_EQ(::symlink(data.c_str(), (temp / "link").c_str()), 0);
  ASSERT_EQ(::symlink((data + "/attendance.db").c_str(), (temp / "alias.db").c_str()), 0);
  // A hard link has a path of its own that resolves to nothing else, so these two can be matched
  // to the held files only by comparing what the names refer to, such as device and inode numbers.
  ASSERT_EQ(::link((data + "/attendance.db").c_str(), (temp / "second-name.xlsx").c_str()), 0);
  ASSERT_EQ(::link((data + "/.database.lock").c_str(), (temp / "lock.txt").c_str()), 0);
  // Opening a FIFO for writing normally blocks until a reader arrives, so a check that tried the
  // path that way would hang the test here.
  ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((temp / "pipe").c_str(), (temp / "pipe-link").c_str()), 0);
  write_file(temp / "ordinary.txt", "mine");
  // A second name is no ground for refusal in itself: this pair shares a file the program does not
  // hold, and must pass.
  ASSERT_EQ(::link((temp / "ordinary.txt").c_str(), (temp / "ordinary-too.txt").c_str()), 0);

  const std::string held(kDestinationHoldsProgramData);
  const std::string not_a_file(kDestinationNotAFile);
  struct Case {
    std::string path;
    std::string refusal;  // empty when the path may be written
  };
  // Both the folder and the name count: "attendance.db" directly under temp may be written, and so
  // may "Attendance.db" in the data folder, since the comparison heeds case. The path with a nul
  // is built with an explicit length of 2, because a plain C string would end before the nul and
  // leave just "x".
  const std::vector<Case> cases = {
      {data + "/attendance.db", held},
      {data + "/attendance.db.enc", held},  // missing files count by name
      {data + "/attendance.db-wal", held},
      {data + "/./attendance.db-shm", held},
      {data + "/.database.lock", held},
      {data + "/logs/morvantatime.log", held},
      {data + "/../data/attendance.db", held},
      {temp / "link/attendance.db.enc", held},
      {temp / "alias.db", held},
      {temp / "second-name.xlsx", held},  // a hard link: the same file
      {temp / "lock.txt", held},
      {temp / "pipe", not_a_file},
      {temp / "pipe-link", not_a_file},
      {"/dev/null", not_a_file},
      {temp / "link", "Is a directory (os error 21)"},
      {"/", "Is a directory (os error 21)"},
      {temp / "missing/attendance.db", std::string(kNoSuchFile)},
      {temp / "x" + std::string("\0y", 2), std::string(kPathHasNul)},
      {data + "/Attendance.db", ""},
      {data + "/attendance.db.bak", ""},
      {data + "/report.txt", ""},
      {temp / "attendance.db", ""},
      {temp / "ordinary-too.txt", ""},
  };
  for (const auto& c : cases) {
    auto checked = check_chosen_destination(data, c.path);
    if (c.refusal.empty()) {
      // The streamed part runs only when the expectation fails, so error() is not asked of a
      // result that holds a path.
      EXPECT_TRUE(checked.ok()) << c.path << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked.ok()) << c.path;
      EXPECT_EQ(checked.error(), c.refusal) << c.path;
    }
  }
  // report.txt does not exist yet, so it is the folder part that is resolved through the link, and
  // the name is kept. Callers get the real location, not the path they passed in.
  auto resolved = check_chosen_destination(data, temp / "link/report.txt");
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(*resolved, data + "/report.txt");
  // With no data folder, nothing is held.
  EXPECT_TRUE(check_chosen_destination(temp / "gone", temp / "second-name.xlsx").ok());
}

TEST(ChosenDestination, WritesANewFileSoOtherNamesKeepTheirContent) {
  TempDir temp;
  const std::string data = temp / "data";
  ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
  write_file(temp / "ordinary.txt", "mine");
  ASSERT_EQ(::link((temp / "ordinary.txt").c_str(), (temp / "ordinary-too.txt").c_str()), 0);
  ASSERT_EQ(::mkdir((temp / "elsewhere").c_str(), 0700), 0);
  write_file(temp / "elsewhere/target.txt", "old");
  ASSERT_EQ(::symlink((temp / "elsewhere/target.txt").c_str(), (temp / "link.txt").c_str()), 0);

  ASSERT_TRUE(write_chosen_destination(data, temp / "ordinary-too.txt", Bytes{'n', 'e', 'w'}, kExportFileMode));
  EXPECT_EQ(read_file(temp / "ordinary-too.txt"), "new");
  // Both names shared one file until the write. Had the bytes gone into that file, this name would
  // read "new" too; the replacement separates the two.
  EXPECT_EQ(read_file(temp / "ordinary.txt"), "mine");
  struct stat info {};
  ASSERT_EQ(::stat((temp / "ordinary-too.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, kExportFileMode);

  // A symbolic link leads the write to its target, which is replaced.
  ASSERT_TRUE(write_chosen_destination(data, temp / "link.txt", Bytes{'x'}));
  EXPECT_EQ(read_file(temp / "elsewhere/target.txt"), "x");
  // lstat examines the link itself, whereas stat would follow it and could not show whether the
  // link survived.
  ASSERT_EQ(::lstat((temp / "link.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  // The full listing also proves that neither write left a temporary file in this folder.
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"data", "elsewhere", "link.txt", "ordinary-too.txt", "ordinary.txt"}));

  // Content given piece by piece; a piece that fails leaves the file as it was.
  auto pieces = [](std::vector<std::string> texts) {
    // The texts are captured by value because the parameter is gone by the time the returned
    // function is called.
    return [texts](FileReplacement& out) -> Status {
      for (const auto& text : texts) {
        // "fail" is a signal to this helper and is never appended. The error text must come back
        // to the caller of write_chosen_destination unchanged.
        if (text == "fail") return fail(std::string("the content failed"));
        if (auto appended = out.append(text); !appended) return appended;
      }
      return {};
    };
  };
  ASSERT_TRUE(write_chosen_destination(data, temp / "ordinary.txt", pieces({"one ", "two"})));
  EXPECT_EQ(read_file(temp / "ordinary.txt"), "one two");
  // "three" is appended before the failure, so the write stops with partial content. The target
  // still reads "one two" below, which means appended bytes do not reach it until the content is
  // complete.
  auto failed = write_chosen_destination(data, temp / "ordinary.txt", pieces({"three", "fail"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the content failed");
  EXPECT_EQ(read_file(temp / "ordinary.txt"), "one two");
  EXPECT_EQ(temp.entries(), (std::vector<std::string>{"data", "elsewhere", "link.txt", "ordinary-too.txt", "ordinary.txt"}));
}

// The data folder seen under a second name that no path resolution reveals
// (a bind mount): its files are known by the folder they are in, whether they
// exist yet or not, and a write there leaves nothing behind.
TEST(ChosenDestination, KnowsTheDataFolderUnderASecondMount) {
  TempDir temp;
  const std::string data = temp / "data";
  const std::string mounted = temp / "mounted";
  for (const std::string& folder : {data, data + "/logs", mounted}) ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  write_file(data + "/attendance.db", "live");
  const std::string held(kDestinationHoldsProgramData);
  // The callback reports through its return value and stderr instead of gtest assertions, so each
  // mismatch has to be counted to be noticed outside.
  const int wrong = run_with_bind_mount(data, mounted, [&] {
    struct Case {
      const char* name;
      std::string refusal;  // empty when the name may be written
    };
    int mismatches = 0;
    for (const Case& c : {Case{"attendance.db", held}, Case{"attendance.db-wal", held},
                          Case{"attendance.db.enc", held}, Case{".database.lock", held},
                          Case{"logs/morvantatime.log", held}, Case{"report.txt", ""}}) {
      auto checked = check_chosen_destination(data, mounted + "/" + c.name);
      // An empty verdict stands for permission, matching the convention of Case::refusal, so one
      // comparison covers both outcomes.
      const std::string verdict = checked ? "" : checked.error();
      if (verdict != c.refusal) {
        std::fprintf(stderr, "%s: \"%s\"\n", c.name, verdict.c_str());
        ++mismatches;
      }
    }
    // Here success is the mismatch: the write must refuse by itself, without the caller having run
    // the check first.
    if (write_chosen_destination(data, mounted + "/attendance.db-wal", Bytes{'x'})) {
      std::fprintf(stderr, "attendance.db-wal written\n");
      ++mismatches;
    }
    return mismatches;
  });
  // A negative number means the mount could not be made. It has to be sorted out before the
  // comparison with 0, or such a system would fail the test rather than skip it.
  if (wrong < 0) GTEST_SKIP() << "this system gives no mount namespace";
  EXPECT_EQ(wrong, 0);
  // Looks through the data folder's own path, where a file created through the mount would appear.
  EXPECT_FALSE(file_exists(data + "/attendance.db-wal"));
}

}  // namespace
}  // namespace mt
