// A chosen destination's folder that becomes a link to the program's data
// folder while a command writes into it: every writer keeps its bytes in the
// folder it judged, and the live database is never replaced. Through the real
// program, with the folder's name exchanged atomically (renameat2), so the
// name always leads somewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "destination_writers.hpp"
#include "support/program_fixture.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using namespace mt::testing;

// Calls per writer while the folder is exchanged: as many as a few seconds
// allow (a backup snapshots and seals the database each time, a statement
// renders a PDF).
int exchanged_calls(const std::string& command) {
  if (command == "backup_db") return 150;
  if (command == "whatsapp_export_statement") return 250;
  return 600;
}

// A FIFO made before the program starts, for the program to wait on.
struct ResumeFifo {
  ResumeFifo() { EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0); }
  TempDir fifo_dir;
  std::string fifo = fifo_dir / "resume";
};

bool is_real_folder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void exchange_names(const std::string& one, const std::string& other) {
  ASSERT_EQ(::renameat2(AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0) << one;
}

// A folder the user chose ("chosen") and, beside it, a link to the data
// folder that can take its name; the database holds rows to recognise it by.
// Each writer (the parameter, an index of destination_writers) has a program
// of its own.
class RacedDestinations : public ProgramFixture, public ::testing::WithParamInterface<std::size_t> {
 protected:
  // In memory where the system allows: every write is flushed, and the calls
  // are many.
  explicit RacedDestinations(const std::vector<std::string>& arguments = {})
      : ProgramFixture(arguments, memory_temp_base()) {
    plant_statement_delivery(*connection);
    sql("PRAGMA journal_mode=WAL; INSERT INTO sync_log (event) VALUES ('kept'), ('also kept')");
    EXPECT_EQ(::mkdir(chosen.c_str(), 0700), 0);
    EXPECT_EQ(::symlink((temp / kDataFolderName).c_str(), link.c_str()), 0);
    before = live_database();
  }

  // What a new connection finds in the live database, with the file's inode:
  // a file put in its place, or a broken one, reads differently.
  std::string live_database() {
    struct stat info {};
    if (::stat(database_path().c_str(), &info) != 0) return "no live database";
    auto opened = db::Connection::open(database_path());
    if (!opened) return "open: " + opened.error();
    std::string state = "inode " + std::to_string(info.st_ino);
    for (const char* query : {"PRAGMA quick_check", "SELECT group_concat(event, '|') FROM sync_log"}) {
      auto statement = opened->prepare(query);
      if (!statement) return state + ", " + query + ": " + statement.error();
      auto row = statement->step();
      if (!row) return state + ", " + query + ": " + row.error();
      state += ", " + (*row ? statement->text(0) : std::string("<none>"));
    }
    return state;
  }

  const std::string chosen = temp / "chosen";
  const std::string link = temp / "chosen-link";
  const DestinationWriter writer = destination_writers().at(GetParam());
  std::string before;
};

class PausedDestinations : private ResumeFifo, public RacedDestinations {
 protected:
  PausedDestinations() : RacedDestinations({"--pause-at-destination", fifo}) {}

  void resume() {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "g", 1), 1);
    ::close(fd);
  }
};

// The folder's name is handed to the link once the writer has the folder
// open, the moment between judging the destination and writing it.
TEST_P(PausedDestinations, AFolderSwappedForALinkToTheDataFolderKeepsTheWrite) {
  ASSERT_EQ(before.substr(before.find(',')), ", ok, kept|also kept");
  const std::string dest = chosen + "/attendance.db";
  for (int round = 0; round < 2; ++round) {  // a new file, then the same name replaced
    json request = json::object();
    request["cmd"] = writer.command;
    request["args"] = writer.args(dest);
    program.send(request.dump());
    json reply;
    int pauses = 0;
    for (;;) {
      reply = program.next();
      if (!reply.contains("event")) break;
      if (reply["event"] != "destination_opened") continue;
      ++pauses;
      if (is_real_folder(chosen)) exchange_names(chosen, link);
      resume();
    }
    if (!is_real_folder(chosen)) exchange_names(chosen, link);
    ASSERT_FALSE(reply.is_null()) << "no answer";
    EXPECT_EQ(pauses, 1);
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    ASSERT_EQ(live_database(), before) << "round " << round;
    EXPECT_TRUE(file_exists(dest)) << "round " << round << ": written elsewhere";
  }
}

// Another thread exchanges the folder with the link as fast as it can while
// each writer writes there again and again: each answer is the file written
// or the refusal of the data folder, and the live database stays itself.
TEST_P(RacedDestinations, AFolderExchangedWithALinkToTheDataFolderNeverLeadsAWriteThere) {
  std::atomic_bool stop{false};
  std::thread exchanger([&] {
    while (!stop) ::renameat2(AT_FDCWD, chosen.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  for (int call = 0; call < exchanged_calls(writer.command); ++call) {
    const json reply = program.call(writer.command, writer.args(chosen + "/attendance.db"));
    // backup_db judges the destination before its snapshot and again as it writes.
    const bool refused = reply.contains("err") && (reply["err"] == writer.refusal(kProgramData) ||
                                                   reply["err"] == "Write backup: " + std::string(kProgramData));
    EXPECT_TRUE(reply.contains("ok") || refused) << "call " << call << ": " << reply.dump();
    const std::string now = live_database();
    if (now != before) {
      ADD_FAILURE() << "call " << call << " left the live database as " << now;
      break;
    }
  }
  stop = true;
  exchanger.join();
}

std::string writer_name(const ::testing::TestParamInfo<std::size_t>& info) {
  return destination_writers().at(info.param).command;
}

const auto every_writer = ::testing::Range<std::size_t>(0, destination_writers().size());
INSTANTIATE_TEST_SUITE_P(EveryWriter, RacedDestinations, every_writer, writer_name);
INSTANTIATE_TEST_SUITE_P(EveryWriter, PausedDestinations, every_writer, writer_name);

}  // namespace
}  // namespace mt
