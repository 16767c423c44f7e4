#include "engine/reconciliation_inputs.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "core/dates.hpp"
#include "engine/ordered_stretches.hpp"
#include "engine/permutation.hpp"
#include "engine/typed_row.hpp"
#include "engine/work_schedule.hpp"

namespace mt::engine {
namespace {

// Review states; see the header.
constexpr std::string_view kSettledReview = "review_status IN ('APPROVED', 'MODIFIED', 'REJECTED')";
constexpr std::string_view kAutomaticApproval =
    "(review_status = 'APPROVED' AND reviewed_at IS NULL AND reviewed_by IS NULL)";
// Waiting for the owner's decision, as a run built it: no decision undone.
constexpr std::string_view kPendingAsBuilt = "(review_status = 'PENDING' AND reviewed_at IS NULL)";

constexpr const char* kQueryAssignments = "Query shift assignments: ";
constexpr const char* kQueryTemplates = "Query shift templates: ";
constexpr const char* kInvalidStart = "invalid start_date";
constexpr const char* kInvalidEnd = "invalid end_date";
constexpr const char* kQueryLeave = "Query approved leave days: ";
constexpr const char* kResetReviews = "Invalidate changed reviewed sessions: ";

std::string text_or_empty(const db::Statement& row, int column) { return row.optional_text(column).value_or(""); }

// Widens a date text by `days`; a text that does not read stays as it is.
std::string shifted_date(std::string_view text, int days) {
  auto date = parse_iso_date(text);
  return date ? format_iso_date(date->plus_days(days)) : std::string(text);
}

// Overnight when the end is not after the start. The times are compared as
// times of day, so "9:00" to "17:00" is a day shift; only when either does not
// read is the raw text compared.
bool ends_next_day(const std::string& start_time, const std::string& end_time) {
  const auto start = parse_shift_time(start_time);
  const auto end = parse_shift_time(end_time);
  if (start && end) return *end <= *start;
  return end_time <= start_time;
}

ShiftRule rule_for_row(const std::vector<ShiftRule>& active_rules, std::optional<std::int64_t> shift_id,
                       const std::string& name, const std::string& start_time, const std::string& end_time) {
  ShiftRule rule;
  auto active = std::find_if(active_rules.begin(), active_rules.end(),
                             [&](const ShiftRule& r) { return shift_id && r.id == *shift_id; });
  rule = active != active_rules.end() ? *active : fallback_shift_rule(name, start_time, end_time, shift_id);
  rule.name = name;
  rule.start_time = start_time;
  rule.end_time = end_time;
  rule.is_overnight = ends_next_day(start_time, end_time);
  return rule;
}

// Name and times of a schedule row: its own values when not empty, else its
// shift's (archived or not), else empty.
std::string schedule_columns_sql(std::string_view table) {
  std::string t(table);
  auto pick = [&](const char* column) {
    return "COALESCE(NULLIF(" + t + "." + column + ", ''), (SELECT d." + column + " FROM shift_defs d WHERE d.id = " +
           t + ".shift_id), '')";
  };
  return pick("name") + ", " + pick("start_time") + ", " + pick("end_time");
}

}  // namespace

ShiftRule fallback_shift_rule(std::string name, std::string start_time, std::string end_time,
                              std::optional<std::int64_t> shift_id) {
  ShiftRule rule;
  rule.name = std::move(name);
  rule.start_time = std::move(start_time);
  rule.end_time = std::move(end_time);
  rule.rounding_rule = "none";
  rule.id = shift_id.value_or(0);
  rule.tolerance_minutes = 60;
  rule.grace_period_in_mins = 10;
  rule.grace_period_out_mins = 10;
  rule.break_deduction_mins = 0;
  return rule;
}

std::string employee_key_sql(std::string_view uid_column) {
  const std::string c(uid_column);
  return "COALESCE((SELECT NULLIF(u.user_id, '') FROM users u WHERE u.uid = " + c + "), CAST(" + c + " AS TEXT))";
}

Result<std::vector<ShiftRule>> load_active_shift_defs(db::Connection& connection) {
  auto select = connection.prepare(
      "SELECT id, name, start_time, end_time, is_overnight, tolerance_minutes, grace_period_in_mins, "
      "grace_period_out_mins, rounding_rule, break_deduction_mins FROM shift_defs WHERE archived = 0");
  if (!select) return fail(select.error());
  std::vector<ShiftRule> rules;
  while (true) {
    auto row = select->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    ShiftRule rule;
    rule.id = select->int64(0);
    rule.name = text_or_empty(*select, 1);
    rule.start_time = text_or_empty(*select, 2);
    rule.end_time = text_or_empty(*select, 3);
    rule.is_overnight = select->int64(4) != 0;
    rule.tolerance_minutes = select->int64(5);
    rule.grace_period_in_mins = select->int64(6);
    rule.grace_period_out_mins = select->int64(7);
    rule.rounding_rule = text_or_empty(*select, 8);
    rule.break_deduction_mins = select->int64(9);
    rules.push_back(std::move(rule));
  }
  return rules;
}

Result<PunchList> load_punches_in_range(db::Connection& connection, std::string_view from, std::string_view to) {
  const std::string first = shifted_date(from, -1);
  const std::string last = shifted_date(to, 1);
  // Between two dates the index of the live punches by time holds every column
  // read, and only the stretch of the range is read from it. A text whose first
  // ten characters lie between the dates lies, byte by byte, from the first
  // date on and before the last date with its last digit one higher, so the
  // stretch holds every punch the date test keeps. Other bounds are compared
  // as they are over the table itself, read in its own order.
  const bool between_dates = parse_iso_date(first) && parse_iso_date(last);
  auto select = connection.prepare(
      between_dates ? "SELECT id, user_id, timestamp, punch, device_serial, NULL FROM attendance "
                      "WHERE timestamp >= ?1 AND timestamp < ?3 AND substr(timestamp, 1, 10) >= ?1 "
                      "AND substr(timestamp, 1, 10) <= ?2 AND deleted_at IS NULL"
                    : "SELECT id, user_id, timestamp, punch, device_serial, deleted_at FROM attendance NOT INDEXED "
                      "WHERE substr(timestamp, 1, 10) >= ?1 AND substr(timestamp, 1, 10) <= ?2 AND deleted_at IS NULL");
  if (!select) return fail(select.error());
  std::string after_last = last;
  ++after_last.back();
  if (auto bound = between_dates ? select->bind_all(first, last, after_last) : select->bind_all(first, last); !bound)
    return fail(bound.error());
  PunchList punches;
  while (true) {
    auto row = select->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    // Any value reads as its text; a null as an empty one.
    TypedRow r(*select);
    PunchRow& punch = punches.rows.emplace_back();
    punch.id = r.integer(0);
    punch.user_id = r.text(1, punches.texts);
    punch.timestamp = r.text(2, punches.texts);
    punch.punch = r.integer(3);
    punch.device_serial = r.text(4, punches.texts);
    punch.deleted_at = r.optional_text(5, punches.texts);
  }
  return punches;
}

Result<ExpectedShiftMap> load_expected_shifts(db::Connection& connection, std::string_view from,
                                              std::string_view to, const std::vector<ShiftRule>& active_rules) {
  ExpectedShiftMap expected;
  std::set<EmployeeDay> assigned;

  auto assignments = connection.prepare("SELECT " + employee_key_sql("a.user_id") + ", a.date, a.shift_id, a.status, " +
                                        schedule_columns_sql("a") +
                                        " FROM shift_assignments a WHERE a.date >= ?1 AND a.date <= ?2");
  if (!assignments) return fail(kQueryAssignments + assignments.error());
  if (auto bound = assignments->bind_all(from, to); !bound) return fail(kQueryAssignments + bound.error());
  while (true) {
    auto row = assignments->step();
    if (!row) return fail(kQueryAssignments + row.error());
    if (!*row) break;
    EmployeeDay day{text_or_empty(*assignments, 0), text_or_empty(*assignments, 1)};
    assigned.insert(day);
    const auto shift_id = assignments->optional_int64(2);
    const std::string start = text_or_empty(*assignments, 5);
    const std::string end = text_or_empty(*assignments, 6);
    if (text_or_empty(*assignments, 3) == "cancelled" || start.empty() || end.empty()) continue;
    expected[day] = ExpectedShift{shift_id, rule_for_row(active_rules, shift_id, text_or_empty(*assignments, 4), start, end)};
  }

  struct TemplateRow {
    std::int64_t id;
    std::string employee;
    std::int64_t day_of_week;
    std::optional<std::int64_t> shift_id;
    std::string name, start_time, end_time, effective_from;
    std::optional<std::string> effective_to;
  };
  std::vector<TemplateRow> templates;
  auto select = connection.prepare("SELECT t.id, " + employee_key_sql("t.user_id") + ", t.day_of_week, t.shift_id, " +
                                   schedule_columns_sql("t") +
                                   ", t.effective_from, t.effective_to FROM shift_templates t "
                                   "WHERE t.effective_from <= ?2 AND (t.effective_to IS NULL OR t.effective_to >= ?1)");
  if (!select) return fail(kQueryTemplates + select.error());
  if (auto bound = select->bind_all(from, to); !bound) return fail(kQueryTemplates + bound.error());
  while (true) {
    auto row = select->step();
    if (!row) return fail(kQueryTemplates + row.error());
    if (!*row) break;
    templates.push_back(TemplateRow{select->int64(0), text_or_empty(*select, 1), select->int64(2),
                                    select->optional_int64(3), text_or_empty(*select, 4), text_or_empty(*select, 5),
                                    text_or_empty(*select, 6), text_or_empty(*select, 7), select->optional_text(8)});
  }

  const auto first = parse_iso_date(from);
  if (!first) return fail(kInvalidStart);
  const auto last = parse_iso_date(to);
  if (!last) return fail(kInvalidEnd);

  // Each employee's templates in turn: for every date of the range, the
  // template that applies to it, then the employee's days in date order.
  const std::int64_t day_count = last->days_since_epoch() - first->days_since_epoch() + 1;
  if (day_count <= 0) return expected;
  std::vector<std::string> date_texts;
  date_texts.reserve(static_cast<std::size_t>(day_count));
  for (std::int64_t d = 0; d < day_count; ++d) date_texts.push_back(format_iso_date(first->plus_days(static_cast<int>(d))));
  std::map<std::string_view, std::vector<std::size_t>> templates_of;
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const TemplateRow& t = templates[i];
    if (t.start_time.empty() || t.end_time.empty()) continue;
    if (t.day_of_week < 0 || t.day_of_week > 6) continue;
    templates_of[t.employee].push_back(i);
  }
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> applied;  // per date of the range, the template
  for (const auto& [employee, own] : templates_of) {
    applied.assign(static_cast<std::size_t>(day_count), kNone);
    for (const std::size_t i : own) {
      const TemplateRow& t = templates[i];
      // Only dates of the template's weekday can match: start there and step by weeks.
      for (auto d = static_cast<std::size_t>((t.day_of_week - first->weekday() + 7) % 7);
           d < static_cast<std::size_t>(day_count); d += 7) {
        const std::string& text = date_texts[d];
        if (text < t.effective_from) continue;
        if (t.effective_to && text > *t.effective_to) continue;
        // The latest effective date wins, then the greatest id.
        if (applied[d] != kNone) {
          const TemplateRow& earlier = templates[applied[d]];
          if (std::tie(t.effective_from, t.id) <= std::tie(earlier.effective_from, earlier.id)) continue;
        }
        applied[d] = i;
      }
    }
    // The template's shift is the same on every date it covers.
    std::map<std::size_t, ExpectedShift> shifts;
    auto hint = expected.lower_bound(EmployeeDay{std::string(employee), std::string()});
    for (std::size_t d = 0; d < applied.size(); ++d) {
      if (applied[d] == kNone) continue;
      EmployeeDay day{std::string(employee), date_texts[d]};
      if (!assigned.empty() && assigned.count(day)) continue;
      auto shift = shifts.find(applied[d]);
      if (shift == shifts.end()) {
        const TemplateRow& t = templates[applied[d]];
        shift = shifts.emplace(applied[d], ExpectedShift{t.shift_id, rule_for_row(active_rules, t.shift_id, t.name,
                                                                                   t.start_time, t.end_time)})
                    .first;
      }
      // Days come in order, so each goes just before the entry after the last.
      hint = std::next(expected.insert_or_assign(hint, std::move(day), shift->second));
    }
  }
  return expected;
}

Result<ExcusedDays> load_excused_days(db::Connection& connection, std::string_view from, std::string_view to) {
  auto select = connection.prepare("SELECT " + employee_key_sql("l.user_id") +
                                   ", l.start_date, l.end_date FROM leave_requests l "
                                   "WHERE l.status = 'approved' AND COALESCE(l.attendance_treatment, 'excused') = 'excused' "
                                   "AND l.start_date <= ?2 AND l.end_date >= ?1");
  if (!select) return fail(kQueryLeave + select.error());
  if (auto bound = select->bind_all(from, to); !bound) return fail(kQueryLeave + bound.error());
  ExcusedDays days;
  while (true) {
    auto row = select->step();
    if (!row) return fail(kQueryLeave + row.error());
    if (!*row) break;
    const auto start = parse_iso_date(text_or_empty(*select, 1));
    const auto end = parse_iso_date(text_or_empty(*select, 2));
    if (!start || !end) continue;
    const std::string employee = text_or_empty(*select, 0);
    for (Date d = *start; d <= *end; d = d.plus_days(1)) {
      std::string text = format_iso_date(d);
      if (text > to) break;
      if (text >= from) days.insert({employee, std::move(text)});
    }
  }
  return days;
}

std::optional<std::int64_t> drop_near_duplicate_punches(std::vector<PunchRow>& punches,
                                                        std::optional<std::int64_t> read_from,
                                                        const ClaimedPunches& decided) {
  // Sorting positions rather than whole rows, without moving every row's
  // texts around at each step of the sort. Punches go by their moment, so a
  // "T" (USB files) and a blank spelling of one day interleave as they
  // happened; punches of one second go by their text, then by employee, code,
  // terminal and id. Each time is read in the list's own order, and a deleted
  // or unreadable punch, which never counts as a kept one, is set aside first.
  struct Position {
    std::int64_t seconds;
    std::size_t index;
  };
  std::vector<Position> order;
  order.reserve(punches.size());
  std::vector<std::size_t> dropped;
  for (std::size_t i = 0; i < punches.size(); ++i) {
    const PunchRow& punch = punches[i];
    const auto time = punch.deleted_at ? std::nullopt : parse_timestamp_text(punch.timestamp);
    if (!time) {
      dropped.push_back(i);
      continue;
    }
    order.push_back(Position{time->seconds_since_epoch(), i});
  }
  // The table's order is mostly the order punches were written in, each
  // terminal's or employee's in time, so the list comes in ordered stretches.
  sort_by_ordered_stretches(order, [&](const Position& a, const Position& b) {
    if (a.seconds != b.seconds) return a.seconds < b.seconds;
    const PunchRow& x = punches[a.index];
    const PunchRow& y = punches[b.index];
    if (const int c = x.timestamp.compare(y.timestamp); c != 0) return c < 0;
    if (const int c = x.user_id.compare(y.user_id); c != 0) return c < 0;
    return std::tie(x.punch, x.device_serial, x.id) < std::tie(y.punch, y.device_serial, y.id);
  });
  // Each punch is compared with its own employee's last kept punch: a double
  // scan stays a double scan when a colleague punched in between. The kept
  // punches' positions in order, then the dropped ones: the list is put in
  // that order and the dropped tail cut off.
  struct Employee {
    std::int64_t last_kept, last_seen;
    std::size_t last_kept_at;  // its place in `kept`
    // Its punches so far follow one another within the near-duplicate span
    // from one so near the start of the list that an unread earlier punch
    // could have been within that span of it.
    bool open_to_earlier;
  };
  constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);
  std::unordered_map<std::string_view, Employee> employees;
  std::optional<std::int64_t> latest_open;
  std::vector<std::size_t> kept;
  kept.reserve(punches.size());
  for (const Position& position : order) {
    PunchRow& punch = punches[position.index];
    const bool near_read_start = read_from && position.seconds - *read_from < kNearDuplicateSeconds;
    const auto [at, first] =
        employees.try_emplace(punch.user_id, Employee{position.seconds, position.seconds, kept.size(), near_read_start});
    Employee& e = at->second;
    if (!first) {
      e.open_to_earlier = e.open_to_earlier && position.seconds - e.last_seen < kNearDuplicateSeconds;
      e.last_seen = position.seconds;
    }
    if (e.open_to_earlier) latest_open = position.seconds;
    if (!first && position.seconds - e.last_kept < kNearDuplicateSeconds) {
      // Of two presses of one moment the one a decision was made on stays,
      // so the decided session keeps its punch and no lone press is left
      // beside it.
      const std::size_t earlier = kept[e.last_kept_at];
      if (decided.empty() || earlier == kNotKept || !decided.count(punch.id) || decided.count(punches[earlier].id)) {
        dropped.push_back(position.index);
        continue;
      }
      dropped.push_back(earlier);
      kept[e.last_kept_at] = kNotKept;
    }
    e.last_kept = position.seconds;
    e.last_kept_at = kept.size();
    punch.seconds = position.seconds;
    kept.push_back(position.index);
  }
  if (std::find(kept.begin(), kept.end(), kNotKept) != kept.end())
    kept.erase(std::remove(kept.begin(), kept.end(), kNotKept), kept.end());
  const std::size_t kept_count = kept.size();
  kept.insert(kept.end(), dropped.begin(), dropped.end());
  apply_order(punches, kept);
  punches.resize(kept_count);
  return latest_open;
}

void drop_near_duplicate_punches(std::vector<PunchRow>& punches) {
  drop_near_duplicate_punches(punches, std::nullopt, ClaimedPunches{});
}

bool punch_unchanged(const std::vector<PunchRow>& kept, const std::optional<std::int64_t>& id,
                     const std::optional<std::string_view>& time) {
  if (!id || !time) return !id && !time;
  // The kept punches go by their moments, "T" and blank spellings mixed; a
  // text that names no moment is no kept punch's.
  const auto moment = parse_timestamp_text(*time);
  if (!moment) return false;
  const std::int64_t seconds = moment->seconds_since_epoch();
  auto at = std::lower_bound(kept.begin(), kept.end(), seconds,
                             [](const PunchRow& p, std::int64_t s) { return p.seconds < s; });
  for (; at != kept.end() && at->seconds == seconds; ++at) {
    if (at->id == *id && at->timestamp == *time) return true;
  }
  return false;
}

std::string punches_changed_sql(std::string_view table) {
  const std::string column = table.empty() ? "" : std::string(table) + ".";
  const std::string modified = column + "review_status = 'MODIFIED'";
  // Named in full: inside the punches' subquery a bare name is the punch's.
  const std::string owner = (table.empty() ? std::string("attendance_sessions") : std::string(table)) + ".user_id";
  // A reference is stale when it is missing on one side only, or when no live
  // punch with that id still carries that exact time for the session's own
  // employee (the sync may file a punch under another). The owner's modification
  // keeps times of its own: its reference holds while the punch is live and
  // no correction of it was logged after the modification.
  auto changed = [&](const char* id_column, const char* time_column) {
    const std::string id = column + id_column, time = column + time_column;
    return "(" + id + " IS NULL AND " + time + " IS NOT NULL) OR (" + id + " IS NOT NULL AND (" + time +
           " IS NULL OR NOT EXISTS (SELECT 1 FROM attendance a WHERE a.id = " + id +
           " AND a.deleted_at IS NULL AND a.user_id = " + owner + " AND (a.timestamp = " + time + " OR " + modified + ")) OR (" + modified +
           " AND EXISTS (SELECT 1 FROM attendance_edit_log l, json_each(CASE WHEN json_valid(l.attendance_ids) "
           "THEN l.attendance_ids ELSE '[]' END) j WHERE l.user_id = " + owner + " AND l.edited_at > " +
           column + "reviewed_at AND j.value = " + id + "))))";
  };
  return "(" + changed("punch_in_id", "check_in") + " OR " + changed("punch_out_id", "check_out") + ")";
}

std::string owner_decision_sql(std::string_view table) {
  const std::string column = table.empty() ? "" : std::string(table) + ".";
  return "(" + column + "review_status IN ('APPROVED', 'MODIFIED', 'REJECTED') AND NOT (" + column +
         "review_status = 'APPROVED' AND " + column + "reviewed_at IS NULL AND " + column + "reviewed_by IS NULL))";
}

Status reset_changed_reviews(db::Connection& connection, std::string_view from, std::string_view to,
                             const std::optional<std::string>& user) {
  const std::string condition =
      "work_date >= ?1 AND work_date <= ?2 AND (?3 IS NULL OR user_id = ?3) "
      "AND " + std::string(kSettledReview) + " AND " + punches_changed_sql();
  // Looked for first: an update, even of no row, would take the write lock.
  auto any = connection.prepare("SELECT EXISTS (SELECT 1 FROM attendance_sessions WHERE " + condition + ")");
  if (!any) return fail(kResetReviews + any.error());
  if (auto bound = any->bind_all(from, to, user); !bound) return fail(kResetReviews + bound.error());
  auto found = any->step();
  if (!found) return fail(kResetReviews + found.error());
  const bool stale = *found && any->int64(0) != 0;
  if (auto reset = any->reset(); !reset) return fail(kResetReviews + reset.error());
  if (!stale) return {};
  auto done = connection.run(
      "UPDATE attendance_sessions SET review_status = 'NONE', needs_admin_review = 0, reviewed_by = NULL, "
      "reviewed_at = NULL, admin_notes = NULL WHERE " + condition,
      from, to, user);
  if (!done) return fail(kResetReviews + done.error());
  return {};
}

std::string returned_to_review_sql(std::string_view table) {
  const std::string column = table.empty() ? "" : std::string(table) + ".";
  return "(" + column + "review_status = 'PENDING' AND " + column + "reviewed_at IS NOT NULL)";
}

std::string rebuildable_review_sql() {
  return "(review_status = 'NONE' OR " + std::string(kPendingAsBuilt) + " OR " + std::string(kAutomaticApproval) +
         ")";
}

std::string rebuildable_floating_review_sql() {
  return "(" + std::string(kPendingAsBuilt) + " OR " + std::string(kAutomaticApproval) + ")";
}

std::string settled_twin_sql(bool unscheduled) {
  // The scheduled pass looks before it clears the rows it rebuilds, so an
  // automatic approval there is no decision to keep. The unscheduled pass
  // clears first, and its own approvals of this pass do count.
  return "SELECT 1 FROM attendance_sessions WHERE user_id = ?1 AND work_date = ?2 AND is_unscheduled = " +
         std::string(unscheduled ? "1" : "0") +
         " AND punch_in_id IS ?3 AND punch_out_id IS ?4 AND check_in IS ?5 AND check_out IS ?6 AND " +
         std::string(kSettledReview) + (unscheduled ? "" : " AND NOT " + std::string(kAutomaticApproval)) +
         " LIMIT 1";
}

std::optional<std::int64_t> session_span_minutes(const std::optional<std::string_view>& check_in,
                                                 const std::optional<std::string_view>& check_out) {
  if (!check_in || !check_out) return std::nullopt;
  const auto in = parse_timestamp_text(*check_in);
  const auto out = parse_timestamp_text(*check_out);
  if (!in || !out) return std::nullopt;
  const std::int64_t minutes = (out->seconds_since_epoch() - in->seconds_since_epoch()) / 60;
  if (minutes < 0) return std::nullopt;
  return minutes;
}

}  // namespace mt::engine
