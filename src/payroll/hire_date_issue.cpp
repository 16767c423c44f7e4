#include "payroll/hire_date_issue.hpp"

#include <string>

#include "payroll/computation.hpp"
#include "payroll/hire_date.hpp"

namespace mt::payroll {
namespace {

bool paid_on(const std::vector<PayRecord>& records, const Date& day) {
  const PayRecord* record = pay_record_on(records, day);
  return record != nullptr && is_usable(*record);
}

// The first day after `run_start` and before `hired` on which pay begins:
// whether a day is paid changes only where a record begins, so the records'
// own dates are the days to try.
std::optional<Date> first_paid_day_before(const std::vector<PayRecord>& records, const Date& run_start,
                                          const Date& hired) {
  std::optional<Date> first;
  for (const auto& record : records) {
    const auto from = parse_iso_date(record.effective_from);
    if (!from || *from <= run_start || *from >= hired || (first && *first <= *from)) continue;
    if (paid_on(records, *from)) first = *from;
  }
  return first;
}

}  // namespace

std::optional<PayrollIssue> hire_date_issue(const PayrollUserRow& employee, const std::vector<PayRecord>& records,
                                            const Date& run_start) {
  const HireDate hire = read_hire_date(employee.hire_date);
  const std::string who = employee.name + " (" + employee.user_id + "): ";
  if (hire.unreadable) {
    return PayrollIssue{std::string(kIssueUnreadableHireDate), employee.uid,
                        who + "the hire date \"" + *hire.unreadable +
                            "\" does not read as a date \u2014 paid as if none were set"};
  }
  // Days before the hire date go unpaid from the run's start until a record
  // pays them; what a record dated before the hire date pays is the owner's
  // own setting, not this sentence's.
  if (!hire.date || *hire.date <= run_start || paid_on(records, run_start)) return std::nullopt;
  const std::string unpaid_before = " \u2014 the run's days before it are not paid";
  if (const auto paid_from = first_paid_day_before(records, run_start, *hire.date)) {
    return PayrollIssue{std::string(kIssuePaidFromHireDate), employee.uid,
                        who + "paid from " + format_iso_date(*paid_from) + ", before the hire date " +
                            format_iso_date(*hire.date) + ", by the pay record of that date" + unpaid_before};
  }
  return PayrollIssue{std::string(kIssuePaidFromHireDate), employee.uid,
                      who + "paid from the hire date " + format_iso_date(*hire.date) + unpaid_before};
}

}  // namespace mt::payroll
