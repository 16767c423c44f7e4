// The scheduler's commands through the real program: start-up, dispatch and
// the database file on a fresh data folder.
#include "core/db.hpp"
#include "support/mt_invoke.hpp"
#include "support/temp_dir.hpp"

namespace mt::testing {
namespace {

TEST(ScheduleCommands, WeekCalendarThroughTheProgram) {
  TempDir temp;
  Invoker program(temp.path(), {{"TZ", "Asia/Tokyo"}});
  // This call must come before the file is opened below: the tables filled there are made by the
  // program on a fresh folder. Four shift definitions are present from the start.
  ASSERT_EQ(program.call("get_shift_defs")["ok"].size(), 4u);
  {
    // The inner block closes this connection before the program is called again. Weekday 0 is
    // Monday, and 2024-01-01 is one: user 1 has Morning on Monday and Tuesday, user 2 has Night on
    // Monday.
    auto connection = db::Connection::open(temp / kDataFolderName + "/attendance.db");
    ASSERT_TRUE(connection.ok()) << connection.error();
    ASSERT_TRUE(connection
                    ->exec("INSERT INTO users (uid, user_id, name) VALUES (1, '1', 'Amal'), (2, '2', 'Badr');"
                           "INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) VALUES "
                           "(1, 0, 1, '2024-01-01'), (1, 1, 1, '2024-01-01'), (2, 0, 3, '2024-01-01');")
                    .ok());
  }
  // User 2 has no template on Tuesday, so the Evening shown for 2024-01-02 can only come from this
  // assignment.
  auto saved = program.call(
      "save_shift_assignment",
      {{"input",
        {{"user_id", 2}, {"date", "2024-01-02"}, {"shift_id", 2}, {"name", ""}, {"color", ""}, {"start_time", ""},
         {"end_time", ""}, {"status", "confirmed"}, {"note", ""}}}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  // The swap falls on the Monday after the first range, so that week must still read as planned.
  ASSERT_EQ(program.call("swap_shifts", {{"userIdA", 1}, {"userIdB", 2}, {"date", "2024-01-08"}}),
            json({{"ok", nullptr}}));

  auto reply = program.call("get_shift_calendar_range", {{"from", "2024-01-01"}, {"to", "2024-01-07"}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  std::vector<std::string> shown;
  for (const auto& day : reply["ok"]) {
    shown.push_back(std::to_string(day["user_id"].get<int>()) + " " + day["date"].get<std::string>() + " " +
                    day["name"].get<std::string>() + " " + day["source"].get<std::string>());
  }
  // Days are grouped by user, then by date. Days with neither template nor assignment still
  // appear, with source default.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "1 2024-01-01 Morning template", "1 2024-01-02 Morning template", "1 2024-01-03  default",
                       "1 2024-01-04  default", "1 2024-01-05  default", "1 2024-01-06  default",
                       "1 2024-01-07  default", "2 2024-01-01 Night template", "2 2024-01-02 Evening assignment",
                       "2 2024-01-03  default", "2 2024-01-04  default", "2 2024-01-05  default",
                       "2 2024-01-06  default", "2 2024-01-07  default"}));

  // By template user 1 would have Morning and user 2 Night; after the swap it is the reverse. The
  // reply follows the order of userIds, so user 2 comes first with Morning and user 1 second with
  // Night.
  auto week_after = program.call("get_shift_calendar_range",
                                 {{"from", "2024-01-08"}, {"to", "2024-01-08"}, {"userIds", {2, 1}}});
  ASSERT_EQ(week_after["ok"].size(), 2u);
  EXPECT_EQ(week_after["ok"][0]["name"], "Morning");
  EXPECT_EQ(week_after["ok"][1]["name"], "Night");

  EXPECT_EQ(program.call("swap_shifts", {{"userIdA", 1}, {"userIdB", 2}, {"date", "2024-1-5"}}),
            json({{"err", {{"type", "DatabaseError"}, {"message", "Invalid date format — expected YYYY-MM-DD"}}}}));
  // The program must also end with exit code 0; its stderr is printed if it does not.
  EXPECT_EQ(program.finish(), 0) << program.stderr_text;
}

}  // namespace
}  // namespace mt::testing
