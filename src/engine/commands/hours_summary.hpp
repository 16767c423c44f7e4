// The hours view: per employee and work date, the clock-in and clock-out,
// worked minutes, lateness, early leave, missing punches, overtime, the
// expected shift and the review state, with per-employee totals. It only
// reads: derived sessions, day evaluations, the shift catalogue, the active
// employees and the resolved shift calendar. Sessions that describe the same
// punches are reduced to the one that tells most, and what remains of a day
// is merged into one row, whose minutes are counted as payroll counts them
// (engine/day_minutes.hpp), over the sessions that count by their punches:
// minutes awaiting review stand apart until approved. Rejected sessions
// beside sessions that stand are a row of their own after it, which counts
// nothing: the day's row shows what it counts. Each day also says
// whether its sessions are still as the engine calculated them from its
// punches, so that the interface rebuilds only stale days.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "engine/day_minutes.hpp"

namespace mt::engine {

// The expected shift of one employee on one date.
struct ScheduledDayInfo {
  std::optional<std::int64_t> shift_id;
  std::string name;
  std::string start_time;
  std::string end_time;
  double scheduled_hours = 0;
  std::string source;  // "template" with a shift id, "default" without
};

struct HoursDayRow {
  std::string date;
  std::optional<std::string> clock_in;
  std::optional<std::string> clock_out;
  std::optional<std::int64_t> minutes;  // hours are minutes / 60, present together
  bool overnight = false;
  bool late = false;
  std::int64_t late_minutes = 0;
  bool early_leave = false;
  std::int64_t leave_early_minutes = 0;
  bool missing_punch = false;
  std::int64_t overtime_minutes = 0;
  std::optional<ScheduledDayInfo> scheduled;
  std::vector<std::int64_t> record_ids;
  bool is_unscheduled = false;
  bool needs_admin_review = false;
  std::optional<std::string> review_status;
  std::int64_t expected_minutes = 0;
  std::int64_t actual_minutes = 0;
  std::int64_t missing_minutes = 0;
  std::string expected_source;
  bool short_time = false;
  std::int64_t pending_minutes = 0;  // awaiting review, not in `minutes`
  // A recalculation would leave the day as it is
  // (engine/commands/hours_settled.hpp).
  bool settled = false;
  // Its live punches are held by no session and no run has seen them: it has
  // no clock times and no minutes until a run calculates it.
  bool unseen = false;
  // The session a row was read from, and whether the administrator decided it.
  std::int64_t session_id = 0;
  bool decided = false;
};

struct HoursSummaryUser {
  std::string user_id;
  std::string name;
  std::vector<HoursDayRow> days;
  std::int64_t total_minutes = 0;
  double total_hours = 0;
  std::int64_t total_overtime_minutes = 0;
  std::int64_t days_present = 0;
  std::int64_t days_late = 0;
  std::int64_t days_incomplete = 0;
  std::int64_t days_scheduled = 0;
  std::optional<double> avg_hours;
  std::int64_t total_pending_minutes = 0;
};

// The users as the command's reply: a JSON array of objects with the fields
// above, in that order, written as text.
std::string hours_summary_text(const std::vector<HoursSummaryUser>& users);

// One day of the resolved shift calendar, as far as the hours view reads it.
struct CalendarShiftDay {
  std::int64_t uid = 0;  // `users.uid`
  std::string date;
  std::optional<std::int64_t> shift_id;
  std::string name;
  std::string start_time;
  std::string end_time;
};
// The calendar of [from, to] for the listed uids, or for every employee
// when no list is given.
using ShiftCalendarSource = std::function<Result<std::vector<CalendarShiftDay>>(
    std::string_view from, std::string_view to, const std::optional<std::vector<std::int64_t>>& uids)>;

// The scheduler's resolved calendar, read on `connection`, which must
// outlive the source.
ShiftCalendarSource scheduler_calendar(db::Connection& connection);

// Whole minutes from clock-in to clock-out; none when either is missing or
// unreadable, or when the result would be negative.
std::optional<std::int64_t> clock_span_minutes(const HoursDayRow& row);

// `user_ids` are punch-side numbers; none means every employee. A failing
// calendar, catalogue, employee or evaluation read counts as empty; only the
// session query fails the call.
Result<std::vector<HoursSummaryUser>> build_hours_summary(db::Connection& connection, std::string_view from,
                                                          std::string_view to,
                                                          const std::optional<std::vector<std::string>>& user_ids,
                                                          const ShiftCalendarSource& calendar);

// get_hours_summary (fromDate, toDate, userIds?) over the scheduler's
// resolved shift calendar.
void register_hours_summary_commands(CommandTable& table);

}  // namespace mt::engine
