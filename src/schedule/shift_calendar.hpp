// Calendar resolution: for each employee and date, the dated assignment,
// else the weekly template in effect on that weekday, else a default day.
// build_shift_calendar itself is declared in the folder header.
#pragma once

#include <string>

#include "dispatch/app_error.hpp"  // json (forward declared)
#include "schedule/schedule.hpp"

namespace mt::schedule {

// The longest walk: 7321 dates, about twenty years.
inline constexpr std::size_t kMaxCalendarDates = 7321;

// Unlike the core calendar, a month number outside 1..12 counts 30 days:
// a month command for month 0 still forms a range, which the calendar then
// refuses with its own month text.
int days_in_month(int year, int month);
// Zero-padded "YYYY-MM-DD" of three numbers, not checked.
std::string format_ymd(int year, int month, int day);
// Monday 0 .. Sunday 6, also for a day number beyond its month's length.
int weekday_of(int year, int month, int day);

void to_json(json& out, const ShiftCalendarDay& day);

// get_shift_calendar, get_shift_calendar_range.
void register_shift_calendar_commands(CommandTable& table);

}  // namespace mt::schedule
