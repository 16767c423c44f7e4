// The rule that a punch of a finalized payroll period never changes, as the
// backend checks it before a correction writes anything. The database's own
// triggers on `attendance` hold the same rule for every writer; this check
// comes first so that the administrator reads which period is in the way.
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace mt::db {
class Connection;
}

namespace mt {

// "Attendance belongs to finalized payroll period " + the period's name.
inline constexpr std::string_view kFinalizedPeriodRefusal = "Attendance belongs to finalized payroll period ";
// Prefix of a failing look-up, followed by SQLite's text.
inline constexpr std::string_view kCheckFinalizedPeriodFailed = "Check finalized payroll period: ";

// Fails when a finalized payroll period covers `date`, both ends included.
// Periods store their ends as "YYYY-MM-DD" and the comparison is on text, so
// `date` must be in that form too; callers check it first.
Status ensure_not_in_finalized_period(db::Connection& connection, std::string_view date);

}  // namespace mt
