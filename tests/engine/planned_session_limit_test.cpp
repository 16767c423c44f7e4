// Planned days longer than 11 hours, from the table the interface's pairing
// tests share: each case through the reconciliation on a real database, as
// written and again with every punch spelt with a "T".
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/attendance_engine.hpp"
#include "engine_fixture.hpp"

namespace mt::engine {
namespace {

using nlohmann::json;
using testing::text;

// The path is rooted at the MT_SOURCE_ROOT macro, so with an absolute root the table is found from
// whatever directory the tests are started.
const std::filesystem::path kLongShiftsTable =
    std::filesystem::path(MT_SOURCE_ROOT) / "tests/fixtures/planned-days/long-shifts.json";

// A table that cannot be opened reads as an empty text, which json::parse refuses with an
// exception, so a missing file fails the test instead of passing with no cases.
json long_shift_cases() {
  std::ifstream in(kLongShiftsTable);
  std::stringstream read;
  read << in.rdbuf();
  return json::parse(read.str());
}

// Only the character at index 10, between date and time, is changed: "2024-03-01 08:00:00" becomes
// "2024-03-01T08:00:00". A text too short to have that index, or with something other than a blank
// there, comes back as it was.
std::string spelt_with_t(std::string timestamp) {
  if (timestamp.size() > 10 && timestamp[10] == ' ') timestamp[10] = 'T';
  return timestamp;
}

class PlannedSessionLimit : public testing::EngineDb {
 protected:
  // The shift of a case: the catalogue's own row when the case names one
  // (its times as the table says), else a new row.
  std::int64_t shift_of(const json& shift) {
    // The table repeats the catalogue row's values, and these checks fail if the two drift apart.
    // They are EXPECTs because ASSERT cannot be used in a function that returns a value, hence the
    // second look at the size before seeded[0] is read.
    if (shift.contains("catalogue_id")) {
      const std::int64_t id = shift["catalogue_id"];
      const auto seeded = rows("SELECT start_time, end_time, is_overnight, tolerance_minutes, break_deduction_mins "
                               "FROM shift_defs WHERE id = " + std::to_string(id));
      EXPECT_EQ(seeded.size(), 1u);
      if (seeded.size() == 1) {
        EXPECT_EQ(text(seeded[0], "start_time"), shift["start"].get<std::string>());
        EXPECT_EQ(text(seeded[0], "end_time"), shift["end"].get<std::string>());
        EXPECT_EQ(text(seeded[0], "is_overnight"), shift["overnight"].get<bool>() ? "1" : "0");
        EXPECT_EQ(text(seeded[0], "tolerance_minutes"), std::to_string(shift["margin"].get<std::int64_t>()));
        EXPECT_EQ(text(seeded[0], "break_deduction_mins"), std::to_string(shift["break"].get<std::int64_t>()));
      }
      return id;
    }
    // Shift rows are not cleared between runs, so a case without a catalogue id adds one new row
    // for each of its two spellings.
    return insert("INSERT INTO shift_defs (name, start_time, end_time, is_overnight, tolerance_minutes, "
                  "break_deduction_mins, rounding_rule) VALUES ('Long', ?, ?, ?, ?, ?, 'none')",
                  shift["start"].get<std::string>(), shift["end"].get<std::string>(),
                  shift["overnight"].get<bool>() ? 1 : 0, shift["margin"].get<std::int64_t>(),
                  shift["break"].get<std::int64_t>());
  }
};

TEST_F(PlannedSessionLimit, EachPlannedDayKeepsItsCheckOutAndMinutesAndWaitsForReviewOnlyPastItsPlan) {
  employee(7, "E7");
  for (const json& c : long_shift_cases()) {
    for (const bool with_t : {false, true}) {
      const std::string name = c["name"].get<std::string>() + (with_t ? " (spelt with a T)" : "");
      const auto spelt = [&](const json& timestamp) {
        return with_t ? spelt_with_t(timestamp.get<std::string>()) : timestamp.get<std::string>();
      };
      // All cases share employee 7, so what the previous run left must go first: an old punch or
      // assignment could join the new day, and an old session would break the count of exactly one
      // below.
      exec("DELETE FROM attendance_day_evaluations; DELETE FROM attendance_sessions; DELETE FROM attendance; "
           "DELETE FROM shift_assignments");
      assign(7, c["date"], shift_of(c["shift"]));
      for (const json& timestamp : c["punches"]) punch("E7", spelt(timestamp));
      // The range is the planned day alone, and the clock is fixed so that the result does not
      // hang on the day the tests are run.
      auto done = reconcile_attendance_range(db(), c["date"].get<std::string>(), c["date"].get<std::string>(),
                                             std::nullopt, [] { return at("2030-01-01 00:00:00"); });
      ASSERT_TRUE(done.ok()) << name << ": " << done.error();

      const auto stored = sessions();
      ASSERT_EQ(stored.size(), 1u) << name;
      const auto& s = stored[0];
      const bool review = c["review"];
      EXPECT_EQ(text(s, "is_unscheduled"), "0") << name;
      EXPECT_EQ(text(s, "status"), "ON_TIME") << name;
      EXPECT_EQ(text(s, "check_in"), spelt(c["check_in"])) << name;
      // The expected times are spelt like the punches, so a session that rewrote a "T" as a blank
      // would fail here.
      EXPECT_EQ(text(s, "check_out"), spelt(c["check_out"])) << name;
      EXPECT_NE(text(s, "punch_in_id"), "<null>") << name;
      EXPECT_NE(text(s, "punch_out_id"), "<null>") << name;
      EXPECT_EQ(text(s, "duration_minutes"), std::to_string(c["minutes"].get<std::int64_t>())) << name;
      // The two review columns must move together: PENDING with 1, NONE with 0.
      EXPECT_EQ(text(s, "review_status"), review ? "PENDING" : "NONE") << name;
      EXPECT_EQ(text(s, "needs_admin_review"), review ? "1" : "0") << name;
    }
  }
}

}  // namespace
}  // namespace mt::engine
