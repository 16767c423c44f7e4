/*
 * Builds the dashboard's figures from a handful of read queries, with one vector slot per date of
 * the window. The queries run through `for_each_row`, which puts the step's prefix before a
 * failure, and a date-to-slot map drops rows that fall on no date of the window. Order matters for
 * coverage: assignments and the users' terminal numbers are read before the check-ins, the
 * templates are merged in, and only then is the share worked out. The first failing step ends the
 * computation, so no partial figures are returned. The command checks its arguments before it
 * opens the database.
 */
#include "records/dashboard.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/text_encoding.hpp"
#include "engine/commands/days_current.hpp"
#include "engine/engine.hpp"

namespace mt::records {
namespace {

constexpr std::string_view kQueryEvaluations = "Query attendance day evaluations: ";
constexpr std::string_view kQueryAssignments = "Query assignments: ";
constexpr std::string_view kQueryTemplates = "Query templates: ";
constexpr std::string_view kQueryUsers = "Query users: ";
constexpr std::string_view kQueryAttendanceDays = "Query attendance days: ";
constexpr std::string_view kQueryPendingLeaves = "Query pending leaves: ";
constexpr std::string_view kQueryPendingTrend = "Query pending trend: ";
constexpr std::string_view kQueryDaysNotCurrent = "Query days not current: ";

// A plan row with no shift and no times is an "off" marker, not a shift.
constexpr std::string_view kNotBlank = "(shift_id IS NOT NULL OR start_time <> '' OR end_time <> '')";
// A punch's calendar date; some terminals write a "T" between date and time.
constexpr std::string_view kPunchDate = "date(replace(timestamp, 'T', ' '))";

// Runs `sql` with `args` and hands each row to `visit`; `prefix` + the cause
// on failure.
template <class Visit, class... Args>
Status for_each_row(db::Connection& connection, std::string_view prefix, const std::string& sql, Visit visit,
                    const Args&... args) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(std::string(prefix) + statement.error());
  // Decided at compile time: a query without arguments, such as the users' one, skips binding
  // altogether.
  if constexpr (sizeof...(Args) > 0) {
    if (auto bound = statement->bind_all(args...); !bound) return fail(std::string(prefix) + bound.error());
  }
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(std::string(prefix) + row.error());
    if (!*row) return {};
    // The visitor receives the statement standing on the current row. It returns nothing, so it
    // can neither stop the loop nor report a failure of its own.
    visit(*statement);
  }
}

// A non-negative decimal with an optional "+", as the hour or minute of a
// shift start; values beyond `limit` are only known to be too large.
std::optional<unsigned> clock_number(std::string_view text, unsigned limit) {
  // Only one sign is taken off: "+5" reads as 5, while "+" alone is empty afterwards and "++5"
  // stops at the second sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // With limit 59, "075" goes 0, 7, 75 and is refused at the last digit, while "0009" gives 9:
    // leading zeros are harmless, however many.
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > limit) return std::nullopt;  // stops long inputs before they overflow
  }
  return value;
}

}  // namespace

void to_json(json& out, const DashboardStats& stats) {
  out = json::object();
  out["late_today"] = stats.late_today;
  out["late_total"] = stats.late_total;
  out["late_labels"] = stats.late_labels;
  out["late_counts"] = stats.late_counts;
  out["coverage_today"] = stats.coverage_today;
  out["coverage_scheduled"] = stats.coverage_scheduled;
  out["coverage_present"] = stats.coverage_present;
  out["coverage_labels"] = stats.coverage_labels;
  out["coverage_values"] = stats.coverage_values;
  out["pending_count"] = stats.pending_count;
  out["pending_labels"] = stats.pending_labels;
  out["pending_counts"] = stats.pending_counts;
  out["dates_not_current"] = stats.dates_not_current;
}

Status check_shift_start(std::string_view text) {
  const auto colon = text.find(':');
  // Exactly one colon is required, so "9:30:00" and "930" both fail. Without any colon the second
  // search is skipped, as the first condition is already false.
  const bool two_parts = colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos;
  // What is tested is whether a number was read, not its value, so the zeros of "0:00" pass.
  if (two_parts && clock_number(trim_unicode_white_space(text.substr(0, colon)), 23) &&
      clock_number(trim_unicode_white_space(text.substr(colon + 1)), 59)) {
    return {};
  }
  return fail("Invalid shift start time: \"" + std::string(text) + "\" (expected HH:MM)");
}

int clamp_dashboard_days(std::int64_t days) {
  // The range is checked on the 64-bit value, so a huge request is cut to the maximum instead of
  // wrapping when it is narrowed to int.
  if (days < 2) return 1;
  if (days > kMaxDashboardDays) return kMaxDashboardDays;
  return static_cast<int>(days);
}

// `days` must be at least 1, because today's figures are read from the last slot of each vector;
// `clamp_dashboard_days` ensures this for the command.
Result<DashboardStats> compute_dashboard_stats(db::Connection& connection, const Date& today, int days) {
  // Today counts as one of the days: 7 days ending 2024-03-10 start at 2024-03-04.
  const Date first = today.plus_days(-(days - 1));
  const std::string from = format_iso_date(first);
  const std::string to = format_iso_date(today);
  std::vector<std::string> labels;
  std::vector<int> weekdays;
  std::unordered_map<std::string, std::size_t> index_of;
  for (int i = 0; i < days; ++i) {
    const Date date = first.plus_days(i);
    // Must come before the label is appended: the size at this point is the position the date is
    // about to take, which is also its slot in every vector sized from `labels`.
    index_of.emplace(format_iso_date(date), labels.size());
    labels.push_back(format_iso_date(date));
    weekdays.push_back(date.weekday());
  }
  // The look-up needs the exact "YYYY-MM-DD" text. A stored value with anything after the date can
  // pass a text BETWEEN, but it finds no slot and is not counted.
  const auto window_index = [&](const std::string& date) -> std::optional<std::size_t> {
    auto it = index_of.find(date);
    if (it == index_of.end()) return std::nullopt;
    return it->second;
  };

  std::vector<std::int64_t> late(labels.size(), 0);
  // Each matching row adds one, whatever its minutes: rows with 5 and 90 late minutes on the same
  // date make 2.
  auto evaluations = for_each_row(
      connection, kQueryEvaluations,
      "SELECT work_date, user_id, late_minutes FROM attendance_day_evaluations"
      " WHERE work_date BETWEEN ?1 AND ?2 AND late_minutes > 0",
      [&](const db::Statement& row) {
        if (auto at = window_index(row.text(0))) ++late[*at];
      },
      from, to);
  if (!evaluations) return fail(evaluations.error());

  using UidSet = std::unordered_set<std::int64_t>;
  // Sets, so an employee with two assignments on a date, or with an assignment and a template, is
  // planned once.
  std::vector<UidSet> scheduled(labels.size());
  // The parentheses inside `kNotBlank` matter here: without them its ORs would escape the date and
  // status conditions.
  auto assignments = for_each_row(
      connection, kQueryAssignments,
      "SELECT user_id, date FROM shift_assignments WHERE date BETWEEN ?1 AND ?2 AND status <> 'cancelled' AND " +
          std::string(kNotBlank),
      [&](const db::Statement& row) {
        if (auto at = window_index(row.text(1))) scheduled[*at].insert(row.int64(0));
      },
      from, to);
  if (!assignments) return fail(assignments.error());

  struct Template {
    std::int64_t uid;
    std::int64_t day_of_week;
    std::string effective_from;
    std::optional<std::string> effective_to;
  };
  // Templates carry a weekday and a validity range rather than a date, so all non-blank ones are
  // loaded and matched against the window further down.
  std::vector<Template> templates;
  auto template_rows = for_each_row(
      connection, kQueryTemplates,
      "SELECT user_id, day_of_week, effective_from, effective_to FROM shift_templates WHERE " +
          std::string(kNotBlank),
      [&](const db::Statement& row) {
        templates.push_back(Template{row.int64(0), row.int64(1), row.text(2), row.optional_text(3)});
      });
  if (!template_rows) return fail(template_rows.error());

  // Terminal number -> uid. The register refuses two live employees with one
  // number; should a pair slip through, the smaller uid keeps the number.
  std::unordered_map<std::string, std::int64_t> uid_of_number;
  // The order by uid and `emplace`, which leaves an existing key alone, together make the smaller
  // uid win.
  auto users = for_each_row(connection, kQueryUsers,
                            "SELECT uid, user_id FROM users WHERE deleted_at IS NULL ORDER BY uid",
                            [&](const db::Statement& row) { uid_of_number.emplace(row.text(1), row.int64(0)); });
  if (!users) return fail(users.error());

  DashboardStats stats;
  stats.late_labels = labels;
  stats.late_counts = late;
  for (std::int64_t count : late) stats.late_total += count;
  // The window ends today, so the last slot is today's.
  stats.late_today = late.back();

  std::vector<UidSet> present(labels.size());
  // Punches carry the terminal number, while the plan uses the uid, hence the translation through
  // `uid_of_number`. A number that no live employee holds is left out, and so is a timestamp
  // SQLite cannot read, because its date is NULL and fails the BETWEEN.
  auto check_ins = for_each_row(
      connection, kQueryAttendanceDays,
      "SELECT " + std::string(kPunchDate) + " AS day, user_id FROM attendance WHERE deleted_at IS NULL AND punch = 0 AND " +
          std::string(kPunchDate) + " BETWEEN ?1 AND ?2",
      [&](const db::Statement& row) {
        auto at = window_index(row.text(0));
        auto uid = uid_of_number.find(row.text(1));
        if (at && uid != uid_of_number.end()) present[*at].insert(uid->second);
      },
      from, to);
  if (!check_ins) return fail(check_ins.error());

  for (const auto& plan : templates) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // Dates in ISO form sort as text in calendar order, so plain string comparison is enough.
      // Both ends are included: a template valid from and to 2024-03-05 applies on that date if
      // the weekday matches.
      if (weekdays[i] != plan.day_of_week || plan.effective_from > labels[i]) continue;
      if (plan.effective_to && *plan.effective_to < labels[i]) continue;
      scheduled[i].insert(plan.uid);
    }
  }

  stats.coverage_labels = labels;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    std::int64_t attended = 0;
    // Only planned employees count as attended, so the share cannot exceed 100. With 4 planned and
    // 3 present, one of them unplanned, it is 2 / 4 = 50.
    for (std::int64_t uid : present[i]) attended += scheduled[i].count(uid) ? 1 : 0;
    const auto planned = static_cast<std::int64_t>(scheduled[i].size());
    stats.coverage_values.push_back(planned == 0 ? 0.0
                                                 : static_cast<double>(attended) / static_cast<double>(planned) * 100.0);
    // Overwritten on each pass, so after the loop these two hold the last date's numbers, which
    // are today's.
    stats.coverage_scheduled = planned;
    stats.coverage_present = attended;
  }
  stats.coverage_today = stats.coverage_values.back();

  // Counts what is pending now, whenever it was filed; the window plays no part.
  auto pending = for_each_row(connection, kQueryPendingLeaves,
                              "SELECT COUNT(*) FROM leave_requests WHERE status = 'pending'",
                              [&](const db::Statement& row) { stats.pending_count = row.int64(0); });
  if (!pending) return fail(pending.error());

  stats.pending_labels = labels;
  stats.pending_counts.assign(labels.size(), 0);
  // Counts requests by filing date whatever their status. The query has no upper bound, so a UTC
  // date already past the local today can come back; `window_index` drops it.
  auto trend = for_each_row(
      connection, kQueryPendingTrend,
      "SELECT date(created_at) AS day, COUNT(*) FROM leave_requests WHERE date(created_at) >= ?1"
      " GROUP BY date(created_at)",
      [&](const db::Statement& row) {
        if (row.is_null(0)) return;
        // Grouping yields one row per date, so the count is assigned rather than added.
        if (auto at = window_index(row.text(0))) stats.pending_counts[*at] = row.int64(1);
      },
      from);
  if (!trend) return fail(trend.error());

  auto not_current = engine::days_not_current(connection, from, to, std::nullopt);
  if (!not_current) return fail(std::string(kQueryDaysNotCurrent) + not_current.error());
  for (const engine::DayNotCurrent& day : *not_current) {
    if (!day.finalized) stats.dates_not_current.push_back(day.date);
  }
  // `std::unique` removes only neighbouring repeats, so the sort must come first. Repeats arise
  // when several entries share one date.
  std::sort(stats.dates_not_current.begin(), stats.dates_not_current.end());
  stats.dates_not_current.erase(std::unique(stats.dates_not_current.begin(), stats.dates_not_current.end()),
                                stats.dates_not_current.end());
  return stats;
}

void register_dashboard_commands(CommandTable& table) {
  table.add("get_dashboard_stats", [](CommandContext& call) -> CommandResult {
    auto shift_start = call.required<std::string>("shiftStart");
    if (!shift_start) return fail(shift_start.error());
    auto days = call.required<std::int64_t>("days");
    if (!days) return fail(days.error());
    // The start is only checked: the figures do not depend on it.
    if (auto checked = check_shift_start(*shift_start); !checked) return fail(checked.error());
    // An out-of-range request is adjusted, not refused: 0 becomes 1 and 400 becomes 90.
    const int window = clamp_dashboard_days(*days);
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    // Read once and passed on, so all figures share the same last day even if midnight passes
    // meanwhile.
    const Date today = engine::local_now().date;
    auto stats = compute_dashboard_stats(*connection, today, window);
    if (!stats) return fail(stats.error());
    return json(*stats);
  });
}

}  // namespace mt::records
