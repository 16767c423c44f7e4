/*
 * Takes a payroll run from its two date texts to the computed entries, and answers the questions
 * that arithmetic asks of single records. compute_payroll checks the range, loads the inputs and
 * hands them on, stopping at the first step that fails. The helpers below it keep no state, and
 * those that return a pointer point into the caller's vector, which must outlive the result and
 * stay unchanged meanwhile.
 */
#include "payroll/computation.hpp"

namespace mt::payroll {
namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

Result<RunDates> check_payroll_range(std::string_view start, std::string_view end) {
  const auto first = parse_iso_date(start);
  if (!first) return fail(std::string(kInvalidStartDate) + quoted(start));
  const auto last = parse_iso_date(end);
  if (!last) return fail(std::string(kInvalidEndDate) + quoted(end));
  if (*last < *first) return fail(std::string(kEndBeforeStart));
  // From 2025-01-01 the last end accepted is 2026-02-05, a difference of exactly 400.
  if (last->days_since_epoch() - first->days_since_epoch() > kMaxRunSpanDays) return fail(std::string(kPeriodTooLong));
  return RunDates{*first, *last};
}

Result<PayrollComputation> compute_payroll(db::Connection& connection, const std::string& start,
                                           const std::string& end, const std::vector<PayrollAdjustment>& adjustments,
                                           const std::optional<std::vector<std::int64_t>>& user_selection) {
  if (auto range = check_payroll_range(start, end); !range) return fail(range.error());
  PayrollRunRequest request;
  request.start = start;
  request.end = end;
  request.adjustments = adjustments;
  request.user_selection = user_selection;
  request.include_ledgers = true;
  auto inputs = load_payroll_inputs(connection, request);
  if (!inputs) return fail(inputs.error());
  return compute_payroll_entries(*inputs);
}

const PayRecord* pay_record_on(const std::vector<PayRecord>& records, const Date& day) {
  const PayRecord* found = nullptr;
  for (const auto& record : records) {
    const auto from = parse_iso_date(record.effective_from);
    // The scan goes on after a match, so among records of one date the last wins;
    // index_pay_records relies on this to let history override the employee's own columns.
    if (from && *from <= day) found = &record;
  }
  return found;
}

bool is_salaried(const PayRecord& record) { return record.pay_mode == "salary"; }

bool is_usable(const PayRecord& record) {
  return is_salaried(record) ? record.monthly_salary_cents > 0 : record.hourly_rate_cents > 0;
}

std::int64_t monthly_salary_on(const std::vector<PayRecord>& records, const Date& day) {
  const PayRecord* record = pay_record_on(records, day);
  if (record == nullptr || !is_salaried(*record)) return 0;
  return std::max<std::int64_t>(0, record->monthly_salary_cents);
}

LeavePay classify_leave_pay(const LeaveRow& leave) {
  // A stored treatment outranks the type: annual leave marked "unpaid" is unpaid.
  if (leave.pay_treatment) {
    if (*leave.pay_treatment == "paid") return LeavePay::Paid;
    if (*leave.pay_treatment == "neutral") return LeavePay::Neutral;
    return LeavePay::Unpaid;
  }
  return leave.leave_type == "annual" || leave.leave_type == "sick" ? LeavePay::Paid : LeavePay::Unpaid;
}

bool is_blocking_issue(std::string_view code) {
  // The list names the warnings, so a new code blocks saving until it is added here.
  return code != kIssueMissingRate && code != kIssueDeductionClamped && code != kIssueIncompleteDays &&
         code != kIssueAwaitingReview && code != kIssuePaidFromHireDate && code != kIssueUnreadableHireDate &&
         code != kIssueAttendanceNotCurrent;
}

const PayrollIssue* first_blocking_issue(const std::vector<PayrollIssue>& issues) {
  for (const auto& issue : issues) {
    if (is_blocking_issue(issue.code)) return &issue;
  }
  return nullptr;
}

}  // namespace mt::payroll
