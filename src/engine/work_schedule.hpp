// Small rules that every pass of the engine shares: reading a shift's time of
// day, whether an employee's fixed weekly schedule covers a date, and the
// stored texts of a session's status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mt::engine {

// "H:M" or "H:M:S" to seconds of the day; hours at most 23, minutes at most
// 59; a third piece that is not a number counts as 0 seconds, further pieces
// are ignored. Absent or unreadable text gives none.
std::optional<std::int64_t> parse_shift_time(std::optional<std::string_view> text);

// An employee's fixed weekly schedule, as stored on the employee.
struct EmployeeSchedule {
  std::int64_t expected_schedule_enabled = 0;
  std::optional<std::int64_t> expected_work_minutes;
  std::optional<std::string> expected_start_time;
  std::int64_t expected_schedule_days = 127;  // bit 0 Monday .. bit 6 Sunday
};

// True when the schedule is on, complete (minutes above 0, a readable start
// time) and names the weekday of `date`.
bool schedule_day_mask_contains(const EmployeeSchedule* schedule, std::string_view date);

enum class SessionStatus {
  OnTime,
  Late,
  EarlyDeparture,
  Incomplete,
  MissingOut,
  MissingIn,
  OffSchedule,
  Absent,
  AutoCompleted,
  AutoMissingOut,
};

const char* session_status_text(SessionStatus status);

}  // namespace mt::engine
