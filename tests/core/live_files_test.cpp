/*
 * Checks which paths is_live_database_file accepts as the live database or one of its companion
 * files in a data folder. The paths reach the folder directly, through dot segments and through
 * symbolic links, and near misses must be turned down.
 */
#include "core/live_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace mt {
namespace {

using namespace mt::testing;

TEST(LiveDatabaseFile, MatchesTheFourFilesByCanonicalPathOnly) {
  TempDir temp;
  const std::string data = temp / "data";
  ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
  write_file(data + "/attendance.db", "live");
  ASSERT_EQ(::symlink(data.c_str(), (temp / "link").c_str()), 0);
  ASSERT_EQ(::symlink((data + "/attendance.db").c_str(), (temp / "alias.db").c_str()), 0);

  struct Case {
    std::string path;
    bool live;
  };
  // Only attendance.db is created; its companions match by name and folder without existing.
  const std::vector<Case> cases = {
      {data + "/attendance.db", true},
      {data + "/attendance.db.enc", true},  // missing files count too
      {data + "/attendance.db-wal", true},
      {data + "/./attendance.db-shm", true},
      {data + "/../data/attendance.db", true},
      {temp / "link/attendance.db.enc", true},
      {temp / "alias.db", true},
      {data + "/Attendance.db", false},
      {data + "/attendance.db.bak", false},
      {data + "/attendance.db/x", false},
      {temp / "attendance.db", false},
      {temp / "missing/attendance.db", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_live_database_file(data, c.path), c.live) << c.path;
  // The file name fits, but the data folder itself does not exist, so nothing in it counts as
  // live.
  EXPECT_FALSE(is_live_database_file(temp / "gone", temp / "gone/attendance.db"));
}

}  // namespace
}  // namespace mt
