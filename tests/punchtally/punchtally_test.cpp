// The built punchtally binary, run as a user would: choice of the database
// file, the missing-file lines, the command line, and the migrations.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/db.hpp"
#include "core/migrations.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using testing::read_file;
using testing::TempDir;

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool in `cwd` with HOME set to `home` (unset when empty).
ToolRun run_tool(const std::vector<std::string>& args, const std::string& cwd, const std::string& home = "") {
  TempDir capture;
  const std::string out_path = capture / "out";
  const std::string err_path = capture / "err";
  const std::string binary = std::string(MT_BINARY_ROOT) + "/src/bin/punchtally/punchtally";
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
    if (!home.empty()) environment.push_back("HOME=" + home);
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path), read_file(err_path)};
}

std::vector<std::string> schema_of(const std::string& path) {
  auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
  EXPECT_TRUE(connection.ok());
  auto statement = connection->prepare("SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master ORDER BY name");
  std::vector<std::string> rows;
  while (*statement->step()) rows.push_back(statement->text(0));
  return rows;
}

std::int64_t migrations_recorded(const std::string& path) {
  auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
  auto statement = connection->prepare("SELECT COUNT(*) FROM _migrations");
  EXPECT_TRUE(statement.ok());
  return *statement->step() ? statement->int64(0) : -1;
}

TEST(Punchtally, MigratesAFreshFileAndLeavesItAloneTheSecondTime) {
  TempDir dir;
  const std::string path = dir / "fresh.db";
  testing::write_file(path, "");
  const std::vector<std::string> args = {"--db", path, "--dry-run", "--from", "2025-01-01", "--to", "2025-01-31"};

  const ToolRun first = run_tool(args, dir.path());
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(migrations_recorded(path), 58);
  const auto schema = schema_of(path);

  const ToolRun second = run_tool(args, dir.path());
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(schema_of(path), schema);
  EXPECT_EQ(migrations_recorded(path), 58);
}

TEST(Punchtally, MissingFileGivesTwoLinesAndStatusOne) {
  TempDir dir;
  const ToolRun chosen = run_tool({"--db", dir / "none.db"}, dir.path());
  EXPECT_EQ(chosen.status, 1);
  EXPECT_EQ(chosen.out, "");
  EXPECT_EQ(chosen.err, "\u26a0\ufe0f  Database file not found at: " + (dir / "none.db") +
                            "\n   Please specify --db <path-to-attendance.db>\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "none.db"));

  const ToolRun searched = run_tool({}, dir.path());
  EXPECT_EQ(searched.status, 1);
  EXPECT_EQ(searched.out, "");
  EXPECT_EQ(searched.err.substr(0, searched.err.find('\n')), "\u26a0\ufe0f  Database file not found at: attendance.db");
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Punchtally, ChoosesTheFileByOptionThenWorkingFolderThenUserFolders) {
  TempDir home;
  TempDir work;
  const std::string newer = home / ".local/share/com.morvanta.time/attendance.db";
  const std::string older = home / ".local/share/morvantatime/attendance.db";
  for (const std::string& path : {newer, older}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing::write_file(path, "");
  }
  ASSERT_EQ(run_tool({}, work.path(), home.path()).status, 0);
  EXPECT_EQ(migrations_recorded(newer), 58);
  EXPECT_EQ(std::filesystem::file_size(older), 0u);

  testing::write_file(work / "attendance.db", "");
  ASSERT_EQ(run_tool({}, work.path(), home.path()).status, 0);
  EXPECT_EQ(migrations_recorded(work / "attendance.db"), 58);

  testing::write_file(work / "other.db", "");
  ASSERT_EQ(run_tool({"--db", work / "other.db"}, work.path(), home.path()).status, 0);
  EXPECT_EQ(migrations_recorded(work / "other.db"), 58);
  EXPECT_EQ(std::filesystem::file_size(older), 0u);
}

TEST(Punchtally, MigrationFailureIsReportedQuoted) {
  TempDir dir;
  const std::string path = dir / "attendance.db";
  {
    auto connection = db::Connection::open(path, db::OpenMode::Create);
    ASSERT_TRUE(connection.ok());
    // A table in the way of an entry that creates it without IF NOT EXISTS.
    ASSERT_TRUE(connection->exec("CREATE TABLE payroll_whatsapp_batches (id TEXT)").ok());
  }
  const ToolRun run = run_tool({"--db", path}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: \"Migration error: Migration v61: table payroll_whatsapp_batches already exists\"\n");
  EXPECT_EQ(migrations_recorded(path), 56);
}

TEST(Punchtally, FileThatIsNoDatabaseFailsAtConnection) {
  TempDir dir;
  testing::write_file(dir / "attendance.db", std::string(4096, 'x'));
  const ToolRun run = run_tool({}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: file is not a database\n");
}

TEST(Punchtally, HelpAndRejectedCommandLines) {
  TempDir dir;
  const ToolRun help = run_tool({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Retroactive Shift Matching & Attendance Recalculation CLI for MorvantaTime\n", 0), 0u);
  for (const char* line : {"-f,--from <FROM>", "Start date (YYYY-MM-DD, inclusive)", "-u,--user-id <USER_ID>",
                           "--db <DB>", "Path to attendance SQLite database (default: ./attendance.db)", "-v,--verbose",
                           "Dry run: calculate and preview results without modifying the database"}) {
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"stray"}, {"--from"}, {"--version"}}) {
    const ToolRun rejected = run_tool(args, dir.path());
    EXPECT_EQ(rejected.status, 2) << args[0];
    EXPECT_EQ(rejected.out, "") << args[0];
    EXPECT_NE(rejected.err, "") << args[0];
  }
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace mt
