// Statements for the document and layout tests: a full one, with every
// section, and a long one that runs over three pages.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "statements/statement_document.hpp"
#include "statements/statement_snapshot.hpp"

// Records are filled by designated initializers naming only the fields that
// are printed; the rest keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mt::statements::testing {

inline Statement full_statement(const std::string& locale) {
  Statement statement;
  auto& entry = statement.entry;
  entry.user_name = locale == "ar" ? "سارة علي" : "Sara Ali";
  entry.days_present = 20;
  entry.paid_leave_days = 1;
  entry.unpaid_leave_days = 2;
  entry.minutes_regular = 9600;
  entry.minutes_overtime = 125;
  entry.gross_cents = 1250000;
  entry.deductions_cents = 150000;
  entry.net_cents = 1100000;
  entry.paid_cents = 500000;
  entry.lines = {
      {.description = "salary", .kind = "earning", .amount_cents = 1200000, .basis = "fixed"},
      {.description = locale == "ar" ? "بدل مواصلات" : "Transport", .kind = "earning", .amount_cents = 50000,
       .basis = "9725 min"},
      {.description = "deduction:advance|March", .kind = "deduction", .amount_cents = 100000, .basis = "fixed"},
      {.description = "late_arrival", .kind = "deduction", .amount_cents = 50000, .basis = "1 incident(s)"},
      {.description = "Note only", .kind = "info", .amount_cents = 1, .basis = ""},
  };
  entry.payments = {
      {.amount_cents = 300000, .method = "bank_transfer", .reference = "TR-1", .paid_at = "2025-03-28", .notes = "first"},
      {.amount_cents = 200000, .method = "cheque", .reference = "CH-9", .paid_at = "2025-03-30T10:00:00", .notes = ""},
  };
  entry.late_deductions = {
      {.status = "applied", .work_date = "2025-03-04", .observed_minutes = 12, .billed_minutes = 15, .amount_cents = 2500,
       .basis = "wage"},
      {.status = "waived", .waiver_reason = "Bus strike", .work_date = "2025-03-05", .observed_minutes = 40,
       .billed_minutes = 45, .amount_cents = 0, .basis = "wage"},
  };
  statement.start = "2025-03-01";
  statement.end = "2025-03-31";
  statement.period_name = "March 2025";
  statement.status = "draft";
  statement.currency = "EGP";
  statement.employee_id = "E7";
  statement.department = "Floor";
  statement.locale = locale;
  statement.as_of = "2025-04-01 09:30";
  statement.loans = {nlohmann::ordered_json::parse(R"({
      "id": 3, "note": "Car repair", "status": "active", "principal_cents": 600000,
      "total_repayable_cents": 675000, "interest_bp": 1250, "outstanding_cents": 450000,
      "installments_count": 3, "written_off_note": "",
      "installments": [
        {"seq": 1, "due_date": "2025-02-28", "amount_cents": 225000, "recovered_cents": 225000},
        {"seq": 2, "due_date": "2025-03-31", "amount_cents": 225000, "recovered_cents": 0}],
      "recoveries": [{"source": "payroll", "note": "February", "amount_cents": 225000,
                      "created_at": "2025-02-28T18:00:00", "period_id": 1}]})")};
  statement.pending_deductions = {
      {.amount_cents = 7500, .reason_code = "damage", .note = "Broken cup", .incident_date = "2025-03-12"},
  };
  statement.attendance = AttendanceContext{.expected_minutes = 10560, .evaluated_days = 22, .late_minutes = 52,
                                           .absent_days = 2};
  return statement;
}

// Every amount that can be negative is: deductions past the gross, a
// lateness deduction given back, and more paid than the net.
inline Statement negative_statement(const std::string& locale) {
  Statement statement = full_statement(locale);
  auto& entry = statement.entry;
  entry.gross_cents = 100000;
  entry.deductions_cents = 150000;
  entry.net_cents = -50000;
  entry.paid_cents = 20000;
  entry.lines.at(3).amount_cents = -50000;
  return statement;
}

// The always-present sections and one earning: one page.
inline Statement short_statement(const std::string& locale) {
  Statement statement = full_statement(locale);
  statement.entry.lines.resize(1);
  statement.entry.payments.clear();
  statement.entry.late_deductions.clear();
  statement.loans.clear();
  statement.pending_deductions.clear();
  return statement;
}

// Many earning lines: their table runs on over the second and third pages.
inline Statement long_statement(const std::string& locale) {
  Statement statement = short_statement(locale);
  auto salary = statement.entry.lines.front();
  statement.entry.lines.insert(statement.entry.lines.begin(), 60, salary);
  return statement;
}

}  // namespace mt::statements::testing

#pragma GCC diagnostic pop
