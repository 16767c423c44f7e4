// Recalculation of a date range around the reconciliation: the days of
// finalized payroll periods are cut out first (for the desktop program, or on
// request), the engine rebuilds each remaining piece in order, and the
// sessions the whole range holds afterwards are read back as timesheet rows
// with their counts. The regular and overtime totals are the days' minutes as
// payroll pays them (engine/day_minutes.hpp), not sums of the rows. A dry run
// rebuilds nothing and only reads back.
//
// The desktop command and the console tool run this same routine; they
// differ only in the trigger text ("app" or "cli").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "core/finalized_period_guard.hpp"
#include "core/result.hpp"

namespace mt::engine {

enum class TimesheetStatus {
  OnTime,
  Late,
  EarlyDeparture,
  MissedPunch,
  Incomplete,
  MissedClockIn,
  MissedClockOut,
  Absent,
  Unscheduled,
  AutoCompleted,
  AutoMissingOut,
};

// The stored texts, exact and case-sensitive; "UNSCHEDULED_COMPLETED" and
// "MISSING_OUT_UNSCHEDULED" are older names of the two automatic states, and
// every other text (a session's "MISSING_OUT" among them) is INCOMPLETE.
TimesheetStatus timesheet_status_from_text(std::string_view text);
const char* timesheet_status_text(TimesheetStatus status);

// One derived day-row, read from a session or from the legacy timesheets.
struct Timesheet {
  std::int64_t id = 0;
  std::string user_id;
  std::optional<std::int64_t> shift_id;
  std::string work_date;
  std::optional<std::int64_t> punch_in_id;
  std::optional<std::int64_t> punch_out_id;
  std::optional<std::string> payable_start;
  std::optional<std::string> payable_end;
  std::int64_t regular_minutes = 0;
  std::int64_t overtime_minutes = 0;
  std::int64_t late_minutes = 0;
  std::int64_t early_departure_minutes = 0;
  TimesheetStatus status = TimesheetStatus::Incomplete;
  bool is_overnight = false;
  std::int64_t break_minutes = 0;
  std::int64_t raw_duration_minutes = 0;
  std::string calculated_at;
  std::string created_at;
  std::string updated_at;
};

// Fills the fields both sources share from a row whose first fourteen columns
// are: id, user_id, shift_id, work_date, punch_in_id, punch_out_id, payable
// start and end, regular, overtime, late and early-departure minutes, status
// text, is_overnight.
Timesheet timesheet_from_leading_columns(const db::Statement& statement);

struct RecalculateSummary {
  std::string from_date;
  std::string to_date;
  bool dry_run = false;
  std::uint64_t affected_count = 0;
  std::uint64_t on_time_count = 0;
  std::uint64_t late_count = 0;
  std::uint64_t early_departure_count = 0;
  std::uint64_t missed_punch_count = 0;
  std::int64_t total_regular_minutes = 0;
  std::int64_t total_overtime_minutes = 0;
  // Kept in the result for the interface; this routine compares nothing
  // against an earlier state and writes no audit row.
  std::int64_t previous_regular_minutes = 0;
  std::int64_t previous_overtime_minutes = 0;
  std::uint64_t previous_exception_count = 0;
  std::uint64_t previous_timesheets_count = 0;
  std::optional<std::int64_t> audit_log_id;
  std::optional<std::string> finalized_periods_warning;
  std::vector<Timesheet> timesheets;
};

inline constexpr std::string_view kTriggerApp = "app";
inline constexpr std::string_view kTriggerCli = "cli";

// The pieces of [from, to] that no period covers, in date order; a period
// whose dates do not read cuts nothing.
std::vector<std::pair<Date, Date>> split_around_finalized_periods(const Date& from, const Date& to,
                                                                  const std::vector<FinalizedPeriod>& periods);

// Date texts pass unchanged to the engine and to the read-back; they are
// parsed here only when a finalized period overlaps the range. The range is
// split when `skip_finalized` is set or the trigger is "app".
Result<RecalculateSummary> recalculate_range(db::Connection& connection, std::string_view from, std::string_view to,
                                             const std::optional<std::string>& user, bool dry_run,
                                             bool skip_finalized, std::string_view trigger);

}  // namespace mt::engine
