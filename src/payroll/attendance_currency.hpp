// Whether the attendance payroll pays is current, as payroll's doors ask it
// (engine/commands/days_current.hpp, the hours view's own rule): the preview,
// saving and recalculating a draft name the days that are not, as a warning;
// finalizing refuses them, and a draft older than the latest calculation of
// its attendance, since a finalized period is never calculated again.
#pragma once

#include <cstdint>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/commands/days_current.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

inline constexpr std::string_view kAttendanceNotCurrent = "Attendance is not current for this period: ";
inline constexpr std::string_view kRecalculateThenFinalize = " \u2014 recalculate the period, then finalize";
inline constexpr std::string_view kDraftOlderThanAttendance =
    "This draft is older than the latest calculation of its attendance \u2014 recalculate the period, then finalize";

// The days of [start, end] not current, of the employees with the numbers
// given (none: all), leaving out those inside finalized periods.
Result<std::vector<engine::DayNotCurrent>> payable_days_not_current(
    db::Connection& connection, std::string_view start, std::string_view end,
    const std::optional<std::vector<std::string>>& user_numbers);
// As above for every employee, handing `also` the range's sessions as read
// (engine::SessionsAlsoRead).
Result<std::vector<engine::DayNotCurrent>> payable_days_not_current(db::Connection& connection,
                                                                    std::string_view start, std::string_view end,
                                                                    const engine::SessionsAlsoRead& also);

// One employee's dates not current, ascending, for each reason (indexed by
// the reason's number).
struct NotCurrentDates {
  std::array<std::set<std::string>, 3> by_reason;
};

// By employee number.
std::unordered_map<std::string, NotCurrentDates> not_current_dates(const std::vector<engine::DayNotCurrent>& days);

// The warnings "attendance_not_current" naming the employee's dates, one per
// reason, in the order new punches, a shift changed, a punch moved.
void add_not_current_warnings(std::int64_t uid, std::string_view name, std::string_view user_id,
                              const NotCurrentDates& dates, std::vector<PayrollIssue>& issues);

// Inside finalizing's write transaction, for a draft: fails with the text the
// owner reads when a day of its employees and dates is not current, or when a
// calculation run over them began after the draft was saved or last
// recalculated (to the second: the draft's time has no finer part). Any such
// run counts, whether or not it changed the draft's rows. Passes a period
// that is not a draft, which finalizing refuses by itself.
Status check_draft_current(db::Connection& connection, std::int64_t period_id);

}  // namespace mt::payroll
