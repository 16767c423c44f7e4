#include "payroll/payroll_entry_json.hpp"

#include <gtest/gtest.h>

#include "dispatch/json_text.hpp"

namespace mt::payroll {
namespace {

PayrollEntry golden_entry() {
  PayrollEntry entry;
  entry.id = 7;
  entry.period_id = 3;
  entry.user_id = 5;
  entry.user_name = "\xd8\xb3\xd8\xa7\xd8\xb1\xd8\xa9 \"Sara\" \x01";  // Arabic letters, a quotation mark, U+0001
  entry.days_present = 20;
  entry.paid_leave_days = 1;
  entry.unpaid_leave_days = 0;
  entry.minutes_regular = 9600;
  entry.minutes_overtime = -30;
  entry.gross_cents = 310000;
  entry.deductions_cents = 6000;
  entry.net_cents = 304000;
  entry.lines = {PayrollLine{11, 7, std::nullopt, "Base pay", "earning", 310000, "monthly salary"},
                 PayrollLine{12, 7, 2, "Transport", "earning", 1250, "fixed"}};
  entry.paid_cents = 1250;
  entry.payment_status = "partial";
  entry.payments = {Payment{4, 7, 1250, "cash", "", "2025-04-02", "", "2025-04-02 10:00:00"}};
  LateDeductionDetail late;
  late.entry_id = 7;  // never written
  late.session_id = 91;
  late.status = "waived";
  late.waiver_reason = "bus";
  late.work_date = "2025-03-05";
  late.observed_minutes = 12;
  late.chargeable_minutes = 12;
  late.billed_minutes = 15;
  late.units = 1;
  late.basis = "waived";
  entry.late_deductions = {late};
  return entry;
}

constexpr const char* kGoldenEntry =
    R"({"id":7,"period_id":3,"user_id":5,"user_name":"سارة \"Sara\" \u0001","days_present":20,)"
    R"("paid_leave_days":1,"unpaid_leave_days":0,"minutes_regular":9600,"minutes_overtime":-30,)"
    R"("gross_cents":310000,"deductions_cents":6000,"net_cents":304000,)"
    R"("lines":[{"id":11,"entry_id":7,"item_id":null,"description":"Base pay","kind":"earning",)"
    R"("amount_cents":310000,"basis":"monthly salary"},{"id":12,"entry_id":7,"item_id":2,"description":"Transport",)"
    R"("kind":"earning","amount_cents":1250,"basis":"fixed"}],"paid_cents":1250,"payment_status":"partial",)"
    R"("payments":[{"id":4,"entry_id":7,"amount_cents":1250,"method":"cash","reference":"","paid_at":"2025-04-02",)"
    R"("notes":"","created_at":"2025-04-02 10:00:00"}],)"
    R"("late_deductions":[{"session_id":91,"status":"waived","waiver_reason":"bus","pre_waiver_amount_cents":null,)"
    R"("work_date":"2025-03-05","observed_minutes":12,"chargeable_minutes":12,"billed_minutes":15,"units":1,)"
    R"("uncapped_amount_cents":0,"amount_cents":0,"basis":"waived"}]})";

TEST(PayrollEntryJson, WritesTheGoldenBytes) {
  EXPECT_EQ(compact_json_text(write_payroll_entry_json(golden_entry())), kGoldenEntry);
}

TEST(PayrollEntryJson, AnEntryWithoutListsWritesThreeEmptyArrays) {
  const std::string text = compact_json_text(write_payroll_entry_json(PayrollEntry{}));
  EXPECT_NE(text.find(R"("lines":[],"paid_cents":0,"payment_status":"unpaid","payments":[],"late_deductions":[]})"),
            std::string::npos)
      << text;
}

TEST(PayrollEntryJson, InvalidUtf8IsWrittenAsTheReplacementCharacter) {
  PayrollEntry entry;
  entry.user_name = "Al\xff\xfei";  // cut bytes from a terminal
  const std::string text = compact_json_text(write_payroll_entry_json(entry));
  EXPECT_NE(text.find("\"user_name\":\"Al\xef\xbf\xbd\xef\xbf\xbdi\""), std::string::npos) << text;
}

TEST(EmployeeDeductionJson, WritesEveryFieldInOrderWithNullsForEmptyOptionals) {
  EmployeeDeduction deduction{9, 5, 2000, 5000, "penalty", "late twice", std::nullopt, "pending", std::nullopt,
                              "2025-03-01 08:00:00"};
  EXPECT_EQ(compact_json_text(write_employee_deduction_json(deduction)),
            R"({"id":9,"user_id":5,"amount_cents":2000,"original_amount_cents":5000,"reason_code":"penalty",)"
            R"("note":"late twice","incident_date":null,"status":"pending","applied_period_id":null,)"
            R"("created_at":"2025-03-01 08:00:00"})");
}

}  // namespace
}  // namespace mt::payroll
