// lateness_override_save through the running program: the amendment of a
// finalized period written by SQL (row, line, entry and event, refused when
// payments would exceed the new net), the reason rules, the decision of a
// draft generated from a late day and applied by the recalculation, and a
// restore sent together with a payment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payroll_period_fixture.hpp"

namespace mt::testing {
namespace {

const std::string kRequired = "A waiver status and reason are required";
const std::string kNotInPeriod = "Lateness incident is not part of this employee's payroll period";
// Expected when the payments already made are larger than the net that a restore would leave.
const std::string kReversePaymentsFirst =
    "Cannot restore a deduction that would exceed the employee's remaining pay; reverse payments first";

// Takes a string rather than a char because one letter may take several bytes in UTF-8.
std::string repeated(const std::string& letter, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += letter;
  return text;
}

// Shared by the finalized and draft fixtures: save() sends a decision to the program, and state()
// takes a text snapshot that tests compare before and after a refused call.
class LatenessWaivers : public PayrollPeriods {
 protected:
  // Returns the raw reply without checking it, so the same helper serves accepted calls, which
  // carry "ok", and refused ones, which carry "err".
  json save(std::int64_t period_id, std::int64_t session_id, std::int64_t uid, const std::string& status,
            const std::string& reason) {
    return program.call("lateness_override_save", json{{"input",
                                                        {{"period_id", period_id},
                                                         {"session_id", session_id},
                                                         {"user_id", uid},
                                                         {"status", status},
                                                         {"reason", reason}}}});
  }

  // The rows a waiver may write, the audit events included.
  std::string state() {
    std::string out = dump() + "events:\n";
    // Events are listed in id order so that equal tables give equal text, and IFNULL turns an
    // empty table into empty text. Each event reads period, entry, session, user, status, amount
    // before, amount after, reason.
    out += text("SELECT IFNULL(group_concat(row, ','), '') FROM (SELECT period_id || ':' || entry_id || ':' || "
                "session_id || ':' || user_id || ':' || status || ':' || amount_before_cents || ':' || "
                "amount_after_cents || ':' || reason AS row FROM payroll_late_override_events ORDER BY id)");
    return out;
  }
};

// A finalized March with one entry of Employee A (uid 1): gross 100000,
// deductions 20000 (18500 of items and 1500 of lateness), net 80000, and
// the lateness row of session 5 charged 1500.
class FinalizedWaiver : public LatenessWaivers {
 protected:
  // The figures must agree with each other, because an amendment is refused when the saved totals
  // do not add up. The lateness row starts with no pre-waiver amount, which marks a charge that
  // has not been waived after finalizing.
  FinalizedWaiver() {
    employee(1, "Employee A", "salary", 0, 100000);
    sql("INSERT INTO payroll_periods (id, start_date, end_date, status, generated_at, finalized_at) VALUES "
        "(1, '2025-03-01', '2025-03-31', 'finalized', '2025-04-01 08:00:00', '2025-04-01 09:00:00')");
    sql("INSERT INTO payroll_entries (id, period_id, user_id, user_name, gross_cents, deductions_cents, net_cents) "
        "VALUES (1, 1, 1, 'Employee A', 100000, 20000, 80000)");
    sql("INSERT INTO payroll_lines (id, entry_id, description, kind, amount_cents, basis) VALUES "
        "(1, 1, 'salary', 'earning', 100000, ''), (2, 1, 'Uniform', 'deduction', 18500, ''), "
        "(3, 1, 'late_arrival', 'deduction', 1500, '1 incident(s)')");
    sql("INSERT INTO payroll_late_deductions (id, period_id, entry_id, user_id, session_id, status, work_date, "
        "observed_minutes, chargeable_minutes, billed_minutes, units, uncapped_amount_cents, amount_cents) VALUES "
        "(1, 1, 1, 1, 5, 'applied', '2025-03-03', 20, 20, 30, 2, 1500, 1500)");
  }

  // Spells out NULL because joining text with a NULL in SQL would make the whole result NULL.
  std::string late_row() {
    return text("SELECT status || '|' || amount_cents || '|' || IFNULL(pre_waiver_amount_cents, 'NULL') || '|' || "
                "IFNULL(waiver_reason, 'NULL') FROM payroll_late_deductions WHERE id = 1");
  }
  std::string totals() {
    return text("SELECT e.deductions_cents || '|' || e.net_cents || '|' || l.amount_cents FROM payroll_entries e "
                "JOIN payroll_lines l ON l.id = 3 WHERE e.id = 1");
  }
  // Writes the payment directly in SQL, so a test can set up a paid amount without going through
  // the program's own payment check.
  void paid(std::int64_t amount) {
    sql("INSERT INTO payments (entry_id, amount_cents, method, paid_at) VALUES (1, " + std::to_string(amount) +
        ", 'cash', '2025-04-02')");
  }
};

TEST_F(FinalizedWaiver, AWaiverAmendsRowLineAndEntryAndWritesOneEvent) {
  // The spaces around the reason are there to be trimmed: the reply, the row, the event and the
  // stored decision all hold "late bus".
  json reply = save(1, 5, 1, "waived", "  late bus  ");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"], json({{"period_id", 1}, {"session_id", 5}, {"user_id", 1}, {"status", "waived"},
                               {"reason", "late bus"}}));
  // The old charge of 1500 is kept as the pre-waiver amount, which is what a later restore goes
  // back to.
  EXPECT_EQ(late_row(), "waived|0|1500|late bus");
  // The 1500 leaves the deductions and joins the net, and the lateness line stays in place at
  // zero.
  EXPECT_EQ(totals(), "18500|81500|0");
  EXPECT_EQ(count("SELECT gross_cents FROM payroll_entries WHERE id = 1"), 100000);
  EXPECT_EQ(state().substr(state().find("events:")), "events:\n1:1:5:1:waived:1500:0:late bus");
  EXPECT_EQ(text("SELECT period_id || ':' || session_id || ':' || user_id || ':' || status || ':' || reason "
                 "FROM payroll_late_overrides"),
            "1:5:1:waived:late bus");
}

TEST_F(FinalizedWaiver, ARestoreIsRefusedWhilePaymentsWouldExceedTheNetAndLandsOnceTheyDoNot) {
  ASSERT_TRUE(save(1, 5, 1, "waived", "late bus").contains("ok"));
  // The waiver raised the net to 81500, so 81000 is a valid payment now but would exceed the 80000
  // left by a restore.
  paid(81000);
  const std::string before = state();
  EXPECT_EQ(error_of(save(1, 5, 1, "restored", "Restored")), kReversePaymentsFirst);
  EXPECT_EQ(state(), before);

  // Paying exactly the restored net is the boundary: 80000 does not exceed 80000, so the restore
  // goes through.
  sql("UPDATE payments SET amount_cents = 80000");
  json reply = save(1, 5, 1, "restored", "Restored");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  // A restore brings back the charge and clears both the pre-waiver amount and the reason, so the
  // row can be waived again.
  EXPECT_EQ(late_row(), "restored|1500|NULL|NULL");
  EXPECT_EQ(totals(), "20000|80000|1500");
  // Events pile up, one for each amendment, whereas the decision for a session is a single row
  // that the newer status and reason overwrite.
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_late_override_events"), 2);
  EXPECT_EQ(text("SELECT status || ':' || amount_before_cents || ':' || amount_after_cents || ':' || reason "
                 "FROM payroll_late_override_events WHERE id = 2"),
            "restored:0:1500:Restored");
  EXPECT_EQ(text("SELECT status || ':' || reason FROM payroll_late_overrides"), "restored:Restored");
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_late_overrides"), 1);
}

TEST_F(FinalizedWaiver, RefusedAmendmentsChangeNothing) {
  // One refusal: the SQL that spoils the seeded rows, the status sent and the error expected. An
  // empty setup leaves the seed as it is.
  struct Case {
    std::string setup;
    std::string status;
    std::string error;
  };
  // The cases cover a charge with nothing to waive, a restore without a pre-waiver amount, a
  // missing line, totals that disagree (100000 - 20000 is not 79000) and a session the period does
  // not hold.
  const std::vector<Case> cases = {
      {"UPDATE payroll_late_deductions SET amount_cents = 0", "waived",
       "Lateness deduction is already waived or has no amount to waive"},
      {"UPDATE payroll_late_deductions SET status = 'waived', amount_cents = 0, pre_waiver_amount_cents = 1500",
       "waived", "Lateness deduction is already waived or has no amount to waive"},
      {"", "restored", "This finalized lateness waiver cannot be restored"},
      // Waived by the engine in the draft: no amount to go back to.
      {"UPDATE payroll_late_deductions SET status = 'waived', amount_cents = 0", "restored",
       "This finalized lateness waiver cannot be restored"},
      {"DELETE FROM payroll_lines WHERE id = 3", "waived", "Saved lateness line is missing"},
      {"UPDATE payroll_entries SET net_cents = 79000", "waived", "Saved payroll totals are inconsistent"},
      {"UPDATE payroll_late_deductions SET session_id = 6", "waived", kNotInPeriod},
  };
  for (const Case& one : cases) {
    if (!one.setup.empty()) sql(one.setup);
    // Taken after the setup, so the comparison covers what the refused call did and not the damage
    // made on purpose.
    const std::string before = state();
    EXPECT_EQ(error_of(save(1, 5, 1, one.status, "reason")), one.error) << one.setup;
    EXPECT_EQ(state(), before) << one.setup;
    // Puts back every column the setups touch, so each case starts from the same seed. A column
    // spoiled by a new setup must be added here, or it would leak into the next case.
    sql("UPDATE payroll_late_deductions SET status = 'applied', amount_cents = 1500, pre_waiver_amount_cents = NULL, "
        "session_id = 5");
    sql("INSERT OR IGNORE INTO payroll_lines (id, entry_id, description, kind, amount_cents) "
        "VALUES (3, 1, 'late_arrival', 'deduction', 1500)");
    sql("UPDATE payroll_entries SET net_cents = 80000");
  }
  EXPECT_EQ(error_of(save(999, 5, 1, "waived", "reason")), "Payroll period not found");
}

// Characters count, not bytes: an Arabic letter is two bytes.
TEST_F(FinalizedWaiver, AReasonOfUpTo500CharactersIsAcceptedAndStoredAsSent) {
  // At 600 bytes this reason would fail a limit of 500 bytes, while the next one sits exactly on
  // the limit of 500 characters.
  const std::string arabic300 = repeated("\u062a", 300);  // 600 bytes
  const std::string arabic500 = repeated("\u062a", 500);  // 1000 bytes
  json reply = save(1, 5, 1, "waived", arabic300);
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(text("SELECT reason FROM payroll_late_overrides"), arabic300);
  // The waiver wrote event 1, so the restore's reason is read from event 2.
  ASSERT_TRUE(save(1, 5, 1, "restored", arabic500).contains("ok"));
  EXPECT_EQ(text("SELECT reason FROM payroll_late_override_events WHERE id = 2"), arabic500);

  // The charge is restored at this point, so a valid waiver would be accepted. Each refusal below
  // therefore comes from the reason or the status. The status is case-sensitive, and "applied" is
  // a state of the row, not a decision one can send.
  const std::string before = state();
  for (const auto& [status, reason] : std::vector<std::pair<std::string, std::string>>{
           {"waived", repeated("\u062a", 501)},
           {"waived", repeated("a", 501)},
           {"waived", "   "},
           {"waived", ""},
           {"Waived", "late bus"},
           {"applied", "late bus"}}) {
    // Prints the length in bytes instead of the reason, which may be hundreds of letters long.
    EXPECT_EQ(error_of(save(1, 5, 1, status, reason)), kRequired) << status << " " << reason.size();
  }
  EXPECT_EQ(state(), before);
}

TEST_F(FinalizedWaiver, ARestoreAndAPaymentOfTheNewNetSentAtOnceNeverOverpay) {
  ASSERT_TRUE(save(1, 5, 1, "waived", "late bus").contains("ok"));
  const json restore{{"input",
                      {{"period_id", 1}, {"session_id", 5}, {"user_id", 1}, {"status", "restored"},
                       {"reason", "Restored"}}}};
  // The payment equals the whole net while the waiver stands. If the restore lands first the net
  // is 80000 and the payment is too large; if the payment lands first, 81500 exceeds the net a
  // restore would leave.
  const json payment{{"input",
                      {{"entry_id", 1}, {"amount_cents", 81500}, {"method", "cash"}, {"reference", ""},
                       {"paid_at", "2025-04-02"}, {"notes", ""}}}};
  auto replies = call_all_at_once({{"lateness_override_save", restore}, {"payroll_record_payment", payment}});
  ASSERT_EQ(replies.size(), 2u);
  // Comparing the two flags for inequality demands exactly one success. Which one wins depends on
  // timing, so both outcomes are accepted below, each with its own error for the loser.
  EXPECT_NE(replies[0].contains("ok"), replies[1].contains("ok")) << replies[0].dump() << replies[1].dump();
  if (replies[0].contains("ok")) {
    EXPECT_EQ(replies[1].value("err", ""), "Payment exceeds the employee's remaining net pay");
  } else {
    EXPECT_EQ(replies[0].value("err", ""), kReversePaymentsFirst);
  }
  // Whoever wins, the payments must not exceed the saved net.
  EXPECT_LE(count("SELECT COALESCE(SUM(amount_cents), 0) FROM payments"),
            count("SELECT net_cents FROM payroll_entries WHERE id = 1"));
}

// Employee A salaried 310000, 16 minutes late on 2025-03-03 (session 2),
// charged 625 at the day's wage in 15-minute blocks; March generated.
class DraftWaiver : public LatenessWaivers {
 protected:
  // The settings and the late day must exist before the period is generated, so that the draft
  // already carries the charge. A day is 310000 / 31 = 10000, and two started blocks cost 10000 *
  // 30 / 480 = 625.
  DraftWaiver() {
    employee(1, "Employee A", "salary", 0, 310000);
    settings("late_deduction_mode = 'wage', late_deduction_interval_minutes = 15");
    evaluated_day(1, 2, "2025-03-03", 16, 480);
    march = generate("2025-03-01", "2025-03-31")["period"]["id"];
  }

  // Recalculates the draft and returns a copy of the entry of uid 1. On failure it gives an empty
  // object, so the caller's size check fails instead of a null pointer being read.
  json recalculated_entry() {
    json reply = program.call("payroll_recalculate", json{{"periodId", march}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    const json* entry = reply.contains("ok") ? entry_of(reply["ok"], 1) : nullptr;
    return entry == nullptr ? json::object() : *entry;
  }

  std::int64_t march = 0;
};

TEST_F(DraftWaiver, TheDecisionIsStoredAndTheRecalculationAppliesIt) {
  // In a draft the save stores the decision alone. The entries keep their amounts until the
  // recalculation, and no audit event is written because no finalized amount changed.
  const std::string entries_before = text("SELECT group_concat(net_cents) FROM payroll_entries");
  json reply = save(march, 2, 1, "waived", "late bus");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(text("SELECT group_concat(net_cents) FROM payroll_entries"), entries_before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_late_override_events"), 0);

  json entry = recalculated_entry();
  ASSERT_EQ(entry["late_deductions"].size(), 1u) << entry.dump();
  const json& row = entry["late_deductions"][0];
  EXPECT_EQ(row["status"], "waived");
  EXPECT_EQ(row["waiver_reason"], "late bus");
  EXPECT_EQ(row["amount_cents"], 0);
  EXPECT_EQ(row["uncapped_amount_cents"], 625);
  // With nothing left to charge, the recalculated draft has no lateness line at all, unlike a
  // finalized entry, which keeps its line at zero.
  EXPECT_EQ(line_of(entry, "late_arrival"), nullptr);
  EXPECT_EQ(entry["net_cents"], 310000);

  // Backdating both times makes a change visible even when the two saves fall within the same
  // second. The second save must update the row in place: a new reason and update time, but the
  // old creation time.
  sql("UPDATE payroll_late_overrides SET created_at = '2025-01-01 00:00:00', updated_at = '2025-01-01 00:00:00'");
  ASSERT_TRUE(save(march, 2, 1, "waived", "late train").contains("ok"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM payroll_late_overrides"), 1);
  EXPECT_EQ(text("SELECT reason || '|' || created_at FROM payroll_late_overrides"),
            "late train|2025-01-01 00:00:00");
  EXPECT_NE(text("SELECT updated_at FROM payroll_late_overrides"), "2025-01-01 00:00:00");

  // A restore in a draft just lets the charge apply again, so the row reads "applied" rather than
  // "restored", and the net is 310000 - 625 = 309375.
  ASSERT_TRUE(save(march, 2, 1, "restored", "Restored").contains("ok"));
  entry = recalculated_entry();
  ASSERT_EQ(entry["late_deductions"].size(), 1u);
  EXPECT_EQ(entry["late_deductions"][0]["status"], "applied");
  EXPECT_EQ(entry["late_deductions"][0]["amount_cents"], 625);
  EXPECT_EQ(entry["net_cents"], 309375);
}

// Employee A on a daily 09:00-17:00 shift, 16 minutes late on 2025-03-03,
// the sessions built from the punches; March generated. A waiver follows its
// session's id, so rebuilding the same attendance must keep that id.
class WaiverAcrossAttendanceRecalculation : public LatenessWaivers {
 protected:
  // Here the program builds the session from punches instead of the test inserting it. The order
  // matters: shift and punches first, then the attendance, then the payroll that reads it.
  WaiverAcrossAttendanceRecalculation() {
    employee(1, "Employee A", "salary", 0, 310000);
    settings("late_deduction_mode = 'wage', late_deduction_interval_minutes = 15");
    sql("INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes) VALUES (70, 'Day', '09:00', '17:00', 0)");
    // Giving all seven weekdays the same shift means the test does not depend on which number
    // stands for the weekday of 2025-03-03.
    for (int weekday = 0; weekday < 7; ++weekday) {
      sql("INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) VALUES ('1', " +
          std::to_string(weekday) + ", 70, '2025-01-01')");
    }
    // With a start at 09:00 and a tolerance of zero, this punch is 16 minutes late.
    punch(1, "2025-03-03 09:16:00");
    sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES "
        "('2025-03-03 17:00:00', '1', 1, '', 1)");
    recalculate_attendance();
    march = generate("2025-03-01", "2025-03-31")["period"]["id"];
  }

  // Runs once in the setup to create the sessions and again in the test to rebuild them over the
  // same dates.
  void recalculate_attendance() {
    json reply = program.call("punchtally", json{{"fromDate", "2025-03-01"}, {"toDate", "2025-03-31"}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  }

  // The id is assigned when the session is built, so it is looked up by employee and date rather
  // than assumed.
  std::int64_t late_session() {
    return count("SELECT id FROM attendance_sessions WHERE user_id = '1' AND work_date = '2025-03-03'");
  }

  std::int64_t march = 0;
};

TEST_F(WaiverAcrossAttendanceRecalculation, AWaiverSurvivesARecalculationOfTheSameAttendance) {
  const std::int64_t session = late_session();
  ASSERT_TRUE(save(march, session, 1, "waived", "late bus").contains("ok"));
  recalculate_attendance();
  // Checked before the payroll runs, so a changed id is reported here as the cause and not just as
  // a waiver that no longer applies.
  EXPECT_EQ(late_session(), session);

  json reply = program.call("payroll_recalculate", json{{"periodId", march}});
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  const json* entry = entry_of(reply["ok"], 1);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ((*entry)["late_deductions"].size(), 1u) << entry->dump();
  EXPECT_EQ((*entry)["late_deductions"][0]["status"], "waived");
  EXPECT_EQ((*entry)["late_deductions"][0]["amount_cents"], 0) << entry->dump();
}

TEST_F(DraftWaiver, ASessionOfAnotherEmployeeOrOutsideTheDatesIsRefused) {
  employee(2, "Employee B", "salary", 0, 310000);
  // This session belongs to uid 1 but lies one day after the period, so the date alone is the
  // reason for refusal.
  sql("INSERT INTO attendance_sessions (id, user_id, work_date, duration_minutes) VALUES (40, '1', '2025-04-01', 480)");
  const std::string before = state();
  // Session 2 lies within March but belongs to uid 1, so a request naming uid 2 is refused even
  // though that employee exists.
  EXPECT_EQ(error_of(save(march, 2, 2, "waived", "late bus")), kNotInPeriod);
  EXPECT_EQ(error_of(save(march, 40, 1, "waived", "late bus")), kNotInPeriod);
  EXPECT_EQ(error_of(save(999, 2, 1, "waived", "late bus")), "Payroll period not found");
  // None of the three refusals may leave a stored decision or an event behind.
  EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace mt::testing
