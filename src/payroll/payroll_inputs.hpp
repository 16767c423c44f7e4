// Everything one payroll run is computed from, read in one go: the settings,
// the employees and their effective-dated pay, attendance minutes (derived
// sessions, else raw punches), the days whose attendance is not current,
// lateness incidents, approved leave, pay item assignments, the run's
// adjustments and, when asked for, the standalone deductions and loan
// instalments the run may recover. The load only reads: its fourteen queries
// and the question whether each day is current run inside one read
// transaction, so a recalculation that commits in steps is seen wholly or not
// at all, and it takes no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/commands/days_current.hpp"
#include "engine/day_minutes.hpp"
#include "payroll/pay_setup_records.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

// Step texts of the reads; each is followed by the database's cause.
inline constexpr std::string_view kQueryLatenessOverrides = "Query lateness overrides: ";
inline constexpr std::string_view kQueryAppSettings = "Query app settings: ";
inline constexpr std::string_view kQueryUsers = "Query users: ";
inline constexpr std::string_view kQueryAttendance = "Query attendance: ";
inline constexpr std::string_view kQueryAttendanceSessions = "Query attendance sessions: ";
inline constexpr std::string_view kQueryIncompleteSessions = "Query incomplete attendance sessions: ";
inline constexpr std::string_view kQueryDaysNotCurrent = "Query days not current: ";
inline constexpr std::string_view kQueryLatenessIncidents = "Query lateness incidents: ";
inline constexpr std::string_view kQueryPayRecords = "Query salary history: ";
inline constexpr std::string_view kQueryLeaveRequests = "Query leave requests: ";
inline constexpr std::string_view kQueryItemAssignments = "Query pay item assignments: ";
inline constexpr std::string_view kQueryEmployeeDeductions = "Query employee deductions: ";
inline constexpr std::string_view kQueryDueInstallments = "Query due loan installments: ";
inline constexpr std::string_view kQueryMaxLoanNetPct = "Query max_loan_net_pct: ";
// Opening or closing the read transaction around the fourteen reads.
inline constexpr std::string_view kReadPayrollInputs = "Read payroll inputs: ";

// An employee of the run; `user_id` is the terminal user number.
struct PayrollUserRow {
  std::int64_t uid = 0;
  std::string user_id;
  std::string name;
  std::string department;
  std::string pay_mode;
  std::int64_t hourly_rate_cents = 0;
  std::int64_t monthly_salary_cents = 0;
  std::optional<std::string> hire_date;  // as stored
};

struct PunchRow {
  std::string user_id;
  std::string timestamp;
  std::int64_t punch = 0;
};

// The minutes of one employee's work date from its derived sessions: the
// day's overtime by the engine's rule (engine/day_overtime.hpp), the rest of
// the minutes worked as regular time; read as the recalculation totals them.
using DailyMinutesRow = engine::DayMinutes;

// A work date of one employee that the run names: one whose session waits
// for the administrator's review.
struct SessionDay {
  std::string user_id;
  std::string work_date;
};

// A punch of one employee that a derived session holds without a duration:
// the hours around it are not counted. "YYYY-MM-DD HH:MM".
struct UnpairedPunch {
  std::string user_id;
  std::string timestamp;
};

struct LatenessIncident {
  std::int64_t session_id = 0;
  std::string user_id;
  std::optional<std::int64_t> shift_id;
  std::string work_date;
  std::int64_t late_minutes = 0;
  std::int64_t scheduled_minutes = 0;
};

// One effective-dated pay record; `user_id` is the employee's uid.
struct PayRecord {
  std::int64_t user_id = 0;
  std::string pay_mode;  // "salary", anything else is hourly
  std::int64_t hourly_rate_cents = 0;
  std::int64_t monthly_salary_cents = 0;
  std::string effective_from;
};

struct LeaveRow {
  std::int64_t user_id = 0;
  std::string start_date;
  std::string end_date;
  std::string leave_type;
  std::optional<std::string> pay_treatment;
};

// An assignment with its active item's values beside it.
struct ItemAssignmentRow {
  std::int64_t user_id = 0;
  std::int64_t pay_item_id = 0;
  std::optional<std::int64_t> amount_cents;
  std::optional<std::int64_t> rate_bp;
  std::string item_name;
  std::string item_kind;
  std::string item_calc_mode;
  std::int64_t item_amount_cents = 0;
  std::int64_t item_rate_bp = 0;
  std::string effective_from;
  std::optional<std::string> effective_to;
};

struct DueInstallmentRow {
  std::int64_t installment_id = 0;
  std::int64_t user_id = 0;
  std::int64_t seq = 0;
  std::int64_t installments_count = 0;
  std::string note;
  std::int64_t amount_cents = 0;
  std::int64_t recovered_cents = 0;
};

// An adjustment as the computation sees it. One with a ledger id recovers
// that standalone deduction or loan instalment.
struct RunAdjustment {
  std::optional<std::int64_t> deduction_id;
  std::optional<std::int64_t> loan_installment_id;
  std::string label;      // the line's description
  std::string kind;       // "earning"; any other text deducts
  std::string calc_mode;  // "percentage" of base pay; any other text is a fixed amount
  std::int64_t user_id = 0;
  std::int64_t amount_cents = 0;
  std::int64_t rate_bp = 0;
};

struct PayrollInputs {
  std::vector<PayrollUserRow> users;  // by name
  std::vector<PayRecord> pay_records;  // of `users` only, by uid then effective_from
  std::vector<PunchRow> punches;       // every employee's, one day wider on each side than the run
  std::vector<DailyMinutesRow> daily_minutes;
  // The user numbers with any stored session on the run's days, minutes or
  // not: the engine has derived their days, so their punches are not paired
  // again here.
  std::vector<std::string> employees_with_sessions;
  std::vector<UnpairedPunch> unpaired_punches;  // by user number, then time
  // Days whose sessions count no minutes until approved; by user number, then date.
  std::vector<SessionDay> awaiting_review_days;
  // The run's employees' days whose stored sessions a recalculation would
  // change, outside finalized periods (which no recalculation rewrites): paid
  // as stored, and named.
  std::vector<engine::DayNotCurrent> days_not_current;
  std::vector<LatenessIncident> lateness_incidents;
  std::vector<LeaveRow> leaves;
  std::vector<ItemAssignmentRow> item_assignments;
  // The caller's adjustments, then the pending deductions, then the due
  // instalments.
  std::vector<RunAdjustment> adjustments;
  // The rows behind the deduction adjustments, for the generating command.
  std::vector<EmployeeDeduction> pending_deductions;
  std::vector<LatenessOverride> lateness_overrides;  // of the override period
  PayrollSettings settings;
  std::string period_start;  // as the caller gave them
  std::string period_end;
  std::string period_name;
  std::optional<std::vector<std::int64_t>> user_selection;  // none: every employee
  std::int64_t overtime_threshold_minutes = 480;
  double max_loan_net_pct = 50;  // 0 to 100
};

// What a run is loaded for.
struct PayrollRunRequest {
  std::string start;  // "YYYY-MM-DD", bound as given
  std::string end;
  std::string period_name;
  // Of each, only user_id, label, kind, calc_mode, amount_cents and rate_bp
  // count.
  std::vector<PayrollAdjustment> adjustments;
  std::optional<std::vector<std::int64_t>> user_selection;  // uids; none: every employee
  // The saved period whose lateness waivers apply; none for a new run.
  std::optional<std::int64_t> override_period_id;
  // Pending standalone deductions and due loan instalments join the run.
  bool include_ledgers = true;
};

// The fourteen reads on `connection`, then the adjustment list. A failing
// read ends the load with its step text and the cause.
Result<PayrollInputs> load_payroll_inputs(db::Connection& connection, const PayrollRunRequest& request);

// The ledger labels the statement layout reads back: "deduction:" + reason
// code, "loan:" + seq + "/" + count, each followed by "|" and the trimmed
// note when there is one.
std::string deduction_label(const EmployeeDeduction& deduction);
std::string installment_label(const DueInstallmentRow& installment);

}  // namespace mt::payroll
