/*
 * Splits a requested date range around finalized payroll periods, has the engine rebuild the
 * remaining pieces, and reads the whole range back into one summary. Control runs from
 * recalculate_range through split_around_finalized_periods to reconcile_attendance_range, then to
 * read_back, which fills the rows and counts first and the day totals second. The
 * RecalculateSummary is passed by reference through the read-back steps, each adding its own
 * fields. Rebuilding must come before reading back, or the summary would show the sessions as they
 * were. The status table serves both directions of the text conversion.
 */
#include "engine/recalculation.hpp"

#include <array>

#include "core/saturating.hpp"
#include "engine/attendance_engine.hpp"
#include "engine/day_minutes.hpp"

namespace mt::engine {
namespace {

constexpr std::string_view kWarningPrefix = "Skipped finalized payroll periods: ";
// The texts ending in a colon and a space are prefixes for a lower layer's error; the two date
// messages stand alone.
constexpr const char* kQueryPeriods = "Query finalized payroll periods: ";
constexpr const char* kInvalidStart = "Invalid start date";
constexpr const char* kInvalidEnd = "Invalid end date";
constexpr const char* kEngineError = "Attendance engine error: ";
constexpr const char* kQuerySessions = "Query attendance_sessions: ";

struct StatusName {
  TimesheetStatus status;
  const char* text;
};

// Each enumerator has one entry, so a status converts to text and back unchanged. Older spellings
// are left out and handled in timesheet_status_from_text, so they are read but never produced. A
// new enumerator needs an entry here and a larger array size, otherwise it is written as
// INCOMPLETE.
constexpr std::array<StatusName, 11> kStatusNames{{
    {TimesheetStatus::OnTime, "ON_TIME"},
    {TimesheetStatus::Late, "LATE"},
    {TimesheetStatus::EarlyDeparture, "EARLY_DEPARTURE"},
    {TimesheetStatus::MissedPunch, "MISSED_PUNCH"},
    {TimesheetStatus::Incomplete, "INCOMPLETE"},
    {TimesheetStatus::MissedClockIn, "MISSED_CLOCK_IN"},
    {TimesheetStatus::MissedClockOut, "MISSED_CLOCK_OUT"},
    {TimesheetStatus::Absent, "ABSENT"},
    {TimesheetStatus::Unscheduled, "UNSCHEDULED"},
    {TimesheetStatus::AutoCompleted, "AUTO_COMPLETED"},
    {TimesheetStatus::AutoMissingOut, "AUTO_MISSING_OUT"},
}};

std::string joined_names(const std::vector<FinalizedPeriod>& periods) {
  std::string names;
  for (const auto& period : periods) {
    if (!names.empty()) names += ", ";
    names += period.name;
  }
  return names;
}

// Takes the stored text rather than the row's status, because the enum folds MISSING_OUT,
// MISSING_IN and unknown texts into Incomplete. An unknown text with both punches present is
// therefore shown as Incomplete but not counted here.
bool counts_as_missed(const Timesheet& row, std::string_view stored_status) {
  return !row.punch_in_id || !row.punch_out_id || stored_status == "MISSING_OUT" || stored_status == "MISSING_IN" ||
         stored_status == "INCOMPLETE";
}

// Every session of the requested range, finalized days included, with the
// counts made from the stored status texts.
Status read_timesheet_projection(db::Connection& connection, std::string_view from, std::string_view to,
                                 const std::optional<std::string>& user, RecalculateSummary& summary) {
  // The first fourteen columns must keep this order, since timesheet_from_leading_columns reads
  // them by position. A null ?3 selects every employee, and null minutes read as 0.
  auto statement = connection.prepare(
      "SELECT s.id, s.user_id, s.shift_id, s.work_date, s.punch_in_id, s.punch_out_id, s.check_in, s.check_out, "
      "COALESCE(s.duration_minutes, 0), COALESCE(s.overtime_minutes, 0), COALESCE(s.late_minutes, 0), "
      "COALESCE(s.early_departure_minutes, 0), s.status, s.is_overnight "
      "FROM attendance_sessions s "
      "LEFT JOIN attendance pin ON pin.id = s.punch_in_id "
      "LEFT JOIN attendance pout ON pout.id = s.punch_out_id "
      "WHERE s.work_date >= ?1 AND s.work_date <= ?2 AND (?3 IS NULL OR s.user_id = ?3) "
      "ORDER BY s.user_id, s.work_date");
  if (!statement) return fail(kQuerySessions + statement.error());
  if (auto bound = statement->bind_all(from, to, user); !bound) return fail(kQuerySessions + bound.error());
  // Taken once before the loop, so all rows of one read-back carry the same time.
  const std::string now = utc_now_text();
  for (;;) {
    auto step = statement->step();
    if (!step) return fail(kQuerySessions + step.error());
    if (!*step) break;
    Timesheet row = timesheet_from_leading_columns(*statement);
    const std::string stored_status = statement->text(12);
    // The query has no separate raw duration, so the stored duration fills both fields.
    row.raw_duration_minutes = row.regular_minutes;
    // These are the time of the read-back, not times stored with the session.
    row.calculated_at = row.created_at = row.updated_at = now;

    if (stored_status == "ON_TIME") {
      ++summary.on_time_count;
    } else if (stored_status == "LATE") {
      ++summary.late_count;
    } else if (stored_status == "EARLY_DEPARTURE") {
      ++summary.early_departure_count;
    }
    // Independent of the chain above: a LATE session without a check-out punch adds one to
    // late_count and one to missed_punch_count.
    if (counts_as_missed(row, stored_status)) ++summary.missed_punch_count;
    summary.timesheets.push_back(std::move(row));
  }
  // Counts the rows read back, so it includes finalized days that were skipped and is filled on a
  // dry run too.
  summary.affected_count = summary.timesheets.size();
  return {};
}

// The totals are those payroll pays: per employee and work date, the day's
// overtime by the day rule and the rest of its minutes as regular time. The
// rows keep each session's own stored minutes.
Status total_day_minutes(db::Connection& connection, std::string_view from, std::string_view to,
                         const std::optional<std::string>& user, RecalculateSummary& summary) {
  auto sessions = read_sessions_for_days(connection, from, to, user);
  if (!sessions) return fail(kQuerySessions + sessions.error());
  for (const DayMinutes& day : daily_minutes_of(*sessions)) {
    // Saturating, because overflow of a signed sum would be undefined.
    summary.total_regular_minutes = saturating_add(summary.total_regular_minutes, day.regular_minutes);
    summary.total_overtime_minutes = saturating_add(summary.total_overtime_minutes, day.overtime_minutes);
  }
  return {};
}

// The rows and the totals from one read transaction, so that a rebuild
// committed meanwhile by another program is seen by both or by neither.
Status read_back(db::Connection& connection, std::string_view from, std::string_view to,
                 const std::optional<std::string>& user, RecalculateSummary& summary) {
  // Deferred, so that this transaction, which only reads, does not ask for the write lock.
  auto snapshot = db::Transaction::begin(connection, db::TransactionKind::Deferred);
  if (!snapshot) return fail(kQuerySessions + snapshot.error());
  if (auto read = read_timesheet_projection(connection, from, to, user, summary); !read) return read;
  if (auto totals = total_day_minutes(connection, from, to, user, summary); !totals) return totals;
  if (auto ended = snapshot->commit(); !ended) return fail(kQuerySessions + ended.error());
  return {};
}

}  // namespace

TimesheetStatus timesheet_status_from_text(std::string_view text) {
  for (const auto& name : kStatusNames) {
    if (text == name.text) return name.status;
  }
  if (text == "UNSCHEDULED_COMPLETED") return TimesheetStatus::AutoCompleted;
  if (text == "MISSING_OUT_UNSCHEDULED") return TimesheetStatus::AutoMissingOut;
  return TimesheetStatus::Incomplete;
}

const char* timesheet_status_text(TimesheetStatus status) {
  for (const auto& name : kStatusNames) {
    if (name.status == status) return name.text;
  }
  return "INCOMPLETE";
}

std::vector<std::pair<Date, Date>> split_around_finalized_periods(const Date& from, const Date& to,
                                                                  const std::vector<FinalizedPeriod>& periods) {
  std::vector<std::pair<Date, Date>> cover;
  // Dates are parsed once here, so the day loop below compares only Date values.
  for (const auto& period : periods) {
    auto start = parse_iso_date(period.start_date);
    auto end = parse_iso_date(period.end_date);
    if (start && end) cover.emplace_back(*start, *end);
  }
  std::vector<std::pair<Date, Date>> pieces;
  std::optional<Date> open;
  // Both ends are inclusive. For the 1st to the 10th with a period from the 4th to the 6th, the
  // 4th closes the piece 1 to 3, the 7th opens a new one, and the line after the loop closes it as
  // 7 to 10. Overlapping periods do no harm, as a day is either covered or not. When from is after
  // to, the result is empty.
  for (Date day = from; day <= to; day = day.plus_days(1)) {
    bool covered = false;
    for (const auto& [start, end] : cover) covered = covered || (start <= day && day <= end);
    if (covered) {
      if (open) pieces.emplace_back(*open, day.plus_days(-1));
      open.reset();
    } else if (!open) {
      open = day;
    }
  }
  // A piece still open at the end of the range has met no covered day to close it.
  if (open) pieces.emplace_back(*open, to);
  return pieces;
}

Result<RecalculateSummary> recalculate_range(db::Connection& connection, std::string_view from, std::string_view to,
                                             const std::optional<std::string>& user, bool dry_run,
                                             bool skip_finalized, std::string_view trigger) {
  RecalculateSummary summary;
  summary.from_date = std::string(from);
  summary.to_date = std::string(to);
  summary.dry_run = dry_run;

  // Without a split, the whole range is one piece with its texts as given.
  std::vector<std::pair<std::string, std::string>> work{{std::string(from), std::string(to)}};
  if (skip_finalized || trigger == kTriggerApp) {
    auto periods = finalized_periods_overlapping(connection, from, to);
    if (!periods) return fail(kQueryPeriods + periods.error());
    if (!periods->empty()) {
      // Set on a dry run as well, where it names the periods a real run would skip.
      summary.finalized_periods_warning = std::string(kWarningPrefix) + joined_names(*periods);
      auto first = parse_iso_date(from);
      if (!first) return fail(kInvalidStart);
      auto last = parse_iso_date(to);
      if (!last) return fail(kInvalidEnd);
      // When the periods cover the whole range this stays empty: the engine is not called, and the
      // read-back still runs.
      work.clear();
      for (const auto& [start, end] : split_around_finalized_periods(*first, *last, *periods)) {
        work.emplace_back(format_iso_date(start), format_iso_date(end));
      }
    }
  }

  if (!dry_run) {
    for (const auto& [start, end] : work) {
      if (auto rebuilt = reconcile_attendance_range(connection, start, end, user); !rebuilt) {
        // The first failing piece ends the call, so later pieces are not rebuilt and no summary is
        // returned.
        return fail(kEngineError + rebuilt.error());
      }
    }
  }

  // Reads the full requested range, not the pieces. The error passes on as it is, because
  // read_back's steps have already added their prefix.
  if (auto read = read_back(connection, from, to, user, summary); !read) return fail(read.error());
  return summary;
}

// Break minutes, raw duration and the three time stamps keep their defaults here; a caller that
// needs them sets them afterwards, as read_timesheet_projection does for all but the break
// minutes.
Timesheet timesheet_from_leading_columns(const db::Statement& statement) {
  Timesheet row;
  row.id = statement.int64(0);
  row.user_id = statement.text(1);
  row.shift_id = statement.optional_int64(2);
  row.work_date = statement.text(3);
  row.punch_in_id = statement.optional_int64(4);
  row.punch_out_id = statement.optional_int64(5);
  row.payable_start = statement.optional_text(6);
  row.payable_end = statement.optional_text(7);
  row.regular_minutes = statement.int64(8);
  row.overtime_minutes = statement.int64(9);
  row.late_minutes = statement.int64(10);
  row.early_departure_minutes = statement.int64(11);
  row.status = timesheet_status_from_text(statement.text(12));
  row.is_overnight = statement.int64(13) != 0;
  return row;
}

}  // namespace mt::engine
