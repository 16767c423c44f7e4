/*
 * Runs get_shift_defs, save_shift_def and set_shift_def_archived by name and checks both their
 * JSON replies and the rows they leave in shift_defs. A reply holds its result under "ok" or its
 * message under "err". The tests build on four seeded shifts with ids 1 to 4, so a count of 4
 * after a refused save means nothing was inserted, and the first new shift gets id 5. Direct SQL
 * prepares old stamps, equal sort orders and unreadable values.
 */
#include "schedule/shift_catalogue.hpp"

#include "schedule/schedule_fixture.hpp"

namespace mt::testing {
namespace {

class ShiftCatalogue : public ScheduleTest {
 protected:
  // Leaves out the grace, rounding, break, minimum-hours and overnight fields, so an unchanged
  // input exercises their defaults; a test that needs one adds it.
  json input(const std::string& name, const std::string& start = "09:00", const std::string& end = "17:00") {
    return {{"name", name}, {"start_time", start}, {"end_time", end}, {"color", "primary"},
            {"target", 2},   {"sort_order", 5}};
  }
  std::int64_t shift_count() { return count("SELECT COUNT(*) FROM shift_defs"); }
};

// The stamps depend on when the row was made, so an exact comparison has to drop them. Working on
// a copy leaves the reply whole.
json without_stamps(json shift) {
  shift.erase("created_at");
  shift.erase("updated_at");
  return shift;
}

TEST_F(ShiftCatalogue, FreshDatabaseListsTheFourSeededShifts) {
  auto reply = call("get_shift_defs");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  json listed = json::array();
  for (const auto& shift : reply["ok"]) listed.push_back(without_stamps(shift));
  // The id doubles as sort_order, as the seeds are numbered in list order. The overnight flag is
  // given by hand: Evening, ending at 00:00, counts as overnight too.
  auto seeded = [](int id, const char* name, const char* start, const char* end, const char* color, int target,
                   bool overnight) {
    return json{{"id", id},           {"name", name},        {"start_time", start},
                {"end_time", end},    {"color", color},      {"target", target},
                {"sort_order", id},   {"archived", false},   {"is_overnight", overnight},
                {"grace_period_in_mins", 10}, {"grace_period_out_mins", 10}, {"rounding_rule", "none"},
                {"break_deduction_mins", 0},  {"min_shift_hours", 0.0}};
  };
  EXPECT_EQ(listed, json::array({seeded(1, "Morning", "08:00", "16:00", "success", 3, false),
                                 seeded(2, "Evening", "16:00", "00:00", "info", 2, true),
                                 seeded(3, "Night", "22:00", "06:00", "warning", 2, true),
                                 seeded(4, "On-call", "08:00", "20:00", "danger", 1, false)}));
  // Fourteen compared fields plus two stamps make 16. erase accepts an absent key silently, so
  // this count shows the stamps were there.
  EXPECT_EQ(reply["ok"][0].size(), 16u);
}

TEST_F(ShiftCatalogue, AbsentFieldsTakeTheNewShiftValues) {
  auto reply = call("save_shift_def", {{"input", input("Late")}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const auto& saved = reply["ok"];
  EXPECT_EQ(saved["id"], 5);
  EXPECT_EQ(saved["archived"], false);
  EXPECT_EQ(saved["created_at"], saved["updated_at"]);
  // Reads the stored row, since a reply could show defaults that were never written. typeof is
  // needed because SQLite converts numbers on reading, and an integer 0 would also equal 0.0.
  auto row = db().prepare(
      "SELECT grace_period_in_mins, grace_period_out_mins, rounding_rule, break_deduction_mins, min_shift_hours, "
      "is_overnight, typeof(min_shift_hours) FROM shift_defs WHERE id = 5");
  ASSERT_TRUE(row.ok() && *row->step());
  EXPECT_EQ(row->int64(0), 10);
  EXPECT_EQ(row->int64(1), 10);
  EXPECT_EQ(row->text(2), "none");
  EXPECT_EQ(row->int64(3), 0);
  EXPECT_EQ(row->real(4), 0.0);
  EXPECT_EQ(row->int64(5), 0);
  EXPECT_EQ(row->text(6), "real");
}

TEST_F(ShiftCatalogue, NameIsCheckedTrimmedButStoredAsSent) {
  auto saved = call("save_shift_def", {{"input", input(" Early ")}});
  ASSERT_TRUE(saved.contains("ok")) << saved.dump();
  EXPECT_EQ(saved["ok"]["name"], " Early ");
  // The last blank mixes a tab, an ideographic space (U+3000) and a newline, so trimming must
  // cover more than ASCII.
  for (const char* blank : {"   ", "", "\t\u3000\n"}) {
    EXPECT_EQ(call("save_shift_def", {{"input", input(blank)}}), json({{"err", "Shift name is required"}}));
  }
  EXPECT_EQ(shift_count(), 5);
}

TEST_F(ShiftCatalogue, TimesMustBeClockTimes) {
  // Each text is tried as start and as end. Hours need two digits and stay below 24, minutes stay
  // below 60, and seconds, a leading space and the empty text are refused.
  for (const char* time : {"8:00", "24:00", "08:60", "08:00:00", "", "ab:cd", " 08:00"}) {
    EXPECT_EQ(call("save_shift_def", {{"input", input("Odd", time, "17:00")}}),
              json({{"err", "Invalid time format — expected HH:MM"}}))
        << time;
    EXPECT_EQ(call("save_shift_def", {{"input", input("Odd", "09:00", time)}}),
              json({{"err", "Invalid time format — expected HH:MM"}}))
        << time;
  }
  EXPECT_EQ(shift_count(), 4);
  EXPECT_TRUE(call("save_shift_def", {{"input", input("Edge", "00:00", "23:59")}}).contains("ok"));
}

TEST_F(ShiftCatalogue, UpdateKeepsIdStampAndArchiveFlag) {
  ASSERT_EQ(call("set_shift_def_archived", {{"id", 2}, {"archived", true}}), json({{"ok", nullptr}}));
  // Moves both stamps far back so the save's effect shows. Stamps in this form count whole
  // seconds, and a save within the same second could leave updated_at looking untouched.
  exec("UPDATE shift_defs SET created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00' WHERE id = 2");
  json changed = input("Evening late", "17:00", "01:00");
  changed["is_overnight"] = true;
  changed["grace_period_in_mins"] = 3;
  changed["rounding_rule"] = "15m";
  changed["min_shift_hours"] = 4.5;
  auto reply = call("save_shift_def", {{"id", 2}, {"input", changed}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const auto& saved = reply["ok"];
  EXPECT_EQ(saved["id"], 2);
  EXPECT_EQ(saved["name"], "Evening late");
  EXPECT_EQ(saved["archived"], true);
  EXPECT_EQ(saved["is_overnight"], true);
  EXPECT_EQ(saved["grace_period_in_mins"], 3);
  EXPECT_EQ(saved["grace_period_out_mins"], 10);
  EXPECT_EQ(saved["rounding_rule"], "15m");
  EXPECT_EQ(saved["min_shift_hours"], 4.5);
  EXPECT_EQ(saved["created_at"], "2020-01-01 00:00:00");
  EXPECT_NE(saved["updated_at"], "2020-01-01 00:00:00");
  EXPECT_EQ(shift_count(), 4);
}

TEST_F(ShiftCatalogue, UnknownIdWritesNothingAndFails) {
  auto reply = call("save_shift_def", {{"id", 99}, {"input", input("Ghost")}});
  ASSERT_TRUE(reply.contains("err")) << reply.dump();
  // An UPDATE that matches no row is no error in SQL; the failure is reported by the fetch of the
  // saved shift. Archiving an unknown id, below, answers ok instead.
  EXPECT_EQ(reply["err"], "Fetch saved shift def: no shift def with id 99");
  EXPECT_EQ(shift_count(), 4);
  EXPECT_EQ(call("set_shift_def_archived", {{"id", 99}, {"archived", true}}), json({{"ok", nullptr}}));
}

TEST_F(ShiftCatalogue, ArchivedShiftsStayListedAndEqualOrderFallsBackToId) {
  ASSERT_EQ(call("set_shift_def_archived", {{"id", 3}, {"archived", true}}), json({{"ok", nullptr}}));
  // With every sort_order equal, only the id can give the order 1, 2, 3, 4, which puts archived
  // shift 3 at index 2.
  exec("UPDATE shift_defs SET sort_order = 1");
  auto reply = call("get_shift_defs");
  ASSERT_EQ(reply["ok"].size(), 4u);
  std::vector<std::int64_t> ids;
  for (const auto& shift : reply["ok"]) ids.push_back(shift["id"]);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(reply["ok"][2]["archived"], true);
  ASSERT_EQ(call("set_shift_def_archived", {{"id", 3}, {"archived", false}}), json({{"ok", nullptr}}));
  EXPECT_EQ(count("SELECT archived FROM shift_defs WHERE id = 3"), 0);
}

TEST_F(ShiftCatalogue, UnreadableRuleValuesReadAsNewShiftValues) {
  // SQLite can store text or a blob in a column declared with another type. Each bad value falls
  // back by itself: 'soon' reads as 10, the blob as "none", 'x' as 0.0 and 'yes' as false, while
  // the list still succeeds.
  exec("UPDATE shift_defs SET grace_period_in_mins = 'soon', rounding_rule = X'01', min_shift_hours = 'x', "
       "is_overnight = 'yes' WHERE id = 3");
  auto reply = call("get_shift_defs");
  const auto& night = reply["ok"][2];
  EXPECT_EQ(night["grace_period_in_mins"], 10);
  EXPECT_EQ(night["rounding_rule"], "none");
  EXPECT_EQ(night["min_shift_hours"], 0.0);
  EXPECT_EQ(night["is_overnight"], false);
}

TEST_F(ShiftCatalogue, InputBreakingItsRecordIsRefusedByTheArgumentReader) {
  const struct {
    json input;
    const char* cause;
  } cases[] = {
      {json{{"start_time", "09:00"}}, "missing field `name`"},
      {[] { json i = {{"name", "A"}, {"start_time", "09:00"}, {"end_time", "10:00"}, {"color", "x"},
                      {"target", "2"}, {"sort_order", 1}}; return i; }(),
       "invalid type: string \"2\", expected i64"},
      {[] { json i = {{"name", "A"}, {"start_time", "09:00"}, {"end_time", "10:00"}, {"color", "x"},
                      {"target", 2}, {"sort_order", 1}, {"is_overnight", 1}}; return i; }(),
       "invalid type: integer `1`, expected a boolean"},
      {json::array(), "invalid type: sequence, expected struct ShiftDefInput"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("save_shift_def", {{"input", c.input}}),
              json({{"err", std::string("invalid args `input` for command `save_shift_def`: ") + c.cause}}));
  }
  // Leaving out the whole argument has its own message, apart from those for an input that is
  // present but malformed.
  EXPECT_EQ(call("save_shift_def", json::object()),
            json({{"err", "invalid args `input` for command `save_shift_def`: command save_shift_def missing "
                          "required key input"}}));
  EXPECT_EQ(shift_count(), 4);
}

}  // namespace
}  // namespace mt::testing
