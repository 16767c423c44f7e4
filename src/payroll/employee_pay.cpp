// compute_payroll_entries: the run's lookups first (attendance minutes per
// user number and day, leave days per uid and day, pay records per uid),
// then each employee's base pay, pay items, adjustments, lateness and net
// pay with the ledger recoveries, then the run's order and totals. Days are walked on the calendar, never in a time zone.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "payroll/attendance_currency.hpp"
#include "payroll/computation.hpp"
#include "payroll/hire_date.hpp"
#include "payroll/hire_date_issue.hpp"
#include "payroll/lateness.hpp"
#include "payroll/net_pay.hpp"
#include "payroll/pay_arithmetic.hpp"
#include "session-core/session_core.hpp"

namespace mt::payroll {
namespace {

using DayNumber = std::int64_t;  // days since 1970-01-01

// A start that does not read counts as this day, an end as the other.
constexpr Date kUnreadableRunStart{2000, 1, 1};
constexpr Date kUnreadableRunEnd{2100, 1, 1};

// Paid leave of an hourly employee is paid as this many minutes.
constexpr std::int64_t kPaidLeaveMinutes = 480;

struct DayMinutes {
  std::int64_t regular = 0;
  std::int64_t overtime = 0;
};

using MinutesByDay = std::unordered_map<DayNumber, DayMinutes>;
using DaySet = std::unordered_set<DayNumber>;

// The lookups every employee of the run reads.
struct RunIndex {
  Date start;
  Date end;
  MonthlyShares shares;
  std::unordered_map<std::string, MinutesByDay> minutes;  // by user number
  std::unordered_map<std::int64_t, DaySet> paid_leave;    // by uid
  std::unordered_map<std::int64_t, DaySet> unpaid_leave;  // by uid, paid days taken out
  std::unordered_map<std::int64_t, std::vector<PayRecord>> pay_records;  // by uid, sorted
  // By user number: the punches ("YYYY-MM-DD HH:MM") that the pairing used
  // for the hours left without their pair.
  std::unordered_map<std::string, std::set<std::string>> unpaired_punches;
  // By user number: the run's dates whose sessions wait for review.
  std::unordered_map<std::string, std::set<std::string>> awaiting_review_days;
  // By user number: the run's dates not current, by reason.
  std::unordered_map<std::string, NotCurrentDates> not_current;
};

// Minutes from derived sessions; the user numbers that have any session on
// the run's days, with minutes or without: the engine has paired their
// punches, and pairing them again here would pay what it left unpaired.
std::unordered_set<std::string> index_session_minutes(const PayrollInputs& inputs, RunIndex& run) {
  std::unordered_set<std::string> with_sessions(inputs.employees_with_sessions.begin(),
                                                inputs.employees_with_sessions.end());
  for (const auto& row : inputs.daily_minutes) {
    with_sessions.insert(row.user_id);
    // A work date that does not read is no calendar day: no walk meets it.
    if (const auto day = parse_iso_date(row.work_date)) {
      run.minutes[row.user_id][day->days_since_epoch()] = DayMinutes{row.regular_minutes, row.overtime_minutes};
    }
  }
  // Sessions held for review are sessions all the same: their raw punches
  // are not paired again behind the administrator's back.
  for (const auto& row : inputs.awaiting_review_days) {
    with_sessions.insert(row.user_id);
    run.awaiting_review_days[row.user_id].insert(row.work_date);
  }
  for (const auto& row : inputs.unpaired_punches) {
    if (with_sessions.contains(row.user_id)) run.unpaired_punches[row.user_id].insert(row.timestamp);
  }
  return with_sessions;
}

// The punch a raw pairing left alone, as the warning names it: to the
// minute, in the spelling every writer stores.
std::string unpaired_punch_time(const session_core::CoreSession& session) {
  std::string time = session.check_in.value_or(session.check_out.value_or(session.session_date));
  if (time.size() > 10 && time[10] == 'T') time[10] = ' ';
  return time.substr(0, 16);
}

// Minutes paired from raw punches, for the run's employees without any
// stored session on the run's days: each day's total beyond the overtime threshold is
// overtime. Only the days no run has seen are paired so, and named (the
// warning of new punches): a day a run has read pays what the run made of
// its punches, as the hours view shows it, and nothing where the run made no
// session of them or gave them to another day's session (a night's check-out
// after midnight), which pairing them again here would count twice.
void index_punch_minutes(const PayrollInputs& inputs, const std::vector<const PayrollUserRow*>& employees,
                         const std::unordered_set<std::string>& with_sessions, RunIndex& run) {
  std::unordered_set<std::string> wanted;
  for (const auto* employee : employees) {
    if (!with_sessions.contains(employee->user_id)) wanted.insert(employee->user_id);
  }
  std::map<std::string, std::vector<session_core::CorePunch>> punches_of;
  for (const auto& punch : inputs.punches) {
    if (punch.timestamp.size() < 10 || !wanted.contains(punch.user_id)) continue;
    punches_of[punch.user_id].push_back(session_core::CorePunch{0, punch.user_id, punch.timestamp, punch.punch});
  }
  session_core::SessionOptions options;
  options.max_session_hours = 11;
  options.rounding_minutes = 0;
  for (auto& [user, punches] : punches_of) {
    const auto not_current = run.not_current.find(user);
    if (not_current == run.not_current.end()) continue;
    const std::set<std::string>& unseen =
        not_current->second.by_reason.at(static_cast<std::size_t>(engine::NotCurrentReason::new_punches));
    std::map<std::string, std::int64_t> total_of;  // by session date
    for (const auto& session : session_core::pair_punches_into_sessions(std::move(punches), options)) {
      if (!unseen.contains(session.session_date)) continue;
      if (!session.minutes || session.missing_in) {
        if (session.session_date >= inputs.period_start && session.session_date <= inputs.period_end) {
          run.unpaired_punches[user].insert(unpaired_punch_time(session));
        }
        continue;
      }
      total_of[session.session_date] = saturating_add(total_of[session.session_date], *session.minutes);
    }
    for (const auto& [date, total] : total_of) {
      if (date < inputs.period_start || date > inputs.period_end) continue;
      const auto day = parse_iso_date(date);
      if (!day) continue;
      const std::int64_t overtime = std::max<std::int64_t>(0, saturating_sub(total, inputs.overtime_threshold_minutes));
      run.minutes[user][day->days_since_epoch()] = DayMinutes{saturating_sub(total, overtime), overtime};
    }
  }
}

// Leave days within the run; a day under both kinds is a paid-leave day.
void index_leave(const PayrollInputs& inputs, RunIndex& run) {
  for (const auto& leave : inputs.leaves) {
    const LeavePay pay = classify_leave_pay(leave);
    if (pay == LeavePay::Neutral) continue;
    const auto from = parse_iso_date(leave.start_date);
    const auto to = parse_iso_date(leave.end_date);
    if (!from || !to) continue;
    const DayNumber first = std::max(from->days_since_epoch(), run.start.days_since_epoch());
    const DayNumber last = std::min(to->days_since_epoch(), run.end.days_since_epoch());
    DaySet& days = pay == LeavePay::Paid ? run.paid_leave[leave.user_id] : run.unpaid_leave[leave.user_id];
    for (DayNumber day = first; day <= last; ++day) days.insert(day);
  }
  for (auto& [uid, unpaid] : run.unpaid_leave) {
    const auto paid = run.paid_leave.find(uid);
    if (paid == run.paid_leave.end()) continue;
    std::erase_if(unpaid, [&](DayNumber day) { return paid->second.contains(day); });
  }
}

// The employee's hire date, when the row holds one that reads as a date.
std::optional<Date> hire_date_of(const PayrollUserRow& employee) { return read_hire_date(employee.hire_date).date; }

// The employee's own pay columns, which hold the pay last set up, price the
// days before the first history record: from 1970-01-01, or, for an employee
// with a hire date, only from that date, since a joiner is owed nothing for
// the days before joining. They come before any history record of their
// date, so that stored history always decides the days it covers, a record
// dated before the hire date included.
void index_pay_records(const PayrollInputs& inputs, const std::vector<const PayrollUserRow*>& employees,
                       RunIndex& run) {
  for (const auto* employee : employees) run.pay_records[employee->uid];
  for (const auto& record : inputs.pay_records) {
    const auto found = run.pay_records.find(record.user_id);
    if (found != run.pay_records.end()) found->second.push_back(record);
  }
  for (const auto* employee : employees) {
    std::vector<PayRecord>& records = run.pay_records[employee->uid];
    const std::optional<Date> hired = hire_date_of(*employee);
    // A record on or before the hire date leaves the own columns no day.
    const bool covered_from_hire = hired && std::ranges::any_of(records, [&](const PayRecord& record) {
                                     const auto from = parse_iso_date(record.effective_from);
                                     return from && *from <= *hired;
                                   });
    if (covered_from_hire) continue;
    records.insert(records.begin(), PayRecord{employee->uid, employee->pay_mode, employee->hourly_rate_cents,
                                              employee->monthly_salary_cents,
                                              hired ? format_iso_date(*hired) : "1970-01-01"});
  }
  for (auto& [uid, records] : run.pay_records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const PayRecord& a, const PayRecord& b) { return a.effective_from < b.effective_from; });
  }
}

std::size_t count_of(const std::unordered_map<std::int64_t, DaySet>& sets, std::int64_t uid) {
  const auto found = sets.find(uid);
  return found == sets.end() ? 0 : found->second.size();
}

bool contains(const std::unordered_map<std::int64_t, DaySet>& sets, std::int64_t uid, DayNumber day) {
  const auto found = sets.find(uid);
  return found != sets.end() && found->second.contains(day);
}

// One employee's pay as it is built up, step by step.
struct EmployeePay {
  PayrollEntry entry;
  std::vector<PayrollIssue> issues;
  std::int64_t salary = 0;
  std::int64_t regular_pay = 0;
  std::int64_t paid_leave_pay = 0;
  std::int64_t overtime_pay = 0;
  // The minutes the hours lines pay: those of the days priced at an hourly
  // rate, which leaves out days before joining and days without a rate.
  std::int64_t paid_regular_minutes = 0;
  std::int64_t paid_overtime_minutes = 0;
  std::int64_t base_pay = 0;
  std::int64_t gross = 0;
  std::int64_t unpaid_leave_deduction = 0;
  std::int64_t item_earnings = 0;
  std::int64_t item_deductions = 0;
  std::int64_t adjustment_earnings = 0;
  std::int64_t adjustment_deductions = 0;
  // Adjustments that recover a standalone deduction or a loan instalment:
  // set aside from gross and the other deductions, since they may only take
  // what those leave.
  std::vector<const RunAdjustment*> standalone_deductions;
  std::vector<const RunAdjustment*> loan_installments;
  std::vector<LedgerApplication> ledger_applications;
};

// Consecutive days at one monthly amount, each stretch worth its share of
// the amount once it closes.
class DayStretches {
 public:
  explicit DayStretches(const MonthlyShares& shares) : shares_(shares) {}

  // One more day at `monthly`; a day at another amount begins a new stretch.
  void add(std::int64_t monthly, const Date& day) {
    if (days_ > 0 && monthly != monthly_) close();
    monthly_ = monthly;
    last_ = day;
    days_ = saturating_add(days_, 1);
  }

  void close() {
    if (days_ == 0) return;
    total_ = saturating_add(total_, shares_.share(monthly_, days_, last_));
    days_ = 0;
  }

  std::int64_t total() const { return total_; }

 private:
  const MonthlyShares& shares_;
  std::int64_t monthly_ = 0;
  std::int64_t days_ = 0;
  Date last_;
  std::int64_t total_ = 0;
};

// Step 1: the day walk, pricing attended, paid-leave and unpaid-leave days
// by the record in force on each; step 2: the salary by month; and the
// missing-rate warning.
void price_days(const PayrollUserRow& employee, const RunIndex& run, const PayrollSettings& settings,
                EmployeePay& pay) {
  const std::vector<PayRecord>& records = run.pay_records.at(employee.uid);
  const auto minutes_found = run.minutes.find(employee.user_id);
  const MinutesByDay* minutes = minutes_found == run.minutes.end() ? nullptr : &minutes_found->second;
  const std::int64_t ot_bp = std::max<std::int64_t>(0, settings.ot_multiplier_bp);
  std::optional<Date> first_without_rate;
  // Days before joining are owed nothing, so they lack no rate either.
  const std::optional<Date> hired = hire_date_of(employee);

  // The salary: each stretch of days at one monthly amount earns its share,
  // cut at calendar month ends unless the run is one pay month. Unpaid leave
  // takes back the same share of the days it covers, so that leave over
  // every day of a pay month takes exactly its salary; outside a pay month
  // each day of leave takes its own month's daily rate.
  DayStretches salary(run.shares);
  DayStretches unpaid(run.shares);

  PayrollEntry& entry = pay.entry;
  for (DayNumber n = run.start.days_since_epoch(); n <= run.end.days_since_epoch(); ++n) {
    const Date day = Date::from_days_since_epoch(n);
    const PayRecord* record = pay_record_on(records, day);
    const bool usable = record != nullptr && is_usable(*record);
    if (!usable && !first_without_rate && !(hired && day < *hired)) first_without_rate = day;

    const DayMinutes* attended = nullptr;
    if (minutes != nullptr) {
      const auto found = minutes->find(n);
      if (found != minutes->end()) attended = &found->second;
    }
    if (attended != nullptr) {
      entry.minutes_regular = saturating_add(entry.minutes_regular, attended->regular);
      entry.minutes_overtime = saturating_add(entry.minutes_overtime, attended->overtime);
      // A day is present when it has minutes to show, as Timesheets count
      // it: a day whose sessions were all rejected is there with none.
      if (attended->regular > 0 || attended->overtime > 0) entry.days_present = saturating_add(entry.days_present, 1);
    }
    const bool paid_leave = contains(run.paid_leave, employee.uid, n);
    const bool unpaid_leave = contains(run.unpaid_leave, employee.uid, n);

    if (usable && !is_salaried(*record)) {
      const std::int64_t rate = record->hourly_rate_cents;
      if (attended != nullptr) {
        pay.regular_pay = saturating_add(pay.regular_pay, div_round_half_up(saturating_mul(attended->regular, rate), 60));
        pay.overtime_pay = saturating_add(
            pay.overtime_pay,
            div_round_half_up(saturating_mul(saturating_mul(attended->overtime, rate), ot_bp), 600000));
        pay.paid_regular_minutes = saturating_add(pay.paid_regular_minutes, attended->regular);
        pay.paid_overtime_minutes = saturating_add(pay.paid_overtime_minutes, attended->overtime);
      } else if (paid_leave) {
        pay.paid_leave_pay =
            saturating_add(pay.paid_leave_pay, div_round_half_up(saturating_mul(rate, kPaidLeaveMinutes), 60));
      }
      // An hourly employee earns nothing on an unpaid day already; taking a
      // day's hours off as well would charge it twice.
    }
    const bool unpaid_salaried_day = usable && is_salaried(*record) && settings.unpaid_leave_deduct == 1 &&
                                     attended == nullptr && unpaid_leave && !paid_leave;
    if (unpaid_salaried_day) {
      unpaid.add(record->monthly_salary_cents, day);
      if (!run.shares.is_pay_month()) unpaid.close();
    } else {
      unpaid.close();
    }

    const std::int64_t monthly =
        record != nullptr && is_salaried(*record) ? std::max<std::int64_t>(0, record->monthly_salary_cents) : 0;
    salary.add(monthly, day);
    if (!run.shares.is_pay_month() && day.day == days_in_month(day.year, day.month)) salary.close();
  }
  salary.close();
  unpaid.close();
  pay.salary = salary.total();
  pay.unpaid_leave_deduction = unpaid.total();

  if (first_without_rate) {
    pay.issues.push_back(PayrollIssue{std::string(kIssueMissingRate), employee.uid,
                                      employee.name + " (" + employee.user_id + "): no usable pay rate from " +
                                          format_iso_date(*first_without_rate)});
  }
}

// One issue naming the employee's dates or punches in `days_of`, if any: the
// name and number, then `before` the list and `after` it.
void report_days(const PayrollUserRow& employee, const std::unordered_map<std::string, std::set<std::string>>& days_of,
                 std::string_view code, std::string_view before, std::string_view after, EmployeePay& pay) {
  const auto found = days_of.find(employee.user_id);
  if (found == days_of.end() || found->second.empty()) return;
  std::string dates;
  for (const auto& date : found->second) dates += (dates.empty() ? "" : ", ") + date;
  pay.issues.push_back(PayrollIssue{std::string(code), employee.uid,
                                    employee.name + " (" + employee.user_id + "): " + std::string(before) + dates +
                                        std::string(after)});
}

// A hire date that leaves days of the run unpaid is named, so a joiner's
// short month, or a mistyped year that leaves a whole month unpaid, is seen
// before saving; so is a stored text that does not read, since the days
// before the intended date are then paid after all.
void report_hire_date(const PayrollUserRow& employee, const RunIndex& run, EmployeePay& pay) {
  if (auto issue = hire_date_issue(employee, run.pay_records.at(employee.uid), run.start)) {
    pay.issues.push_back(std::move(*issue));
  }
}

void report_unpaid_days(const PayrollUserRow& employee, const RunIndex& run, EmployeePay& pay) {
  report_days(employee, run.unpaired_punches, kIssueIncompleteDays, "punch without its pair at ",
              " \u2014 no hours counted for those punches", pay);
  report_days(employee, run.awaiting_review_days, kIssueAwaitingReview, "session awaiting review on ",
              " \u2014 no hours counted until it is approved in Timesheets", pay);
  if (const auto dates = run.not_current.find(employee.user_id); dates != run.not_current.end()) {
    add_not_current_warnings(employee.uid, employee.name, employee.user_id, dates->second, pay.issues);
  }
}

void add_base_lines(const PayrollInputs& inputs, const PayrollUserRow& employee, const RunIndex& run,
                    EmployeePay& pay) {
  const std::int64_t ot_bp = std::max<std::int64_t>(0, inputs.settings.ot_multiplier_bp);
  auto& lines = pay.entry.lines;
  if (pay.salary > 0) {
    lines.push_back(new_payroll_line(std::nullopt, std::string(kLineSalary), "earning", pay.salary,
                                     inputs.period_start + " \u2013 " + inputs.period_end));
  }
  if (pay.regular_pay > 0) {
    lines.push_back(new_payroll_line(std::nullopt, std::string(kLineRegularHours), "earning", pay.regular_pay,
                                     std::to_string(pay.paid_regular_minutes) + " min"));
  }
  if (pay.paid_leave_pay > 0) {
    lines.push_back(new_payroll_line(std::nullopt, std::string(kLinePaidLeave), "earning", pay.paid_leave_pay,
                                     std::to_string(count_of(run.paid_leave, employee.uid)) + " day(s)"));
  }
  if (pay.overtime_pay > 0) {
    lines.push_back(new_payroll_line(std::nullopt, std::string(kLineOvertime), "earning", pay.overtime_pay,
                                     std::to_string(pay.paid_overtime_minutes) + " min @ " + bp_percent_text(ot_bp) +
                                         "%"));
  }
  if (pay.unpaid_leave_deduction > 0) {
    lines.push_back(new_payroll_line(std::nullopt, std::string(kLineUnpaidLeave), "deduction",
                                     pay.unpaid_leave_deduction,
                                     std::to_string(count_of(run.unpaid_leave, employee.uid)) +
                                         " day(s) @ daily rate"));
  }
}

// Step 6: the employee's pay items whose window meets the run.
void add_pay_items(const PayrollInputs& inputs, const PayrollUserRow& employee, const RunIndex& run,
                   EmployeePay& pay) {
  const auto minutes_found = run.minutes.find(employee.user_id);
  for (const auto& assignment : inputs.item_assignments) {
    if (assignment.user_id != employee.uid) continue;
    const Date from = parse_iso_date(assignment.effective_from).value_or(run.start);
    const Date to = assignment.effective_to ? parse_iso_date(*assignment.effective_to).value_or(run.end) : run.end;
    if (to < run.start || from > run.end) continue;

    const std::int64_t amount = std::max<std::int64_t>(0, assignment.amount_cents.value_or(assignment.item_amount_cents));
    const std::int64_t rate = std::max<std::int64_t>(0, assignment.rate_bp.value_or(assignment.item_rate_bp));
    std::int64_t value = 0;
    std::string basis;
    if (assignment.item_calc_mode == "fixed") {
      value = amount;
      basis = "fixed";
    } else if (assignment.item_calc_mode == "per_hour") {
      std::int64_t minutes = 0;
      if (minutes_found != run.minutes.end()) {
        for (const auto& [day, attended] : minutes_found->second) {
          if (day >= from.days_since_epoch() && day <= to.days_since_epoch()) {
            minutes = saturating_add(minutes, saturating_add(attended.regular, attended.overtime));
          }
        }
      }
      value = div_round_half_up(saturating_mul(amount, minutes), 60);
      // The basis shows the whole run's minutes, also where the window
      // priced only part of them.
      basis = std::to_string(saturating_add(pay.entry.minutes_regular, pay.entry.minutes_overtime)) + " min";
    } else if (assignment.item_calc_mode == "percentage") {
      value = div_round_half_up(saturating_mul(pay.base_pay, rate), 10000);
      basis = bp_percent_text(rate) + "% of gross";
    }
    if (value <= 0) continue;
    pay.entry.lines.push_back(
        new_payroll_line(assignment.pay_item_id, assignment.item_name, assignment.item_kind, value, basis));
    if (assignment.item_kind == "earning") {
      pay.item_earnings = saturating_add(pay.item_earnings, value);
    } else {
      pay.item_deductions = saturating_add(pay.item_deductions, value);
    }
  }
}

// Step 7: the employee's run adjustments; the ledger ones are set aside.
void add_adjustments(const PayrollInputs& inputs, const PayrollUserRow& employee, EmployeePay& pay) {
  for (const auto& adjustment : inputs.adjustments) {
    if (adjustment.user_id != employee.uid) continue;
    if (adjustment.kind == "deduction" && adjustment.loan_installment_id) {
      pay.loan_installments.push_back(&adjustment);
      continue;
    }
    if (adjustment.kind == "deduction" && adjustment.deduction_id) {
      pay.standalone_deductions.push_back(&adjustment);
      continue;
    }
    const bool percentage = adjustment.calc_mode == "percentage";
    const std::int64_t value = std::max<std::int64_t>(
        0, percentage ? div_round_half_up(saturating_mul(pay.base_pay, adjustment.rate_bp), 10000)
                      : adjustment.amount_cents);
    if (value > 0) {
      pay.entry.lines.push_back(new_payroll_line(std::nullopt, adjustment.label, adjustment.kind, value,
                                                 percentage ? bp_percent_text(adjustment.rate_bp) + "% of gross"
                                                            : "fixed"));
    }
    if (adjustment.kind == "earning") {
      pay.adjustment_earnings = saturating_add(pay.adjustment_earnings, value);
    } else {
      pay.adjustment_deductions = saturating_add(pay.adjustment_deductions, value);
    }
  }
}

EmployeePay compute_employee(const PayrollInputs& inputs, const PayrollUserRow& employee, const RunIndex& run) {
  EmployeePay pay;
  PayrollEntry& entry = pay.entry;
  entry.user_id = employee.uid;
  entry.user_name = employee.name;
  entry.paid_leave_days = static_cast<std::int64_t>(count_of(run.paid_leave, employee.uid));
  entry.unpaid_leave_days = static_cast<std::int64_t>(count_of(run.unpaid_leave, employee.uid));

  price_days(employee, run, inputs.settings, pay);
  report_hire_date(employee, run, pay);
  report_unpaid_days(employee, run, pay);
  pay.base_pay = saturating_add(saturating_add(saturating_add(pay.salary, pay.regular_pay), pay.paid_leave_pay),
                                pay.overtime_pay);
  add_base_lines(inputs, employee, run, pay);
  add_pay_items(inputs, employee, run, pay);
  add_adjustments(inputs, employee, pay);
  pay.gross = saturating_add(saturating_add(pay.base_pay, pay.item_earnings), pay.adjustment_earnings);
  entry.gross_cents = pay.gross;

  const std::int64_t deductions_so_far =
      saturating_add(saturating_add(pay.unpaid_leave_deduction, pay.item_deductions), pay.adjustment_deductions);
  LatenessCharges lateness = compute_lateness(LatenessEmployee{.uid = employee.uid,
                                                               .user_number = employee.user_id,
                                                               .name = employee.name,
                                                               .pay_records = run.pay_records.at(employee.uid),
                                                               .shares = run.shares,
                                                               .net_so_far = saturating_sub(pay.gross, deductions_so_far)},
                                              inputs.lateness_incidents, inputs.lateness_overrides, inputs.settings);
  entry.late_deductions = std::move(lateness.rows);
  if (lateness.line) entry.lines.push_back(std::move(*lateness.line));
  for (auto& issue : lateness.issues) pay.issues.push_back(std::move(issue));
  pay.adjustment_deductions = saturating_add(pay.adjustment_deductions, lateness.total_cents);

  NetPay net = settle_net_pay(NetPayInputs{.uid = employee.uid,
                                           .name = employee.name,
                                           .gross = pay.gross,
                                           .base_pay = pay.base_pay,
                                           .unpaid_leave_deduction = pay.unpaid_leave_deduction,
                                           .item_deductions = pay.item_deductions,
                                           .adjustment_deductions = pay.adjustment_deductions,
                                           .standalone_deductions = std::move(pay.standalone_deductions),
                                           .loan_installments = std::move(pay.loan_installments),
                                           .max_loan_net_pct = inputs.max_loan_net_pct});
  for (auto& line : net.lines) entry.lines.push_back(std::move(line));
  for (auto& issue : net.issues) pay.issues.push_back(std::move(issue));
  pay.ledger_applications = std::move(net.ledger_applications);
  entry.deductions_cents = net.deductions_cents;
  entry.net_cents = net.net_cents;
  return pay;
}

}  // namespace

PayrollLine new_payroll_line(std::optional<std::int64_t> item_id, std::string description, std::string kind,
                             std::int64_t amount, std::string basis) {
  PayrollLine line;
  line.item_id = item_id;
  line.description = std::move(description);
  line.kind = std::move(kind);
  line.amount_cents = amount;
  line.basis = std::move(basis);
  return line;
}

PayrollComputation compute_payroll_entries(const PayrollInputs& inputs) {
  RunIndex run;
  run.start = parse_iso_date(inputs.period_start).value_or(kUnreadableRunStart);
  run.end = parse_iso_date(inputs.period_end).value_or(kUnreadableRunEnd);
  run.shares = MonthlyShares(run.start, run.end);

  std::vector<const PayrollUserRow*> employees;
  std::optional<std::unordered_set<std::int64_t>> selected;
  if (inputs.user_selection) selected.emplace(inputs.user_selection->begin(), inputs.user_selection->end());
  for (const auto& user : inputs.users) {
    if (!selected || selected->contains(user.uid)) employees.push_back(&user);
  }

  const auto with_sessions = index_session_minutes(inputs, run);
  run.not_current = not_current_dates(inputs.days_not_current);
  index_punch_minutes(inputs, employees, with_sessions, run);
  index_leave(inputs, run);
  index_pay_records(inputs, employees, run);

  PayrollComputation result;
  result.period_start = inputs.period_start;
  result.period_end = inputs.period_end;
  result.period_name = inputs.period_name;
  result.currency = inputs.settings.currency;
  result.attendance_records = static_cast<std::int64_t>(inputs.punches.size());

  std::unordered_set<std::int64_t> processed;
  for (const auto* employee : employees) processed.insert(employee->uid);
  for (const auto& adjustment : inputs.adjustments) {
    if (processed.contains(adjustment.user_id)) continue;
    result.issues.push_back(PayrollIssue{std::string(kIssueOther), adjustment.user_id,
                                         "Adjustment '" + adjustment.label + "': user not included in this run"});
  }

  for (const auto* employee : employees) {
    EmployeePay pay = compute_employee(inputs, *employee, run);
    for (auto& issue : pay.issues) result.issues.push_back(std::move(issue));
    for (auto& application : pay.ledger_applications) result.ledger_applications.push_back(std::move(application));
    result.entries.push_back(std::move(pay.entry));
  }

  std::stable_sort(result.entries.begin(), result.entries.end(),
                   [](const PayrollEntry& a, const PayrollEntry& b) { return a.user_name < b.user_name; });
  result.totals.employees = static_cast<std::int64_t>(result.entries.size());
  for (const auto& entry : result.entries) {
    result.totals.gross_cents = saturating_add(result.totals.gross_cents, entry.gross_cents);
    result.totals.deductions_cents = saturating_add(result.totals.deductions_cents, entry.deductions_cents);
    result.totals.net_cents = saturating_add(result.totals.net_cents, entry.net_cents);
  }
  return result;
}

}  // namespace mt::payroll
