#include "shell/text_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  struct Case {
    const char* path;
    bool allowed;
  };
  const Case cases[] = {
      {"home/Documents/staff.csv", true},
      {"home/Documents/exports/new.csv", true},         // not there yet: judged by its folder
      {"home/notes.txt", true},
      {"home/.bashrc", false},                          // hidden entry
      {"home/.config/app.ini", false},                  // hidden folder
      {"home/data/attendance.db", false},               // the program's data folder
      {"outside/hostname", false},                      // outside every folder
      {"home/Documents/../../outside/hostname", false}, // climbs out
      {"home/Documents/link-out", false},               // links out
      {"home/Documents/link-hidden", false},            // links to a hidden file
      {"home/missing-folder/file.csv", false},          // no such folder
      {"home", false},                                  // a folder, not a file
  };
  for (const auto& c : cases) {
    auto checked = scope_.check(dir_ / c.path);
    EXPECT_EQ(checked.ok(), c.allowed) << c.path;
    if (!checked) {
      EXPECT_NE(checked.error().find("permission denied"), std::string::npos) << c.path;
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

}  // namespace
}  // namespace mt::shell
