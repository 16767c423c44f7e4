// "Inside a finalized payroll period": the one home of that test. A punch or
// a derived session of a finalized period never changes; the database's own
// triggers on `attendance` hold the rule for every writer, and everything
// else that must stay out of such a period (corrections, the engine's clean
// up, the session review, USB import, recalculation, payroll) asks here.
//
// Periods store their ends as "YYYY-MM-DD" and every form compares dates as
// text, both ends included, so a date must be in that form too.
//
//   Per date, in SQL:    "... AND NOT " + in_finalized_period_sql("s.work_date")
//   Per date, refusing:  ensure_not_in_finalized_period(connection, "2025-01-15")
//   Over a range:        finalized_periods_overlapping(connection, from, to)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mt::db {
class Connection;
}

namespace mt {

// "Attendance belongs to finalized payroll period " + the period's name, or,
// when the name is empty, its start and end dates joined by kPeriodDatesJoin.
inline constexpr std::string_view kFinalizedPeriodRefusal = "Attendance belongs to finalized payroll period ";
inline constexpr std::string_view kPeriodDatesJoin = " → ";
// Prefix of a failing look-up, followed by SQLite's text.
inline constexpr std::string_view kCheckFinalizedPeriodFailed = "Check finalized payroll period: ";

struct FinalizedPeriod {
  std::string name;
  std::string start_date;
  std::string end_date;

  // The per-date test on a period already read.
  bool covers(std::string_view date) const { return start_date <= date && date <= end_date; }
};

// An SQL condition, true when a finalized period covers `date_expression` (a
// column such as "attendance_sessions.work_date" or a parameter such as
// "?1"). It reads `payroll_periods` under the alias `p`, so the statement
// around it must not use that alias for something else.
std::string in_finalized_period_sql(std::string_view date_expression);

// Fails when a finalized payroll period covers `date`, naming the period.
Status ensure_not_in_finalized_period(db::Connection& connection, std::string_view date);

// The finalized periods that share a day with [from, to], by start date;
// failures carry SQLite's text alone.
Result<std::vector<FinalizedPeriod>> finalized_periods_overlapping(db::Connection& connection, std::string_view from,
                                                                   std::string_view to);
// Every finalized period, for a reader that tests many dates it learns one
// at a time; failures as above.
Result<std::vector<FinalizedPeriod>> all_finalized_periods(db::Connection& connection);

// The period of `periods` (as read above) that covers `date`, or null.
inline const FinalizedPeriod* period_covering(const std::vector<FinalizedPeriod>& periods, std::string_view date) {
  for (const auto& period : periods) {
    if (period.covers(date)) return &period;
  }
  return nullptr;
}

}  // namespace mt
