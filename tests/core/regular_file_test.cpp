/*
 * Checks the opening, reading and writing of files by path. A path goes through open_regular_file
 * to a descriptor, which read_descriptor reads and the caller closes. read_file_bytes takes the
 * path itself and must refuse with the same texts.
 */
#include "core/regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

TEST(RegularFile, OnlyARegularFileNamedWithoutANulIsOpened) {
  testing::TempDir dir;
  testing::write_file(dir / "plain.txt", "words");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;  // empty: opened
  };
  // The last path is built with an explicit length so that the NUL stays in it. Cut at that NUL,
  // as a C call would do, it would name the existing plain.txt.
  const Case cases[] = {
      {dir / "plain.txt", ""},
      {dir / "pipe", "not a regular file"},  // no writer: a blocking open would wait forever
      {"/dev/zero", "not a regular file"},
      {dir.path(), "Is a directory (os error 21)"},
      {dir / "missing", "No such file or directory (os error 2)"},
      {dir / "plain.txt" + std::string("\0.bak", 5), "the path contains a NUL character"},
  };
  for (const auto& c : cases) {
    auto opened = open_regular_file(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(opened) << c.path << ": " << opened.error();
      auto bytes = read_descriptor(*opened);
      ::close(*opened);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "words");
    } else {
      ASSERT_FALSE(opened) << c.path;
      EXPECT_EQ(opened.error(), c.error) << c.path;
      auto read = read_file_bytes(c.path);
      ASSERT_FALSE(read) << c.path;
      EXPECT_EQ(read.error(), c.error) << c.path;
    }
  }
}

TEST(RegularFile, ReadsNoMoreThanTheLimit) {
  testing::TempDir dir;
  testing::write_file(dir / "hundred", std::string(100, 'x'));
  // The limit is inclusive: 100 bytes pass a limit of 100, and a limit of 99 gives an error, not
  // the first 99 bytes.
  for (std::size_t limit : {100u, 99u}) {
    auto opened = open_regular_file(dir / "hundred");
    ASSERT_TRUE(opened);
    auto bytes = read_descriptor(*opened, limit);
    ::close(*opened);
    if (limit == 100) {
      ASSERT_TRUE(bytes);
      EXPECT_EQ(bytes->size(), 100u);
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error(), "the file is larger than 99 bytes");
    }
  }
  EXPECT_EQ(size_text(std::size_t{512} * 1024 * 1024), "512 MiB");
}

TEST(RegularFile, WritesRefuseANameWithANulBeforeTouchingAnything) {
  testing::TempDir dir;
  // Cut at the NUL, this would name out.enc.
  const std::string cut = dir / "out.enc" + std::string("\0junk", 5);
  for (const auto& written : {write_file_atomically(cut, Bytes{1, 2}), write_file_in_place(cut, Bytes{1, 2})}) {
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "the path contains a NUL character");
  }
  // An empty directory shows that neither the shortened name nor a temporary file was created.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace mt
