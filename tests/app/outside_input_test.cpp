// Hostile input from outside through the real program (tools/mt-invoke):
// requests past the reading bounds, files that are not regular files, paths
// with a NUL. Each is refused at once, the program keeps answering, and end
// of input still seals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/app_fixture.hpp"
#include "app/key_material.hpp"
#include "support/mt_invoke.hpp"

namespace mt {
namespace {

using namespace mt::testing;

const std::string kDataName = "com.morvantatech.morvantatime";

class OutsideInput : public ::testing::Test {
 protected:
  // The slash operator binds tighter than the plus, so the folder is joined first and the name is
  // then appended as plain text.
  std::string in_data(const std::string& name) const { return temp / kDataName + "/" + name; }
  TempDir temp;
};

TEST_F(OutsideInput, RequestsPastTheBoundsAreRefusedAndTheProgramKeepsAnswering) {
  Invoker program(temp.path());
  // One flat object with 100000 distinct keys, k0 to k99999, with a comma before each except the
  // first. It is well-formed, so only the key count can be refused.
  std::string wide = R"({"cmd":"get_db_path","args":{)";
  for (int k = 0; k < 100000; ++k) wide += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":0";
  wide += "}}";
  // The brackets in the first case balance, so depth is its only offence.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"get_db_path","args":{"a":)" + std::string(50000, '[') + std::string(50000, ']') + "}}",
       "invalid request: nesting deeper than 64 levels"},
      {wide, "invalid request: an object with more than 1024 keys"},
  };
  for (const auto& [line, error] : cases) {
    program.send(line);
    EXPECT_EQ(program.next(), json({{"err", error}}));
    // An ordinary request right after the refusal shows that the reader is back at a line boundary
    // and the program still works.
    EXPECT_EQ(program.call("get_db_path"), json({{"ok", in_data("attendance.db")}}));
  }
  EXPECT_EQ(program.finish(), 0);
  EXPECT_TRUE(file_exists(in_data("attendance.db.enc")));
}

TEST_F(OutsideInput, FifosAndDevicesAreRefusedAtOnceAndEndOfInputSeals) {
  // Nobody ever writes to this pipe, so a plain blocking open for reading would hang; the device
  // below is the opposite case, a read that never ends.
  const std::string fifo = temp / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Invoker program(temp.path());
  struct Case {
    const char* command;
    const char* key;
    const char* prefix;
  };
  const Case cases[] = {
      {"restore_db", "srcPath", "Read backup: "},
      {"parse_usb_file_preview", "filePath", "Failed to open file: "},
      {"analyze_usb_import", "filePath", "Failed to open file: "},
      {"execute_usb_import", "filePath", "Failed to open file: "},
  };
  for (const auto& c : cases) {
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
      EXPECT_EQ(program.call(c.command, json{{c.key, path}}), json({{"err", std::string(c.prefix) + "not a regular file"}}))
          << c.command << " " << path;
    }
  }
  EXPECT_EQ(program.finish(), 0);
  EXPECT_TRUE(file_exists(in_data("attendance.db.enc")));
  // The plain database is gone and the sealed one is there, so the refused files did not stop the
  // seal at end of input.
  EXPECT_FALSE(file_exists(in_data("attendance.db")));
}

TEST_F(OutsideInput, APathWithANulIsRefusedAndNothingIsRestored) {
  Invoker program(temp.path());
  const std::string good = temp / "good.enc";
  ASSERT_TRUE(program.call("backup_db", json{{"destPath", good}}).contains("ok"));
  // The explicit length 5 keeps the NUL and the four letters after it; without it the literal
  // would end at the NUL and add nothing. Read as a C string the result is the path of the good
  // backup, so a command that cut it there would succeed instead of refusing.
  const std::string cut = good + std::string("\0junk", 5);
  struct Case {
    const char* command;
    const char* key;
    std::string error;
  };
  const Case cases[] = {
      {"restore_db", "srcPath", "Read backup: the path contains a NUL character"},
      {"backup_db", "destPath", "Backup destination: the path contains a NUL character"},
      {"parse_usb_file_preview", "filePath", "Failed to open file: the path contains a NUL character"},
  };
  for (const auto& c : cases) {
    // The whole reply is compared, so the prefix also shows which command's path check answered.
    EXPECT_EQ(program.call(c.command, json{{c.key, cut}}), json({{"err", c.error}})) << c.command;
  }
  EXPECT_FALSE(file_exists(in_data("attendance.db.enc.bak"))) << "a restore keeps the sealed file first";
  EXPECT_EQ(program.finish(), 0);
}

}  // namespace
}  // namespace mt
