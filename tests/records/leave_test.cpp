/*
 * Drives the leave commands by name through the program fixture and checks both the JSON replies
 * and the rows left in leave_requests. A test plants rows by SQL or creates them through a
 * command, then reads the outcome from the reply under ok or err, or back through the count and
 * text helpers. Employee 5, Mona, is present in every test. Several tests send input that is wrong
 * in two ways at once, which pins the order in which a command makes its checks.
 */
#include "records/leave.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "support/program_fixture.hpp"

namespace mt::records {
namespace {

using namespace mt::testing;

// Compared as a vector with the keys of a reply, so a moved field fails just as a missing or extra
// one does.
const std::vector<std::string> kLeaveKeys = {
    "id",     "user_id",    "user_name",  "leave_type",    "start_date",           "end_date", "status",
    "reason", "created_at", "updated_at", "pay_treatment", "attendance_treatment", "origin",   "created_by"};

json leave_input(std::int64_t uid, const std::string& type, const std::string& start, const std::string& end) {
  return json{{"user_id", uid}, {"leave_type", type}, {"start_date", start}, {"end_date", end}, {"reason", "r"}};
}

// Keeps the order of the reply, so callers can check sorting. A reply without ok makes at() throw,
// so an error cannot pass for an empty list.
std::vector<std::int64_t> ids_of(const json& reply) {
  std::vector<std::int64_t> ids;
  for (const auto& row : reply.at("ok")) ids.push_back(row.at("id").get<std::int64_t>());
  return ids;
}

class Leave : public ProgramFixture {
 protected:
  // The uid 5 and the text user_id '105' differ on purpose: leave rows refer to the uid, and a
  // mix-up of the two would show in the replies.
  Leave() { sql("INSERT INTO users (uid, user_id, name) VALUES (5, '105', 'Mona')"); }

  // The command takes its fields inside one argument called input, which is the name its refusal
  // messages quote.
  json create(const json& input) { return program.call("create_leave_request", json{{"input", input}}); }
};

TEST_F(Leave, CreateFillsTreatmentOriginAndNameAndAnswersTheRowInFieldOrder) {
  struct Case {
    std::string type;
    json pay;
    json origin;
    std::string want_pay, want_origin, want_created_by;
  };
  // A null pay or origin means that the case leaves the choice to the command. Pay then follows
  // the leave type: other and unpaid give unpaid, sick and annual give paid. The creator follows
  // the origin: request gives requester, while admin_record and even the unknown elsewhere give
  // admin.
  const std::vector<Case> cases = {
      {"other", nullptr, nullptr, "unpaid", "request", "requester"},
      {"unpaid", nullptr, nullptr, "unpaid", "request", "requester"},
      {"sick", nullptr, nullptr, "paid", "request", "requester"},
      {"annual", "neutral", nullptr, "neutral", "request", "requester"},
      {"annual", nullptr, "admin_record", "paid", "admin_record", "admin"},
      {"annual", "whatever", "elsewhere", "whatever", "elsewhere", "admin"},  // stored unchecked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.pay.dump() + " " + c.origin.dump());
    json input = leave_input(5, c.type, day(3), day(4));
    // An unset pay treatment is left out of the input altogether, while an unset origin is sent as
    // null, so both ways of saying nothing are covered.
    if (!c.pay.is_null()) input["pay_treatment"] = c.pay;
    input["origin"] = c.origin;  // null reads as absent
    const json reply = create(input);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    const json& row = reply["ok"];
    EXPECT_EQ(keys_of(row), kLeaveKeys);
    EXPECT_EQ(row["user_id"], 5);
    EXPECT_EQ(row["user_name"], "Mona");
    EXPECT_EQ(row["leave_type"], c.type);
    EXPECT_EQ(row["status"], "pending");
    EXPECT_EQ(row["pay_treatment"], c.want_pay);
    EXPECT_EQ(row["attendance_treatment"], "excused");
    EXPECT_EQ(row["origin"], c.want_origin);
    EXPECT_EQ(row["created_by"], c.want_created_by);
    EXPECT_EQ(row["start_date"], day(3));
    EXPECT_EQ(row["end_date"], day(4));
    // A stamp such as 2024-01-01 10:00:00 has 19 characters: ten for the date, a space and eight
    // for the time. The value itself depends on the clock, so only its length is checked.
    EXPECT_EQ(row["created_at"].get<std::string>().size(), 19u);
  }
}

TEST_F(Leave, CreateNeedsNoEmployeeAndTakesAOneDayRange) {
  // No user with uid 77 exists, yet the request is stored, with an empty name. Start and end are
  // the same day, the shortest range allowed.
  const json reply = create(leave_input(77, "annual", day(1), day(1)));
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["user_name"], "");
  EXPECT_EQ(reply["ok"]["user_id"], 77);
  // A removed employee's name is still copied.
  sql("UPDATE users SET deleted_at = '2024-01-01 00:00:00' WHERE uid = 5");
  EXPECT_EQ(create(leave_input(5, "annual", day(1), day(1)))["ok"]["user_name"], "Mona");
}

TEST_F(Leave, CreateRefusesUnreadableOrReversedDatesAndWritesNothing) {
  // The first pair is readable but reversed by one day. In the second both dates are malformed and
  // the start is the one reported, so it is checked first. 2024-02-30 has the right shape but is
  // no real day, and is refused as well.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {day(5), day(4), "End date must be on or after start date"},
      {"2024-1-5", "2024-1-5", "Invalid start date"},
      {"2024-02-30", "2024-03-01", "Invalid start date"},
      {"2024-01-05", "2024-1-5", "Invalid end date"},
      {"2024-01-05", "", "Invalid end date"},
  };
  for (const auto& [start, end, message] : cases) {
    EXPECT_EQ(create(leave_input(5, "annual", start, end)), json({{"err", message}})) << start << " " << end;
  }
  // Here the input fails while the arguments are decoded: reason is required, and the message
  // names both the argument and the command.
  EXPECT_EQ(create(json{{"user_id", 5}, {"leave_type", "annual"}, {"start_date", day(1)}, {"end_date", day(1)}}),
            json({{"err", "invalid args `input` for command `create_leave_request`: missing field `reason`"}}));
  // A number sent as text is refused, not converted.
  EXPECT_EQ(create(json{{"user_id", "5"}, {"leave_type", "annual"}, {"start_date", day(1)}, {"end_date", day(1)},
                        {"reason", ""}}),
            json({{"err", "invalid args `input` for command `create_leave_request`: invalid type: string \"5\", "
                          "expected i64"}}));
  // Covers all the refusals above at once: none of them may leave a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM leave_requests"), 0);
}

TEST_F(Leave, TwentyConcurrentCreatesEachGetTheirOwnRowBack) {
  std::vector<json> calls;
  for (int i = 0; i < 20; ++i) {
    // Day and reason both carry the call number, so a reply can be matched to the call that caused
    // it.
    json input = leave_input(5, "annual", day(i), day(i));
    input["reason"] = "call " + std::to_string(i);
    calls.push_back(json{{"input", input}});
  }
  const auto replies = call_all_at_once("create_leave_request", calls);
  std::set<std::int64_t> row_ids;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(replies[i].contains("ok")) << replies[i].dump();
    // A create that answered with the row of another call running at the same moment would show a
    // foreign reason here.
    EXPECT_EQ(replies[i]["ok"]["reason"], "call " + std::to_string(i));
    EXPECT_EQ(replies[i]["ok"]["start_date"], day(i));
    row_ids.insert(replies[i]["ok"]["id"].get<std::int64_t>());
  }
  // The set drops duplicates, so twenty entries mean twenty different row ids.
  EXPECT_EQ(row_ids.size(), 20u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM leave_requests"), 20);
}

TEST_F(Leave, ListingFiltersByExactStatusNewestFirstEqualStampsByIdNewestFirst) {
  // Rows 3 and 4 share a created_at, so only the id can order them, and 4 comes first. Row 5 has
  // the highest id but the oldest stamp and must come last, which an ordering by id alone would
  // get wrong.
  sql("INSERT INTO leave_requests (id, user_id, start_date, end_date, status, created_at) VALUES"
      " (1, 5, '2024-01-01', '2024-01-01', 'approved', '2024-01-01 10:00:00'),"
      " (2, 5, '2024-01-02', '2024-01-02', 'pending',  '2024-01-02 10:00:00'),"
      " (3, 5, '2024-01-03', '2024-01-03', 'approved', '2024-01-03 10:00:00'),"
      " (4, 5, '2024-01-04', '2024-01-04', 'approved', '2024-01-03 10:00:00'),"
      " (5, 5, '2024-01-05', '2024-01-05', 'rejected', '2023-12-31 10:00:00')");
  const json approved = program.call("get_leave_requests", json{{"status", "approved"}});
  EXPECT_EQ(ids_of(approved), (std::vector<std::int64_t>{4, 3, 1}));
  EXPECT_EQ(keys_of(approved["ok"][0]), kLeaveKeys);
  // Status is matched with its case, and a status that matches nothing gives an empty list, not an
  // error.
  EXPECT_EQ(program.call("get_leave_requests", json{{"status", "APPROVED"}}), json({{"ok", json::array()}}));
  // A null status and no status at all both list every row: 4, 3, 2, 1, 5.
  EXPECT_EQ(ids_of(program.call("get_leave_requests", json{{"status", nullptr}})),
            (std::vector<std::int64_t>{4, 3, 2, 1, 5}));
  EXPECT_EQ(ids_of(program.call("get_leave_requests")), (std::vector<std::int64_t>{4, 3, 2, 1, 5}));
}

TEST_F(Leave, SettingOneStatus) {
  // The old updated_at makes it visible whether a call touched the row.
  sql("INSERT INTO leave_requests (id, user_id, start_date, end_date, status, updated_at) VALUES"
      " (1, 5, '2024-01-01', '2024-01-01', 'approved', '2000-01-01 00:00:00'),"
      " (2, 5, '2024-01-02', '2024-01-02', 'rejected', '2000-01-01 00:00:00')");
  EXPECT_EQ(program.call("update_leave_status", json{{"id", 1}, {"status", "approve"}}),
            json({{"err", "Invalid leave status"}}));
  EXPECT_EQ(program.call("update_leave_status", json{{"id", 999}, {"status", "approved"}}),
            json({{"err", "Leave request not found"}}));
  // Neither refused call changed row 1: status and stamp are still the planted ones.
  EXPECT_EQ(text("SELECT status || updated_at FROM leave_requests WHERE id = 1"), "approved2000-01-01 00:00:00");

  // A decision can be taken back: approved returns to pending here, and below a rejected request
  // becomes approved.
  const json back = program.call("update_leave_status", json{{"id", 1}, {"status", "pending"}});
  ASSERT_TRUE(back.contains("ok")) << back.dump();
  EXPECT_EQ(back["ok"]["status"], "pending");
  EXPECT_EQ(keys_of(back["ok"]), kLeaveKeys);
  // Stamps compare as text in date order because the year comes first, so any stamp from 2020 on
  // passes and the planted one from 2000 does not.
  EXPECT_GT(back["ok"]["updated_at"].get<std::string>(), "2020");
  EXPECT_EQ(program.call("update_leave_status", json{{"id", 2}, {"status", "approved"}})["ok"]["status"], "approved");
}

TEST_F(Leave, SettingStatusesInBulk) {
  // No status is given, so both rows start with the column's default, which the check after the
  // first update shows to be pending.
  sql("INSERT INTO leave_requests (id, user_id, start_date, end_date) VALUES"
      " (1, 5, '2024-01-01', '2024-01-01'), (2, 5, '2024-01-02', '2024-01-02')");
  EXPECT_EQ(program.call("bulk_update_leave_status", json{{"ids", json::array()}, {"status", "approved"}}),
            json({{"err", "No leave requests selected"}}));
  // With a bad status and an empty list together the status is reported, so it is checked first.
  EXPECT_EQ(program.call("bulk_update_leave_status", json{{"ids", json::array()}, {"status", "bad"}}),
            json({{"err", "Invalid leave status"}}));
  // The id 999 matches no row and is passed over without an error. The reply counts the rows
  // changed, here 1, not the ids sent.
  EXPECT_EQ(program.call("bulk_update_leave_status", json{{"ids", {1, 999}}, {"status", "approved"}}),
            json({{"ok", 1}}));
  // Row 2 was not in the list and must keep its status.
  EXPECT_EQ(text("SELECT group_concat(status, ',') FROM (SELECT status FROM leave_requests ORDER BY id)"),
            "approved,pending");
  EXPECT_EQ(program.call("bulk_update_leave_status", json{{"ids", {1, 2}}, {"status", "rejected"}}),
            json({{"ok", 2}}));
  // A fractional id is refused while the arguments are decoded, before any row is changed.
  EXPECT_EQ(program.call("bulk_update_leave_status", json{{"ids", json::array({1.5})}, {"status", "rejected"}}),
            json({{"err", "invalid args `ids` for command `bulk_update_leave_status`: invalid type: floating point "
                          "`1.5`, expected i64"}}));
}

TEST_F(Leave, QuickAddStoresOneApprovedDayAndRefusesAnUnreadableDate) {
  const auto quick = [&](const std::string& type, const std::string& date) {
    return program.call("quick_add_leave", json{{"userId", 5}, {"userName", "Typed Name"}, {"date", date},
                                                {"leaveType", type}, {"reason", "why"}});
  };
  EXPECT_EQ(quick("excused", day(2)), json({{"ok", nullptr}}));
  // The name is stored as typed, not looked up: uid 5 is Mona in users. The type excused is stored
  // as other, the single day fills both start and end, and the row is approved from the beginning.
  EXPECT_EQ(text("SELECT user_id || '|' || user_name || '|' || leave_type || '|' || start_date || '|' || end_date"
                 " || '|' || status || '|' || reason || '|' || pay_treatment || '|' || attendance_treatment"
                 " || '|' || origin || '|' || created_by FROM leave_requests"),
            "5|Typed Name|other|" + day(2) + "|" + day(2) + "|approved|why|paid|excused|legacy_quick_add|admin");
  EXPECT_EQ(quick("unpaid", day(3)), json({{"ok", nullptr}}));
  EXPECT_EQ(quick("other", day(4)), json({{"ok", nullptr}}));
  // On this path other is paid, both when sent as such and when it stands for excused, whereas
  // create_leave_request gives other as unpaid. Only unpaid stays unpaid here.
  EXPECT_EQ(text("SELECT group_concat(leave_type || ':' || pay_treatment, ',') FROM"
                 " (SELECT * FROM leave_requests ORDER BY id)"),
            "other:paid,unpaid:unpaid,other:paid");

  // Unlike the other leave commands, this one reports errors as an object with type and message,
  // so callers have to read it differently.
  EXPECT_EQ(quick("sick", "2024-1-5"),
            json({{"err", {{"type", "DatabaseError"}, {"message", "Invalid date format — expected YYYY-MM-DD"}}}}));
  // The three rows are the earlier successes; the refused date added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM leave_requests"), 3);
}

TEST_F(Leave, WithoutTheDatabaseFileConnectionFailuresComeInTheirPlace) {
  // The fixture lets go of its own connection before the file is removed, so what follows depends
  // only on the program opening the database itself.
  connection.reset();
  ASSERT_EQ(::unlink(database_path().c_str()), 0);
  const json bad_dates = program.call("create_leave_request",
                                      json{{"input", leave_input(5, "annual", "2024-1-5", "2024-1-5")}});
  // The dates are malformed too, yet the connection failure is reported: this command opens the
  // database before it looks at them. Searching with rfind from position 0 tests for a prefix, as
  // the rest of the text may vary.
  EXPECT_EQ(bad_dates["err"].get<std::string>().rfind("DB connection failed: ", 0), 0u) << bad_dates.dump();
  // Here the order is the other way round: a bad status, and below it an empty selection, are
  // refused without needing the database.
  EXPECT_EQ(program.call("update_leave_status", json{{"id", 1}, {"status", "approve"}}),
            json({{"err", "Invalid leave status"}}));
  EXPECT_EQ(program.call("bulk_update_leave_status", json{{"ids", json::array()}, {"status", "approved"}}),
            json({{"err", "No leave requests selected"}}));
  const json quick = program.call("quick_add_leave", json{{"userId", 5}, {"userName", "M"}, {"date", day(0)},
                                                          {"leaveType", "sick"}, {"reason", ""}});
  ASSERT_TRUE(quick.contains("err")) << quick.dump();
  EXPECT_EQ(keys_of(quick["err"]), (std::vector<std::string>{"type", "message"}));
  EXPECT_EQ(quick["err"]["type"], "DatabaseError");
  EXPECT_EQ(quick["err"]["message"].get<std::string>().rfind("DB connection failed: ", 0), 0u) << quick.dump();
  EXPECT_EQ(program.call("get_leave_requests")["err"].get<std::string>().rfind("DB connection failed: ", 0), 0u);
  // The hour 24 is out of range, and the shift start is checked before the missing database can
  // matter.
  EXPECT_EQ(program.call("get_dashboard_stats", json{{"shiftStart", "24:00"}, {"days", 7}}),
            json({{"err", "Invalid shift start time: \"24:00\" (expected HH:MM)"}}));
}

}  // namespace
}  // namespace mt::records
