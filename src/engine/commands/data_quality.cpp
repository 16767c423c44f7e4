/*
 * Loads the punches of a widened date range, groups them by employee and looks for doubtful
 * patterns in each group. `diagnose_data_quality` runs the query and hands each employee's punches
 * to `scan_employee`, which sorts them by moment and appends what it finds to one shared issue
 * list. The totals by type and the affected employees are counted from that list afterwards, so
 * they cannot disagree with it. The command at the end only checks its arguments, opens a
 * connection and turns the report into JSON.
 */
#include "engine/commands/data_quality.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "core/dates.hpp"
#include "engine/clock_texts.hpp"
#include "engine/commands/json_values.hpp"

namespace mt::engine {
namespace {

constexpr const char* kQueryAttendance = "Query attendance: ";

constexpr std::int64_t kCheckIn = 0;
constexpr std::int64_t kCheckOut = 1;
// Neighbouring punches of one kind closer than this are a double scan, not
// a forgotten punch of the other kind.
constexpr std::int64_t kConsecutiveGapSeconds = 240;
// 16 hours and 1 minute: no shift runs this long.
constexpr std::int64_t kLongSessionSeconds = 57660;
// A check-out up to this time of day may close the previous evening's shift.
constexpr std::int64_t kEarlyMorningLastSecond = 5 * 3600 + 59 * 60 + 59;

constexpr const char* kFixDuplicate = "Remove or soft-delete the duplicate record";
constexpr const char* kFixConsecutive = "Review and correct the punch records \u2014 one may be a mis-scan";
constexpr const char* kFixLongSession =
    "Likely an inverted overnight pairing \u2014 recalculate to split into separate sessions";
constexpr const char* kFixOrphanOut =
    "May belong to previous day's overnight shift \u2014 recalculate with overnight detection";

// A punch with its moment in seconds on the zone-less scale; a timestamp that
// does not read counts as 1970-01-01 00:00:00 so that it still takes part in
// the checks.
struct ScannedPunch {
  ScannedPunch(std::int64_t id, std::string text, std::int64_t kind) : id(id), timestamp(std::move(text)), punch(kind) {
    const auto read = parse_clock_timestamp(timestamp);
    readable = read.has_value();
    seconds = read ? read->seconds_since_epoch() : 0;
  }

  std::int64_t id = 0;
  std::string timestamp;
  std::int64_t punch = 0;
  bool readable = false;
  std::int64_t seconds = 0;
};

// Terminals store "2025-03-10 08:00:00", USB files "2025-03-10T08:00:00":
// punches go by their moment, the text deciding only within one second.
bool earlier_moment(const ScannedPunch& a, const ScannedPunch& b) {
  return a.seconds != b.seconds ? a.seconds < b.seconds : a.timestamp < b.timestamp;
}

// Two spellings of one moment are one punch read twice (the terminal's, then
// the file's); a timestamp that does not read is matched as text.
std::string duplicate_key(const ScannedPunch& punch) {
  // The "text:" prefix keeps an unreadable timestamp made of digits from matching the seconds of a
  // readable one.
  return punch.readable ? std::to_string(punch.seconds) : "text:" + punch.timestamp;
}

// Seconds since midnight. A timestamp that does not read gives 0, which counts as early morning in
// the check-out test of `scan_employee`.
std::int64_t time_of_day_of(const std::string& timestamp) {
  auto read = parse_clock_timestamp(timestamp);
  return read ? read->hour * 3600 + read->minute * 60 + read->second : 0;
}

// Cut from the text without parsing, so a punch whose timestamp does not read still gets a work
// date: its first ten bytes, or all of a shorter text.
std::string date_of(const std::string& timestamp) { return timestamp.substr(0, std::min<std::size_t>(10, timestamp.size())); }

// The date moved by `days`, or the text unchanged when it is no date.
std::string shifted_date(std::string_view text, std::int64_t days) {
  auto date = parse_iso_date(text);
  return date ? format_iso_date(date->plus_days(days)) : std::string(text);
}

// Sorts `punches` in place first, since the checks below compare neighbours or walk forward in
// time. Issues are appended check by check, so one employee's issues are grouped by kind of
// finding and not by date.
void scan_employee(const std::string& user_id, std::vector<ScannedPunch>& punches,
                   std::vector<DataQualityIssue>& issues) {
  std::stable_sort(punches.begin(), punches.end(), earlier_moment);
  const bool has_in = std::any_of(punches.begin(), punches.end(), [](auto& p) { return p.punch == kCheckIn; });
  const bool has_out = std::any_of(punches.begin(), punches.end(), [](auto& p) { return p.punch == kCheckOut; });
  // Where an employee has punches of one kind only, each neighbouring pair would look like a
  // forgotten punch and no check-out could find its check-in. The checks that rest on alternating
  // kinds are skipped then.
  const bool both_kinds = has_in && has_out;

  std::map<std::string, int> copies;
  for (const auto& punch : punches) {
    // Reports at the second copy only: three punches of one moment give one issue, naming the
    // second in sorted order. The kind is not part of the key, so a check-in and a check-out of
    // the same second count as copies too.
    if (++copies[duplicate_key(punch)] != 2) continue;
    issues.push_back({"duplicate", "warning", user_id, date_of(punch.timestamp), {punch.id},
                      "Duplicate punch at " + punch.timestamp + " (id=" + std::to_string(punch.id) + ")",
                      kFixDuplicate});
  }

  if (both_kinds) {
    for (std::size_t i = 1; i < punches.size(); ++i) {
      const auto& earlier = punches[i - 1];
      const auto& later = punches[i];
      if (earlier.punch != later.punch) continue;
      const std::int64_t gap = later.seconds - earlier.seconds;
      // 08:00:00 and 08:03:59 are 239 seconds apart and pass; at 08:04:00 the gap is 240 and is
      // reported as 4 min.
      if (gap < kConsecutiveGapSeconds) continue;
      issues.push_back({"orphan_in", "error", user_id, date_of(later.timestamp), {earlier.id, later.id},
                        std::string("Consecutive ") + (earlier.punch == kCheckIn ? "IN" : "OUT") + " punches at " +
                            earlier.timestamp + " and " + later.timestamp + " (" + std::to_string(gap / 60) +
                            " min apart)",
                        kFixConsecutive});
    }
  }

  // Needs no `both_kinds` guard, because a pair counts only when a check-in is directly followed
  // by a check-out.
  for (std::size_t i = 1; i < punches.size(); ++i) {
    const auto& in = punches[i - 1];
    const auto& out = punches[i];
    if (in.punch != kCheckIn || out.punch != kCheckOut) continue;
    const std::int64_t span = out.seconds - in.seconds;
    // In at 08:00 and out at 00:01 the next day is 57660 seconds, the shortest span reported: 961
    // minutes, shown as 16h.
    if (span < kLongSessionSeconds) continue;
    const std::int64_t minutes = span / 60;
    issues.push_back({"long_session", "warning", user_id, date_of(in.timestamp), {in.id, out.id},
                      "Session spans " + std::to_string(minutes / 60) + "h (" + std::to_string(minutes) +
                          " min) from " + in.timestamp + " to " + out.timestamp,
                      kFixLongSession});
  }

  if (both_kinds) {
    // A flag and not a counter: after two check-ins in a row the first check-out clears it, and a
    // second check-out stands alone. A check-out that stands alone later than 05:59:59 is passed
    // over without an issue.
    bool pending_in = false;
    for (const auto& punch : punches) {
      if (punch.punch == kCheckIn) {
        pending_in = true;
      } else if (pending_in) {
        pending_in = false;
      } else if (time_of_day_of(punch.timestamp) <= kEarlyMorningLastSecond) {
        issues.push_back({"orphan_out", "info", user_id, date_of(punch.timestamp), {punch.id},
                          "Early-morning clock-out at " + punch.timestamp + " without matching clock-in today",
                          kFixOrphanOut});
      }
    }
  }
}

}  // namespace

void to_json(json& out, const DataQualityReport& report) {
  json issues = json::array();
  for (const auto& issue : report.issues) {
    json item = json::object();
    item["issue_type"] = issue.issue_type;
    item["severity"] = issue.severity;
    item["user_id"] = issue.user_id;
    item["work_date"] = issue.work_date;
    item["punch_ids"] = issue.punch_ids;
    item["description"] = issue.description;
    item["suggested_fix"] = issue.suggested_fix;
    issues.push_back(std::move(item));
  }
  json by_type = json::object();
  for (const auto& [type, count] : report.by_type) by_type[type] = count;
  out = json::object();
  out["scanned_records"] = report.scanned_records;
  out["issues_found"] = report.issues.size();
  out["issues"] = std::move(issues);
  out["by_type"] = std::move(by_type);
  out["affected_users"] = report.affected_users;
}

Result<DataQualityReport> diagnose_data_quality(db::Connection& connection, std::string_view from,
                                                std::string_view to) {
  // For the single day 2025-03-10 the bounds are "2025-03-09 00:00:00" and "2025-03-12T23:59:59".
  // They are compared as text, like the stored timestamps.
  const std::string lower = shifted_date(from, -1) + " 00:00:00";
  // "T" sorts after the blank: the bound takes the last day in both spellings.
  const std::string upper = shifted_date(to, 2) + "T23:59:59";
  // This order is by text, which puts a blank before a "T" whatever the hour; `scan_employee`
  // therefore sorts again by moment.
  auto statement = connection.prepare(
      "SELECT id, user_id, timestamp, punch FROM attendance "
      "WHERE timestamp >= ?1 AND timestamp <= ?2 AND deleted_at IS NULL ORDER BY user_id, timestamp");
  if (!statement) return fail(kQueryAttendance + statement.error());
  if (auto bound = statement->bind_all(lower, upper); !bound) return fail(kQueryAttendance + bound.error());

  DataQualityReport report;
  // A map, so that employees are scanned, and their issues listed, in the text order of their
  // numbers.
  std::map<std::string, std::vector<ScannedPunch>> by_employee;
  for (;;) {
    auto step = statement->step();
    if (!step) return fail(kQueryAttendance + step.error());
    if (!*step) break;
    const std::int64_t punch = statement->int64(3);
    // Punches of other kinds are neither counted nor scanned. `scan_employee` relies on this:
    // there, whatever is not a check-in is taken as a check-out.
    if (punch != kCheckIn && punch != kCheckOut) continue;
    ++report.scanned_records;
    by_employee[statement->text(1)].emplace_back(statement->int64(0), statement->text(2), punch);
  }

  // Filled from the issues and not from the punches, so an employee without findings is not
  // listed; the set drops repeats and gives the sorted order.
  std::set<std::string> affected;
  for (auto& [user_id, punches] : by_employee) scan_employee(user_id, punches, report.issues);
  for (const auto& issue : report.issues) {
    ++report.by_type[issue.issue_type];
    affected.insert(issue.user_id);
  }
  report.affected_users.assign(affected.begin(), affected.end());
  return report;
}

void register_data_quality_commands(CommandTable& table) {
  table.add("diagnose_data_quality", [](CommandContext& call) -> CommandResult {
    // Both dates are asked for before the connection is opened, so a call without them fails
    // before the database is touched.
    auto from = call.required<std::string>("fromDate");
    if (!from) return fail(from.error());
    auto to = call.required<std::string>("toDate");
    if (!to) return fail(to.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto report = diagnose_data_quality(*connection, *from, *to);
    if (!report) return fail(report.error());
    return json(*report);
  });
}

}  // namespace mt::engine
