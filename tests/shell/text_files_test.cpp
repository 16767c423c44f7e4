#include "shell/text_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"

namespace mt::shell {
namespace {

class TextFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"home", "home/Documents", "home/Documents/exports", "home/.config", "home/data",
                               "outside"}) {
      ::mkdir((dir_ / folder).c_str(), 0700);
    }
    testing::write_file(dir_ / "home/.bashrc", "alias ls=ls");
    testing::write_file(dir_ / "home/data/attendance.db", "live");
    testing::write_file(dir_ / "outside/hostname", "box");
    testing::write_file(dir_ / "home/Documents/staff.csv", "id,name\n1,Mona\n");
    ::symlink((dir_ / "outside/hostname").c_str(), (dir_ / "home/Documents/link-out").c_str());
    ::symlink((dir_ / "home/.bashrc").c_str(), (dir_ / "home/Documents/link-hidden").c_str());
  }

  testing::TempDir dir_;
  TextFileScope scope_{{dir_ / "home", dir_ / "home/Documents"}, dir_ / "home/data"};
};

TEST_F(TextFilesTest, JudgesPathsAfterResolvingThem) {
  const std::string outside = "is outside the folders the program may use";
  const std::string program_data = "This folder holds the program's own data; choose another folder";
  struct Case {
    const char* path;
    std::string refusal;  // empty when allowed
  };
  const Case cases[] = {
      {"home/Documents/staff.csv", ""},
      {"home/Documents/exports/new.csv", ""},          // not there yet: judged by its folder
      {"home/notes.txt", ""},
      {"home/.bashrc", outside},                       // hidden entry
      {"home/.config/app.ini", outside},               // hidden folder
      {"home/data/attendance.db", program_data},       // the program's data folder
      {"home/data/new.csv", program_data},
      {"outside/hostname", outside},                   // outside every folder
      {"home/Documents/../../outside/hostname", outside},  // climbs out
      {"home/Documents/link-out", outside},            // links out
      {"home/Documents/link-hidden", outside},         // links to a hidden file
      {"home/missing-folder/file.csv", outside},       // no such folder
      {"home", outside},                               // a folder, not a file
  };
  for (const auto& c : cases) {
    auto checked = scope_.check(dir_ / c.path);
    EXPECT_EQ(checked.ok(), c.refusal.empty()) << c.path;
    if (!checked) {
      EXPECT_NE(checked.error().find(c.refusal), std::string::npos) << c.path << ": " << checked.error();
      EXPECT_EQ(checked.error().find("permission"), std::string::npos) << c.path << ": " << checked.error();
    }
  }
  EXPECT_FALSE(scope_.check("relative/staff.csv"));
}

TEST_F(TextFilesTest, ReadsAndWritesWholeFilesInsideTheScope) {
  auto read = scope_.read(dir_ / "home/Documents/staff.csv");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "id,name\n1,Mona\n");
  ASSERT_TRUE(scope_.write(dir_ / "home/Documents/exports/out.csv", "a,b\n"));
  EXPECT_EQ(testing::read_file(dir_ / "home/Documents/exports/out.csv"), "a,b\n");

  EXPECT_FALSE(scope_.write(dir_ / "home/.bashrc", "rm -rf ~"));
  EXPECT_EQ(testing::read_file(dir_ / "home/.bashrc"), "alias ls=ls");
  EXPECT_FALSE(scope_.read(dir_ / "outside/hostname"));
}

TEST_F(TextFilesTest, RefusesFilesThatAreNotRegularAndPathsWithANul) {
  ASSERT_EQ(::mkfifo((dir_ / "home/Documents/pipe.csv").c_str(), 0600), 0);
  ::symlink("/dev/zero", (dir_ / "home/Documents/zero.csv").c_str());
  const std::string cut = dir_ / "home/Documents/staff.csv" + std::string("\0junk", 5);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {dir_ / "home/Documents/pipe.csv", "read text file " + dir_ / "home/Documents/pipe.csv" + ": not a regular file"},
      {dir_ / "home/Documents/zero.csv", dir_ / "home/Documents/zero.csv is outside"},  // the device lies outside the scope
      {cut, "read text file: the path contains a NUL character"},
  };
  for (const auto& c : cases) {
    auto read = scope_.read(c.path);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().substr(0, c.error.size()), c.error) << c.path;
  }
  auto written = scope_.write(cut, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "write text file: the path contains a NUL character");
  EXPECT_EQ(testing::read_file(dir_ / "home/Documents/staff.csv"), "id,name\n1,Mona\n");
}

// A write never goes through another name of a file: a FIFO (or a link to
// one) is refused at once and stays, a second name of a file the program
// holds is refused, and a second name of an ordinary file keeps its content.
TEST_F(TextFilesTest, WritesReplaceNamesAndNeverWriteThroughThem) {
  const std::string pipe = dir_ / "home/Documents/pipe.csv";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A reader keeps the FIFO open: a write that went through it lands here
  // instead of waiting for one, so a regression fails rather than hangs.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::symlink(pipe.c_str(), (dir_ / "home/Documents/pipe-link.csv").c_str()), 0);
  ASSERT_EQ(::link((dir_ / "home/data/attendance.db").c_str(), (dir_ / "home/Documents/db.csv").c_str()), 0);
  ASSERT_EQ(::link((dir_ / "home/Documents/staff.csv").c_str(), (dir_ / "home/Documents/staff-too.csv").c_str()), 0);
  struct Case {
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"home/Documents/pipe.csv", "The destination is not a regular file; choose another"},
      {"home/Documents/pipe-link.csv", "The destination is not a regular file; choose another"},
      {"home/Documents/db.csv", "This folder holds the program's own data; choose another folder"},
  };
  for (const auto& c : cases) {
    auto written = scope_.write(dir_ / c.path, "x");
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error(), "write text file " + dir_ / c.path + ": " + c.error) << c.path;
  }
  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing went through the FIFO";
  ::close(reader);
  struct stat info {};
  ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(testing::read_file(dir_ / "home/data/attendance.db"), "live");

  ASSERT_TRUE(scope_.write(dir_ / "home/Documents/staff-too.csv", "new"));
  EXPECT_EQ(testing::read_file(dir_ / "home/Documents/staff-too.csv"), "new");
  EXPECT_EQ(testing::read_file(dir_ / "home/Documents/staff.csv"), "id,name\n1,Mona\n");

  // A symbolic link inside the scope leads the write to the file it was
  // judged by, its target, which is replaced; the link stays.
  ASSERT_EQ(::symlink((dir_ / "home/Documents/staff.csv").c_str(), (dir_ / "home/staff-link.csv").c_str()), 0);
  ASSERT_TRUE(scope_.write(dir_ / "home/staff-link.csv", "through"));
  EXPECT_EQ(testing::read_file(dir_ / "home/Documents/staff.csv"), "through");
  ASSERT_EQ(::lstat((dir_ / "home/staff-link.csv").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A folder inside the scope is swapped for a link to a folder outside it, and
// back, as fast as possible while reads and writes go through it: no read
// ever returns the outside file and no write ever lands outside.
TEST_F(TextFilesTest, AFolderSwappedForALinkOutsideNeverLeadsOutside) {
  ::mkdir((dir_ / "home/Documents/swap").c_str(), 0700);
  ::mkdir((dir_ / "outside/swap").c_str(), 0700);
  testing::write_file(dir_ / "home/Documents/swap/file.csv", "inside");
  testing::write_file(dir_ / "outside/swap/file.csv", "outside");
  ::symlink((dir_ / "outside/swap").c_str(), (dir_ / "home/Documents/swap-link").c_str());
  const std::string folder = dir_ / "home/Documents/swap";
  const std::string parked = dir_ / "home/Documents/swap-parked";
  const std::string link = dir_ / "home/Documents/swap-link";

  std::atomic_bool stop{false};
  std::thread swapper([&] {
    while (!stop) {
      // folder -> parked, link -> folder, then back: the name flips between
      // the real folder and a link that leads outside.
      std::rename(folder.c_str(), parked.c_str());
      std::rename(link.c_str(), folder.c_str());
      std::rename(folder.c_str(), link.c_str());
      std::rename(parked.c_str(), folder.c_str());
    }
  });
  int outside_reads = 0, inside_reads = 0;
  for (int k = 0; k < 20000; ++k) {
    auto read = scope_.read(folder + "/file.csv");
    if (read && *read == "outside") ++outside_reads;
    if (read && *read == "inside") ++inside_reads;
    (void)scope_.write(folder + "/written.csv", "w");
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside_reads, 0);
  EXPECT_GT(inside_reads, 0);
  EXPECT_FALSE(testing::file_exists(dir_ / "outside/swap/written.csv"));
  EXPECT_EQ(testing::read_file(dir_ / "outside/swap/file.csv"), "outside");
}

// The data folder bound over a folder inside the scope is still the data
// folder: judged by device and inode, not by the path that leads to it.
TEST_F(TextFilesTest, TheDataFolderUnderASecondMountStaysOutside) {
  const std::string mounted = dir_ / "home/Documents/exports";
  const int wrong = testing::run_with_bind_mount(dir_ / "home/data", mounted, [&] {
    int mismatches = 0;
    for (const char* name : {"new.csv", "attendance.db", "attendance.db-wal"}) {
      auto written = scope_.write(mounted + "/" + name, "x");
      if (written || written.error().find("This folder holds the program's own data") == std::string::npos) {
        std::fprintf(stderr, "%s: %s\n", name, written ? "written" : written.error().c_str());
        ++mismatches;
      }
    }
    return mismatches;
  });
  if (wrong < 0) GTEST_SKIP() << "this system gives no mount namespace";
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(testing::file_exists(dir_ / "home/data/new.csv"));
  EXPECT_FALSE(testing::file_exists(dir_ / "home/data/attendance.db-wal"));
  EXPECT_EQ(testing::read_file(dir_ / "home/data/attendance.db"), "live");
}

}  // namespace
}  // namespace mt::shell
