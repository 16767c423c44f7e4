// The program's start-up and exit as a whole, driven through tools/mt-invoke
// as a child process over pipes, plus the fatal end of a failed setup.
#include "app/startup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/app_fixture.hpp"
#include "support/mt_invoke.hpp"
#include "app/key_material.hpp"

namespace mt {
namespace {

using namespace mt::testing;

// The program creates this folder below the path handed to the Invoker.
const std::string kDataName = "com.morvantatech.morvantatime";

// Each Invoker is one run of the program: call() sends a command and returns its reply, finish()
// ends the run and gives the exit status. The tests read stderr_text only after finish().
class MtInvoke : public ::testing::Test {
 protected:
  std::string data() const { return temp / kDataName; }
  std::string in_data(const std::string& name) const { return data() + "/" + name; }
  std::vector<std::string> data_entries() const {
    std::vector<std::string> names;
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    // Files inside logs are not listed.
    for (const auto& entry : std::filesystem::directory_iterator(data())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // What is left after a proper exit: the plain database and its -wal and -shm files are gone.
  // Keep this list sorted, as it is compared with sorted names.
  const std::vector<std::string> sealed_only{".database.lock", "attendance.db.enc", "logs"};

  TempDir temp;
  // Worked out in this process, yet it must equal the key the program derives on the same machine,
  // or the sealed files could not be opened here.
  const std::string key = machine_key_material();
};

TEST_F(MtInvoke, AnswersCallsAndSealsAtEndOfInput) {
  Invoker program(temp.path());
  // Arguments the command doesn't use are ignored, even destPath with a number in it.
  EXPECT_EQ(program.call("get_db_path", json{{"unrelated", "x"}, {"destPath", 1}}),
            json({{"ok", in_data("attendance.db")}}));
  // Command names are case-sensitive.
  EXPECT_EQ(program.call("Get_db_path"), json({{"err", "Command Get_db_path not found"}}));
  EXPECT_EQ(program.call("backup_db"),
            json({{"err", "invalid args `destPath` for command `backup_db`: command backup_db missing required key "
                          "destPath"}}));
  // Having no warning is a successful answer with null, not an error.
  EXPECT_EQ(program.call("get_startup_warning"), json({{"ok", nullptr}}));
  EXPECT_EQ(program.finish(), 0);
  EXPECT_EQ(program.stderr_text, "");
  EXPECT_EQ(data_entries(), sealed_only);
  EXPECT_TRUE(decrypt_database_bytes(key, file_bytes(in_data("attendance.db.enc"))).ok());
}

TEST_F(MtInvoke, BacksUpAndSealsEveryRowAlsoThoseAnotherProcessWrote) {
  {
    // Leaves a sealed database behind, so the run under test starts by restoring it instead of
    // creating a new one.
    Invoker first_run(temp.path());
    ASSERT_EQ(first_run.finish(), 0);
  }
  Invoker program(temp.path());
  ASSERT_TRUE(program.call("get_db_path").contains("ok"));  // setup is done

  // This test process is the other user of the live file; its last row stays
  // in the write-ahead log while its connection is open.
  auto other = db::Connection::open(in_data("attendance.db"));
  ASSERT_TRUE(other.ok());
  // Turning automatic checkpoints off keeps both rows out of the main file, so a backup that
  // copied only attendance.db would miss them.
  ASSERT_TRUE(other->exec("PRAGMA wal_autocheckpoint=0; CREATE TABLE marks(text TEXT);"
                          "INSERT INTO marks VALUES ('first'); INSERT INTO marks VALUES ('second');")
                  .ok());
  // Without rows in the log the test would prove nothing about reading it.
  ASSERT_GT(read_file(in_data("attendance.db-wal")).size(), 0u);

  const std::string dest = temp / "backup.enc";
  json reply = program.call("backup_db", json{{"destPath", dest}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["path"], dest);
  EXPECT_EQ(reply["ok"]["bytes"], file_bytes(dest).size());
  EXPECT_EQ(sealed_marks(dest, key, temp / "scratch.db"), (std::vector<std::string>{"first", "second"}));

  // The link lies outside the data folder, so comparing path text alone would not catch it.
  ASSERT_EQ(::symlink(in_data("attendance.db.enc").c_str(), (temp / "enc-link").c_str()), 0);
  // The two relative names resolve against the program's working folder, which setup set to the
  // data folder.
  for (const std::string& live : {in_data("attendance.db.enc"), std::string("attendance.db.enc"),
                                 std::string("./attendance.db"), temp / "enc-link"}) {
    EXPECT_EQ(program.call("backup_db", json{{"destPath", live}}),
              json({{"err", "Backup destination: This folder holds the program's own data; choose another folder"}}))
        << live;
  }

  // The other connection is still open here, so sealing has to pick up its logged rows and remove
  // the plain files all the same.
  EXPECT_EQ(program.finish(), 0);
  EXPECT_EQ(program.stderr_text, "");
  EXPECT_EQ(data_entries(), sealed_only);
  EXPECT_EQ(sealed_marks(in_data("attendance.db.enc"), key, temp / "scratch.db"),
            (std::vector<std::string>{"first", "second"}));
}

TEST_F(MtInvoke, ASecondInstanceLeavesEveryDatabaseFileAlone) {
  Invoker first(temp.path());
  ASSERT_TRUE(first.call("get_db_path").contains("ok"));
  // Taken once the first instance has replied, when its setup is over and the folder has settled.
  const auto entries_before = data_entries();
  const std::string db_before = read_file(in_data("attendance.db"));

  Invoker second(temp.path());
  // Finding the lock taken is a normal end with status 0, explained by one line on standard error.
  EXPECT_EQ(second.finish(), 0);
  EXPECT_EQ(second.stderr_text, "[MorvantaTime] Another process already owns the database\n");
  EXPECT_EQ(data_entries(), entries_before);
  EXPECT_EQ(read_file(in_data("attendance.db")), db_before);
  EXPECT_FALSE(file_exists(in_data("attendance.db.enc"))) << "the second instance did not seal";

  // The first instance must keep answering, and it alone seals when it ends.
  EXPECT_EQ(first.call("is_connected"), json({{"ok", false}}));
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(data_entries(), sealed_only);
}

TEST_F(MtInvoke, ATerminationSignalEndsTheLoopAndTheDatabaseIsSealed) {
  Invoker program(temp.path());
  ASSERT_TRUE(program.call("get_db_path").contains("ok"));
  // The input is still open at this point, so the signal is what ends the loop. Status 0 below
  // shows that it was handled and did not simply kill the process.
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.finish(), 0);
  EXPECT_EQ(data_entries(), sealed_only);
}

// Points start_desktop_program at a folder chosen by the test instead of the user's real data
// folder.
class FixedFolderHost : public HeadlessHost {
 public:
  explicit FixedFolderHost(std::string folder) : folder_(std::move(folder)) {}
  AppHandle::DataDirResolver data_dir_resolver() override {
    // The resolver captures its own copy of the path, so it doesn't depend on the host staying
    // alive.
    return [folder = folder_]() -> Result<std::string> { return folder; };
  }

 private:
  std::string folder_;
};

TEST(StartDesktopProgram, AFailingMigrationEndsTheProgramWithAPanicLine) {
  TempDir temp;
  const std::string data = temp / "data";
  ASSERT_TRUE(create_private_folder(data).ok());
  make_database(data + "/attendance.db", {"kept"});
  const std::string runner_text = "Migration v58: near \"TABLEX\": syntax error";

  StartOptions options;
  options.setup.log_to_stdout = false;
  options.setup.migrate = [&](db::Connection&) -> Status { return fail(runner_text); };
  FixedFolderHost host(data);
  // EXPECT_EXIT runs the call in a child process, so the abort doesn't end the test run. Changes
  // in memory are lost with that child; only the files can be checked afterwards.
  EXPECT_EXIT(start_desktop_program(host, options), ::testing::KilledBySignal(SIGABRT), "syntax error");

  const std::string log_text = read_file(data + "/logs/morvantatime.log");
  // Stops after " at ", since what follows is a place in the source that moves with edits.
  EXPECT_NE(log_text.find("[ERROR][app_lib::admin_api] PANIC [morvantatime@3.0.0]: " + runner_text + " at "),
            std::string::npos)
      << log_text;
  EXPECT_EQ(read_marks(data + "/attendance.db"), std::vector<std::string>{"kept"});
  // An abort skips sealing, so the plain file stays as the only copy, with its rows intact.
  EXPECT_FALSE(file_exists(data + "/attendance.db.enc"));
}

}  // namespace
}  // namespace mt

namespace mt {
namespace {

// Lets everything but the context succeed, to reach that one failure.
class BrokenContextHost : public HeadlessHost {
 public:
  Status build_context() override { return fail("assets missing"); }
};

TEST(StartDesktopProgram, AContextThatFailsOnItsThreadEndsTheProgramWithStatus101) {
  BrokenContextHost host;
  // This failure ends with an exit status, while the failed migration above ends with SIGABRT.
  EXPECT_EXIT(start_desktop_program(host), ::testing::ExitedWithCode(101), "assets missing");
}

}  // namespace
}  // namespace mt
