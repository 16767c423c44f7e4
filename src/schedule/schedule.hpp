// The shift plan as the rest of the system sees it: which shift each
// employee is expected to work on each date, resolved from dated
// assignments, weekly templates and the default day, plus the registration
// of the scheduler's commands. Other folders include only this header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"

namespace mt {
class CommandTable;
}

namespace mt::schedule {

// Stored and sent as the lower-case word.
enum class AssignmentStatus { Scheduled, Confirmed, Cancelled, Pending };

// What decided a calendar day: "assignment", "template" or "default".
enum class CalendarSource { Assignment, Template, Default };

std::string_view assignment_status_text(AssignmentStatus status);
std::string_view calendar_source_text(CalendarSource source);

// One expected shift of one employee on one date. `name`, `color` and the
// times are already resolved against the catalogue; a default day has no
// shift and empty texts.
struct ShiftCalendarDay {
  std::string date;                        // "YYYY-MM-DD"
  std::int64_t user_id = 0;                // the employee's uid
  std::optional<std::int64_t> shift_id;    // catalogue shift, or none
  std::string name;
  std::string color;
  std::string start_time;
  std::string end_time;
  AssignmentStatus status = AssignmentStatus::Scheduled;
  CalendarSource source = CalendarSource::Default;
  std::string note;
  std::optional<std::int64_t> override_id;  // the deciding assignment's id
};

// The calendar of `from`..`to` (both inclusive, "YYYY-MM-DD") for the given
// uids in list order (repeats kept), or for every employee, soft-deleted
// ones included, when `user_ids` is absent; an empty list reads nothing and
// yields nothing. Within an employee dates ascend; at most 7321 dates.
// Runs on the caller's connection and only reads. Failures are texts such as
// "Invalid date format — expected YYYY-MM-DD", "Invalid from month" or
// "Query users: " + the database error; database failures come first.
Result<std::vector<ShiftCalendarDay>> build_shift_calendar(db::Connection& connection, std::string_view from,
                                                           std::string_view to,
                                                           const std::optional<std::vector<std::int64_t>>& user_ids);

// Every scheduler command: calendar, catalogue, templates, assignments,
// swaps and overrides.
void register_schedule_commands(CommandTable& table);

}  // namespace mt::schedule
