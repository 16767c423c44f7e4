// The payroll computation: a date range becomes one PayrollComputation, an
// entry per employee with its pay lines, the run's issues and totals. It only
// reads and never fails on what it finds: problems become issues.
//
//   auto run = compute_payroll(connection, "2025-03-01", "2025-03-31", adjustments, std::nullopt);
//
// The saving commands call the steps themselves: check_payroll_range, then
// load_payroll_inputs with their own request, then compute_payroll_entries.
// Arithmetic is int64 cents, minutes and basis points, saturating, halves
// rounded up (pay_arithmetic.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "core/result.hpp"
#include "payroll/payroll_inputs.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

inline constexpr std::string_view kInvalidStartDate = "Invalid start date: ";
inline constexpr std::string_view kInvalidEndDate = "Invalid end date: ";
inline constexpr std::string_view kEndBeforeStart = "End date must be on or after start date";
inline constexpr std::string_view kPeriodTooLong = "Period too long (max 400 days)";
// A run covers at most this many days after its first (401 days in all).
inline constexpr std::int64_t kMaxRunSpanDays = 400;

// Issue codes. Every code but the seven warnings blocks saving a run.
inline constexpr std::string_view kIssueOther = "other";
inline constexpr std::string_view kIssueMissingRate = "missing_rate";
inline constexpr std::string_view kIssueDeductionClamped = "deduction_clamped";
// Days on which the pairing behind an employee's hours left a punch without
// its pair: those days count no hours, and the owner is told which.
inline constexpr std::string_view kIssueIncompleteDays = "incomplete_days";
// Days whose sessions wait for the administrator's review (longer than a
// shift, for one): their minutes are left out until approved.
inline constexpr std::string_view kIssueAwaitingReview = "awaiting_review";
// A hire date after the run's start that leaves days of it unpaid, and a
// stored hire date that does not read as a date.
inline constexpr std::string_view kIssuePaidFromHireDate = "paid_from_hire_date";
inline constexpr std::string_view kIssueUnreadableHireDate = "unreadable_hire_date";
inline constexpr std::string_view kIssueNegativeNet = "negative_net";
// Days whose stored attendance a recalculation would change (punches no run
// has seen, a shift's hours or break changed, a punch moved): paid as
// stored until recalculated, and named with the reason.
inline constexpr std::string_view kIssueAttendanceNotCurrent = "attendance_not_current";

// Line descriptions of base pay: keys the run screen and the statement
// layout translate, not display texts.
inline constexpr std::string_view kLineSalary = "salary";
inline constexpr std::string_view kLineRegularHours = "regular_hours";
inline constexpr std::string_view kLinePaidLeave = "paid_leave";
inline constexpr std::string_view kLineOvertime = "overtime";
inline constexpr std::string_view kLineUnpaidLeave = "unpaid_leave";
inline constexpr std::string_view kLineLateArrival = "late_arrival";

struct RunDates {
  Date start;
  Date end;
};

// Both dates read as "YYYY-MM-DD", the end not before the start and at most
// 400 days after it; else the first failing check's text, a rejected date in
// double quotes.
Result<RunDates> check_payroll_range(std::string_view start, std::string_view end);

// The range check, the load (no period name, no waivers, ledgers included)
// and the arithmetic, on the caller's connection. Of each adjustment, id and
// period_id are ignored.
Result<PayrollComputation> compute_payroll(db::Connection& connection, const std::string& start,
                                           const std::string& end, const std::vector<PayrollAdjustment>& adjustments,
                                           const std::optional<std::vector<std::int64_t>>& user_selection);

// The arithmetic over loaded inputs; deterministic, and it cannot fail.
PayrollComputation compute_payroll_entries(const PayrollInputs& inputs);

// A line of an entry not yet saved (id and entry_id 0).
PayrollLine new_payroll_line(std::optional<std::int64_t> item_id, std::string description, std::string kind,
                             std::int64_t amount, std::string basis);

// The last record whose effective_from reads and is on or before `day`, from
// records sorted by effective_from; none before the first.
const PayRecord* pay_record_on(const std::vector<PayRecord>& records, const Date& day);
// The monthly salary (at least 0) of a salaried record on `day`, else 0.
std::int64_t monthly_salary_on(const std::vector<PayRecord>& records, const Date& day);
bool is_salaried(const PayRecord& record);
// A salaried record with a salary above 0, an hourly one with a rate above 0.
bool is_usable(const PayRecord& record);

enum class LeavePay { Paid, Neutral, Unpaid };
// By pay_treatment ("paid", "neutral", any other unpaid); without one,
// annual and sick leave are paid and the rest unpaid.
LeavePay classify_leave_pay(const LeaveRow& leave);

bool is_blocking_issue(std::string_view code);
const PayrollIssue* first_blocking_issue(const std::vector<PayrollIssue>& issues);

}  // namespace mt::payroll
