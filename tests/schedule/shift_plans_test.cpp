/*
 * Checks the commands that save, list and delete weekly templates and single-day assignments, and
 * how the calendar picks between them. A template belongs to a user and a weekday, with 0 for
 * Monday, while an assignment belongs to a user and a date; saving either again updates the row
 * already there. For a given day an assignment wins over a template, and with neither the day is a
 * default one. Blank names and times in an input are taken from the linked catalogue shift, so
 * many expected values come from the seeded shifts.
 */
#include "schedule/shift_plans.hpp"

#include <unistd.h>

#include "schedule/schedule_fixture.hpp"

namespace mt::testing {
namespace {

class ShiftPlans : public ScheduleTest {
 protected:
  // Blank name, color and times ask for the catalogue's values, a null shift_id means a template
  // without a catalogue shift, and a null effective_to sets no last day. Tests pass only what they
  // vary.
  static json template_input(int weekday, json shift_id, const std::string& name = "", const std::string& start = "",
                             const std::string& from = "2024-01-01", json to = nullptr) {
    return {{"user_id", 1},   {"day_of_week", weekday}, {"shift_id", shift_id},   {"name", name},
            {"color", ""},    {"start_time", start},    {"end_time", ""},         {"effective_from", from},
            {"effective_to", to}};
  }
  static json assignment_input(const std::string& date, json shift_id, const std::string& status = "scheduled",
                               const std::string& note = "", const std::string& start = "") {
    return {{"user_id", 1},   {"date", date},          {"shift_id", shift_id}, {"name", ""}, {"color", ""},
            {"start_time", start}, {"end_time", ""},   {"status", status},     {"note", note}};
  }
};

TEST_F(ShiftPlans, TemplateUpsertKeepsIdAndCreationStamp) {
  auto first = call("save_shift_template", {{"input", template_input(0, 1)}});
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  exec("UPDATE shift_templates SET created_at = '2020-01-01 00:00:00'");
  // Same user and weekday as the first save, so it must land on the same row although the shift
  // and the dates differ. The blank name and times now come from shift 2.
  auto second = call("save_shift_template", {{"input", template_input(0, 2, "", "", "2024-02-01", "2024-06-30")}});
  ASSERT_TRUE(second.contains("ok")) << second.dump();
  EXPECT_EQ(second["ok"]["id"], first["ok"]["id"]);
  EXPECT_EQ(second["ok"]["created_at"], "2020-01-01 00:00:00");
  EXPECT_EQ(second["ok"]["name"], "Evening");
  EXPECT_EQ(second["ok"]["start_time"], "16:00");
  EXPECT_EQ(second["ok"]["end_time"], "00:00");
  EXPECT_EQ(second["ok"]["effective_from"], "2024-02-01");
  EXPECT_EQ(second["ok"]["effective_to"], "2024-06-30");
  EXPECT_EQ(second["ok"].size(), 12u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift_templates"), 1);
}

TEST_F(ShiftPlans, TemplatesKeepTheirOwnValuesOverTheCatalogues) {
  // Blanks are filled field by field: the start stays 07:30 while the end comes from Morning,
  // 16:00. Without a shift, as in the next save, a blank start has no source and stays blank.
  auto own = call("save_shift_template", {{"input", template_input(1, 1, "", "07:30")}});
  EXPECT_EQ(own["ok"]["start_time"], "07:30");
  EXPECT_EQ(own["ok"]["end_time"], "16:00");
  auto custom = call("save_shift_template", {{"input", template_input(2, nullptr, "Stock", "")}});
  EXPECT_EQ(custom["ok"]["shift_id"], nullptr);
  EXPECT_EQ(custom["ok"]["name"], "Stock");
  EXPECT_EQ(custom["ok"]["start_time"], "");
  auto listed = call("get_shift_templates", {{"userId", 1}});
  ASSERT_EQ(listed["ok"].size(), 2u);
  EXPECT_EQ(listed["ok"][0]["day_of_week"], 1);
  EXPECT_EQ(call("get_shift_templates", {{"userId", 2}}), json({{"ok", json::array()}}));
  // Without a userId the templates of all users are listed.
  EXPECT_EQ(call("get_shift_templates")["ok"].size(), 2u);
}

TEST_F(ShiftPlans, WeekdayOutsideTheWeekFailsOnTheTable) {
  auto reply = call("save_shift_template", {{"input", template_input(7, 1)}});
  ASSERT_TRUE(reply.contains("err"));
  // Weekday 7 is one past Sunday, 6, and is stopped by the table's CHECK rather than by a date or
  // time check. Only the start of the message is compared, because the constraint's own text
  // follows it.
  EXPECT_EQ(reply["err"].get<std::string>().rfind("Save template: CHECK constraint failed", 0), 0u) << reply.dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift_templates"), 0);
}

TEST_F(ShiftPlans, UnreadableDatesAndTimesAreRefusedBeforeWriting) {
  const char* kDate = "Invalid date format — expected YYYY-MM-DD";
  const char* kTime = "Invalid time format — expected HH:MM";
  // The dates fail in two ways: wrong shape, such as 2024-1-5 or a trailing space, and right shape
  // but no such day, as 2024-02-30 in a leap year whose February ends on the 29th. An empty
  // effective_to is refused too; only null stands for no end.
  const struct {
    const char* command;
    json input;
    const char* error;
  } cases[] = {
      {"save_shift_template", template_input(0, 1, "", "", "2024-1-5"), kDate},
      {"save_shift_template", template_input(0, 1, "", "", "2024-02-30"), kDate},
      {"save_shift_template", template_input(0, 1, "", "", "2024-01-01", "2024-13-01"), kDate},
      {"save_shift_template", template_input(0, 1, "", "", "2024-01-01", ""), kDate},
      {"save_shift_template", template_input(0, 1, "", "9:00"), kTime},
      {"save_shift_assignment", assignment_input("2024-1-5", 1), kDate},
      {"save_shift_assignment", assignment_input("2024-01-05 ", 1), kDate},
      {"save_shift_assignment", assignment_input("2024-01-05", 1, "scheduled", "", "25:00"), kTime},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, {{"input", c.input}}), json({{"err", c.error}})) << c.input;
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift_templates") + count("SELECT COUNT(*) FROM shift_assignments"), 0);
  // Empty times are allowed: the catalogue's apply.
  EXPECT_TRUE(call("save_shift_assignment", {{"input", assignment_input("2024-01-05", 1)}}).contains("ok"));
}

TEST_F(ShiftPlans, AssignmentSaveOverASwapKeepsItsCreator) {
  const auto id = add_assignment(1, "2024-01-05", 3, "", "confirmed");
  // Makes the row look like the outcome of a swap. The save for the same user and date must
  // replace shift, status and note, yet keep the id, creator and creation stamp.
  exec("UPDATE shift_assignments SET created_by = 'admin', note = 'Swapped Shift', created_at = '2020-01-01 00:00:00'");
  auto reply = call("save_shift_assignment", {{"input", assignment_input("2024-01-05", 1, "pending", "cover")}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const auto& saved = reply["ok"];
  EXPECT_EQ(saved["id"], id);
  EXPECT_EQ(saved["created_by"], "admin");
  EXPECT_EQ(saved["created_at"], "2020-01-01 00:00:00");
  EXPECT_EQ(saved["status"], "pending");
  EXPECT_EQ(saved["note"], "cover");
  EXPECT_EQ(saved["name"], "Morning");
  EXPECT_EQ(saved.size(), 13u);
  auto fresh = call("save_shift_assignment", {{"input", assignment_input("2024-01-06", nullptr)}});
  EXPECT_EQ(fresh["ok"]["created_by"], "");
  EXPECT_EQ(fresh["ok"]["shift_id"], nullptr);
}

TEST_F(ShiftPlans, UnknownStatusIsRefusedByTheArgumentReader) {
  auto reply = call("save_shift_assignment", {{"input", assignment_input("2024-01-05", 1, "done")}});
  EXPECT_EQ(reply, json({{"err", "invalid args `input` for command `save_shift_assignment`: unknown variant `done`, "
                                 "expected one of `scheduled`, `confirmed`, `cancelled`, `pending`"}}));
  // The note may be empty, but its key is still required.
  json missing = assignment_input("2024-01-05", 1);
  missing.erase("note");
  EXPECT_EQ(call("save_shift_assignment", {{"input", missing}})["err"],
            "invalid args `input` for command `save_shift_assignment`: missing field `note`");
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift_assignments"), 0);
}

TEST_F(ShiftPlans, AssignmentListIncludesCancelledAndBlankRows) {
  add_assignment(2, "2024-01-03", 1, "", "cancelled");
  add_assignment(1, "2024-01-04", std::nullopt);
  add_assignment(1, "2024-01-02", 4);
  add_assignment(1, "2024-02-01", 4);
  // A null userId asks for everybody. Rows come by user first and then by date: user 1 on the 2nd
  // and 4th, then user 2 on the 3rd. The row of 2024-02-01 falls outside the range, while the
  // cancelled one and the one without a shift are kept.
  auto everybody = call("get_shift_assignments", {{"userId", nullptr}, {"fromDate", "2024-01-01"}, {"toDate", "2024-01-31"}});
  ASSERT_EQ(everybody["ok"].size(), 3u);
  EXPECT_EQ(everybody["ok"][0]["date"], "2024-01-02");
  EXPECT_EQ(everybody["ok"][1]["date"], "2024-01-04");
  EXPECT_EQ(everybody["ok"][2]["status"], "cancelled");
  EXPECT_EQ(call("get_shift_assignments", {{"userId", 2}, {"fromDate", "2024-01-01"}, {"toDate", "2024-12-31"}})["ok"].size(), 1u);
  EXPECT_EQ(call("get_shift_assignments", {{"fromDate", "2024-02-01"}, {"toDate", "2024-01-01"}}),
            json({{"ok", json::array()}}));
}

TEST_F(ShiftPlans, DeletesFallBackAndIgnoreUnknownIds) {
  add_template(1, 0, 1, "", "2024-01-01");
  const auto id = add_assignment(1, "2024-01-01", 2);
  // Each entry reads "user date name@start-end/source". 2024-01-01 is a Monday, so the weekday 0
  // template also fits, but the assignment hides it. Deleting the assignment brings Morning back,
  // and deleting the template leaves the default day.
  EXPECT_EQ(calendar("2024-01-01", "2024-01-01", std::vector<std::int64_t>{1}),
            (std::vector<std::string>{"1 2024-01-01 Evening@16:00-00:00/assignment"}));
  EXPECT_EQ(call("delete_shift_assignment", {{"id", id}}), json({{"ok", nullptr}}));
  EXPECT_EQ(calendar("2024-01-01", "2024-01-01", std::vector<std::int64_t>{1}),
            (std::vector<std::string>{"1 2024-01-01 Morning@08:00-16:00/template"}));
  const auto template_id = count("SELECT id FROM shift_templates");
  EXPECT_EQ(call("delete_shift_template", {{"id", template_id}}), json({{"ok", nullptr}}));
  EXPECT_EQ(calendar("2024-01-01", "2024-01-01", std::vector<std::int64_t>{1}),
            (std::vector<std::string>{"1 2024-01-01 @-/default"}));
  EXPECT_EQ(call("delete_shift_template", {{"id", 999}}), json({{"ok", nullptr}}));
  EXPECT_EQ(call("delete_shift_assignment", {{"id", 999}}), json({{"ok", nullptr}}));
}

// The file goes away after the fixture has set it up. The error shows that the command opens the
// path itself and does not create an empty database in its place, which would fail later with
// another message.
TEST_F(ShiftPlans, MissingDatabaseFileIsTheCommandsError) {
  ::unlink((temp / "attendance.db").c_str());
  auto reply = call("get_shift_templates");
  ASSERT_TRUE(reply.contains("err"));
  EXPECT_EQ(reply["err"].get<std::string>().rfind("DB connection failed: ", 0), 0u) << reply.dump();
}

}  // namespace
}  // namespace mt::testing
