// Every command that writes a file the user chose (spreadsheet, diagnostics,
// backup, statement PDF) through the real program: none writes through
// another name of an existing file, none replaces a file the running program
// holds, and none waits on a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "destination_writers.hpp"
#include "support/program_fixture.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using namespace mt::testing;

ino_t inode_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class ChosenDestinations : public ProgramFixture {
 protected:
  ChosenDestinations() { plant_statement_delivery(*connection); }

  std::string data(const std::string& name) const { return temp / (std::string(kDataFolderName) + "/" + name); }

  // A reply, or a failed test (and a killed program) when none comes: a
  // writer waiting on a FIFO must fail the test, not hang it.
  json call_watched(const std::string& command, const json& args) {
    json reply = program.call(command, args);
    if (reply.is_null()) {
      program.kill_now();
      ADD_FAILURE() << command << " gave no answer";
    }
    return reply;
  }

  // Ends the program (its exit seal), starts it again on the sealed data and
  // counts the sync_log rows with `event` there.
  std::int64_t rows_after_restart(const std::string& event) {
    connection.reset();
    EXPECT_EQ(program.finish(), 0) << program.stderr_text;
    EXPECT_FALSE(file_exists(data("attendance.db")));
    EXPECT_TRUE(file_exists(data("attendance.db.enc")));
    program.restart();
    EXPECT_TRUE(program.call("get_db_path").contains("ok"));
    auto reopened = db::Connection::open(database_path());
    EXPECT_TRUE(reopened.ok()) << reopened.error();
    if (!reopened) return -1;
    auto rows = reopened->prepare("SELECT count(*) FROM sync_log WHERE event = ?1");
    EXPECT_TRUE(rows.ok()) << rows.error();
    if (!rows || !rows->bind(1, event)) return -1;
    auto row = rows->step();
    return row && *row ? rows->int64(0) : -1;
  }

  const std::vector<DestinationWriter> writers = destination_writers();
};

TEST_F(ChosenDestinations, FilesTheProgramHoldsSurviveEveryWriterUnderAnyName) {
  sql("PRAGMA journal_mode=WAL; INSERT INTO sync_log (event) VALUES ('kept')");
  const std::vector<std::string> held = {"attendance.db", "attendance.db-wal", "attendance.db-shm",
                                         ".database.lock", "logs/morvantatime.log"};
  ASSERT_EQ(::symlink(data("attendance.db").c_str(), (temp / "alias.db").c_str()), 0);
  int n = 0;
  for (const auto& writer : writers) {
    for (const auto& name : held) {
      ASSERT_TRUE(file_exists(data(name))) << name;
      const std::string second_name = temp / ("second-name-" + std::to_string(++n));
      ASSERT_EQ(::link(data(name).c_str(), second_name.c_str()), 0) << name;
      EXPECT_EQ(call_watched(writer.command, writer.args(second_name)), json({{"err", writer.refusal(kProgramData)}}))
          << writer.command << " over " << name;
      EXPECT_EQ(inode_of(second_name), inode_of(data(name))) << writer.command << " replaced " << name;
    }
    EXPECT_EQ(call_watched(writer.command, writer.args(temp / "alias.db")), json({{"err", writer.refusal(kProgramData)}}))
        << writer.command;
  }
  EXPECT_EQ(text("PRAGMA quick_check"), "ok");
  EXPECT_EQ(count("SELECT count(*) FROM sync_log WHERE event = 'kept'"), 1);
  // The data folder still opens after the seal.
  EXPECT_EQ(rows_after_restart("kept"), 1);
}

TEST_F(ChosenDestinations, AnotherNameOfAnOutsideFileKeepsItsContent) {
  for (const auto& writer : writers) {
    const std::string original = temp / (std::string(writer.command) + "-original.txt");
    const std::string second_name = temp / (std::string(writer.command) + "-second");
    write_file(original, "the user's own file");
    ASSERT_EQ(::link(original.c_str(), second_name.c_str()), 0);
    const json reply = call_watched(writer.command, writer.args(second_name));
    EXPECT_TRUE(reply.contains("ok")) << writer.command << ": " << reply.dump();
    EXPECT_EQ(read_file(original), "the user's own file") << writer.command;
    EXPECT_NE(read_file(second_name), "the user's own file") << writer.command;
    struct stat info {};
    ASSERT_EQ(::stat(second_name.c_str(), &info), 0);
    if (std::string(writer.command) == "export_xlsx" || std::string(writer.command) == "export_diagnostics") {
      EXPECT_EQ(info.st_mode & 0777, 0644u) << writer.command << ": an export keeps the usual mode";
    }
  }
}

TEST_F(ChosenDestinations, AFifoIsRefusedAtOnceAndTheExitSealRuns) {
  const std::string fifo = temp / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), (temp / "pipe-link").c_str()), 0);
  for (const auto& writer : writers) {
    for (const std::string& path : {fifo, temp / "pipe-link"}) {
      EXPECT_EQ(call_watched(writer.command, writer.args(path)), json({{"err", writer.refusal(kNotAFile)}}))
          << writer.command << " to " << path;
      if (program.pid() < 0) return;
    }
  }
  // End of input: the program answers nothing more, seals and ends.
  sql("INSERT INTO sync_log (event) VALUES ('sealed')");
  EXPECT_EQ(rows_after_restart("sealed"), 1);
}

}  // namespace
}  // namespace mt
