// statement_snapshot: the frozen content of one employee's payroll statement.
// Preparation builds a Statement from the payroll result, the period, the
// employee's loans and pending deductions and a short attendance summary, and
// stores it as one compact JSON text; every preview, export and send reads
// that text back and never recomputes it, so a statement shows what was
// prepared even after payroll, loans or attendance change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/app_error.hpp"         // json (forward declared)
#include "engine/attendance_engine.hpp"  // LocalClock, local_now
#include "payroll/loan_records.hpp"      // LoanDetail
#include "payroll/pay_setup_records.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::statements {

// The employee's attendance over the statement's dates, both included.
struct AttendanceContext {
  std::optional<std::int64_t> expected_minutes;  // none: no day evaluation in the period
  std::int64_t evaluated_days = 0;
  std::int64_t late_minutes = 0;  // evaluated days' own, else the day's latest session
  std::int64_t absent_days = 0;   // distinct dates
  friend bool operator==(const AttendanceContext&, const AttendanceContext&) = default;
};

// One loan_recoveries row; `loan_id` matches it to its loan and is not part
// of the loan object.
struct LoanRecoveryRow {
  std::int64_t loan_id = 0;
  std::string source;  // "payroll" or "manual"
  std::int64_t amount_cents = 0;
  std::string note;
  std::string created_at;
  std::optional<std::int64_t> period_id;
  friend bool operator==(const LoanRecoveryRow&, const LoanRecoveryRow&) = default;
};

struct Statement {
  Statement();
  Statement(const Statement&);
  Statement(Statement&&) noexcept;
  Statement& operator=(const Statement&);
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  payroll::PayrollEntry entry;
  std::string start;  // "YYYY-MM-DD"
  std::string end;
  std::string period_name;
  std::string status;  // "draft", "finalized" or "preview"
  std::string currency;
  std::string employee_id;  // the employee's code
  std::string department;
  std::string locale;  // "en" or "ar"
  std::string as_of;   // local "YYYY-MM-DD HH:MM"
  // Loan objects: every field of the loan record plus `recoveries`, keys in
  // ascending byte order at every level. Read back as stored: renderers take
  // the keys they show and tolerate the rest.
  std::vector<json> loans;
  std::vector<payroll::EmployeeDeduction> pending_deductions;
  std::optional<AttendanceContext> attendance;
};

// Every loan_recoveries row, ordered by created_at, then id; the cause reads
// "Query loan recoveries: " and the database's text.
Result<std::vector<LoanRecoveryRow>> list_loan_recoveries(db::Connection& connection);

// The recovery objects of loan `loan_id`, in list order: a JSON array.
json build_loan_recoveries(std::span<const LoanRecoveryRow> recoveries, std::int64_t loan_id);

// The loan objects of employee `uid`, in list order: each loan record as the
// loan commands write it (totals included) with its `recoveries` added.
std::vector<json> build_statement_loans(std::span<const payroll::LoanDetail> loans,
                                        std::span<const LoanRecoveryRow> recoveries, std::int64_t uid);

// The period as the statement names it: a stored period's dates, name,
// status and currency, or a preview's with status "preview".
struct StatementPeriod {
  std::string start;
  std::string end;
  std::string name;
  std::string status;
  std::string currency;
};

// The employee's row of users; a NULL department is "".
struct StatementEmployee {
  std::int64_t uid = 0;
  std::string code;  // users.user_id: the key of the attendance tables
  std::string department;
};

// What a batch reads once and every statement filters: all loans, the
// pending deductions and every recovery row.
struct StatementLists {
  std::vector<payroll::LoanDetail> loans;                      // list_employee_loans, every status
  std::vector<payroll::EmployeeDeduction> pending_deductions;  // list_employee_deductions, "pending"
  std::vector<LoanRecoveryRow> recoveries;                     // list_loan_recoveries
};

// The attendance block of employee `code` (attendance tables) / `uid` (leave)
// from `start` to `end`. The cause of a failed query names its step.
Result<AttendanceContext> build_attendance_context(db::Connection& connection, std::string_view code,
                                                   std::int64_t uid, std::string_view start, std::string_view end);

// One employee's statement; `as_of` is read from `clock` while it is built.
// Any failed query fails the whole statement.
Result<Statement> build_statement(db::Connection& connection, payroll::PayrollEntry entry,
                                  const StatementPeriod& period, const StatementEmployee& employee,
                                  std::string_view locale, const StatementLists& lists,
                                  const engine::LocalClock& clock = engine::local_now);

// The snapshot text: compact JSON, keys in the record's order, `attendance`
// left out when there is no block. Text that is not UTF-8 is written as
// U+FFFD.
std::string write_statement_json(const Statement& statement);

// A stored snapshot: keys in any order, unknown keys skipped, a key given
// twice refused; every key but `attendance` required; `loans` a list of
// objects. The cause names the place that failed.
Result<Statement> read_statement_json(std::string_view text);

// The `attendance` value: null gives no block; `expected_minutes` may be
// missing or null, the other three are required.
Result<std::optional<AttendanceContext>> read_attendance_context_json(const json& value);

}  // namespace mt::statements
