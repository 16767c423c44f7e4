// The records of the shift plan: catalogue shifts, weekly templates and
// dated assignments as the commands return them, the inputs the commands
// take, how a table row becomes a record, and the checks a date or time text
// passes before it is stored.
//
// Template and assignment reads always go through the resolved reads below,
// which fill an empty name, colour or time from the catalogue shift.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/app_error.hpp"  // json (forward declared)
#include "schedule/schedule.hpp"

namespace mt::schedule {

inline constexpr std::string_view kInvalidDateFormat = "Invalid date format — expected YYYY-MM-DD";
inline constexpr std::string_view kInvalidTimeFormat = "Invalid time format — expected HH:MM";
// Failure prefixes shared by the calendar and the plan commands.
inline constexpr std::string_view kQueryAssignments = "Query assignments: ";
inline constexpr std::string_view kQueryTemplates = "Query templates: ";

// A step's failure text: the step's prefix, then the database's own message.
inline std::string with_prefix(std::string_view prefix, const std::string& cause) {
  return std::string(prefix) + cause;
}

// The resolved reads; callers append their filter and order.
inline constexpr std::string_view kTemplateRead =
    "SELECT t.id, t.user_id, t.day_of_week, t.shift_id, "
    "CASE WHEN t.name != '' THEN t.name ELSE COALESCE(d.name, '') END AS name, "
    "CASE WHEN t.color != '' THEN t.color ELSE COALESCE(d.color, '') END AS color, "
    "CASE WHEN t.start_time != '' THEN t.start_time ELSE COALESCE(d.start_time, '') END AS start_time, "
    "CASE WHEN t.end_time != '' THEN t.end_time ELSE COALESCE(d.end_time, '') END AS end_time, "
    "t.effective_from, t.effective_to, t.created_at, t.updated_at "
    "FROM shift_templates t LEFT JOIN shift_defs d ON d.id = t.shift_id";
inline constexpr std::string_view kAssignmentRead =
    "SELECT a.id, a.user_id, a.date, a.shift_id, "
    "CASE WHEN a.name != '' THEN a.name ELSE COALESCE(d.name, '') END AS name, "
    "CASE WHEN a.color != '' THEN a.color ELSE COALESCE(d.color, '') END AS color, "
    "CASE WHEN a.start_time != '' THEN a.start_time ELSE COALESCE(d.start_time, '') END AS start_time, "
    "CASE WHEN a.end_time != '' THEN a.end_time ELSE COALESCE(d.end_time, '') END AS end_time, "
    "a.status, a.note, a.created_by, a.created_at, a.updated_at "
    "FROM shift_assignments a LEFT JOIN shift_defs d ON d.id = a.shift_id";
inline constexpr std::string_view kShiftDefRead =
    "SELECT id, name, start_time, end_time, color, target, sort_order, archived, is_overnight, "
    "grace_period_in_mins, grace_period_out_mins, rounding_rule, break_deduction_mins, min_shift_hours, "
    "created_at, updated_at FROM shift_defs";

struct ShiftDef {
  std::int64_t id = 0;
  std::string name;
  std::string start_time;
  std::string end_time;
  std::string color;
  std::int64_t target = 0;
  std::int64_t sort_order = 0;
  bool archived = false;
  bool is_overnight = false;
  std::int64_t grace_period_in_mins = 10;
  std::int64_t grace_period_out_mins = 10;
  std::string rounding_rule = "none";
  std::int64_t break_deduction_mins = 0;
  double min_shift_hours = 0.0;
  std::string created_at;
  std::string updated_at;
};

struct ShiftTemplate {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::int32_t day_of_week = 0;  // 0 = Monday .. 6 = Sunday
  std::optional<std::int64_t> shift_id;
  std::string name;
  std::string color;
  std::string start_time;
  std::string end_time;
  std::string effective_from;
  std::optional<std::string> effective_to;  // none: open-ended
  std::string created_at;
  std::string updated_at;
};

struct ShiftAssignment {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::string date;
  std::optional<std::int64_t> shift_id;
  std::string name;
  std::string color;
  std::string start_time;
  std::string end_time;
  AssignmentStatus status = AssignmentStatus::Scheduled;
  std::string note;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
};

// Absent optional fields take the values below, which are what a new shift
// gets, not the table's column defaults.
struct ShiftDefInput {
  std::string name;
  std::string start_time;
  std::string end_time;
  std::string color;
  std::int64_t target = 0;
  std::int64_t sort_order = 0;
  bool is_overnight = false;
  std::int64_t grace_period_in_mins = 10;
  std::int64_t grace_period_out_mins = 10;
  std::string rounding_rule = "none";
  std::int64_t break_deduction_mins = 0;
  double min_shift_hours = 0.0;
};

struct ShiftTemplateInput {
  std::int64_t user_id = 0;
  std::int32_t day_of_week = 0;
  std::optional<std::int64_t> shift_id;
  std::string name;
  std::string color;
  std::string start_time;
  std::string end_time;
  std::string effective_from;
  std::optional<std::string> effective_to;
};

struct ShiftAssignmentInput {
  std::int64_t user_id = 0;
  std::string date;
  std::optional<std::int64_t> shift_id;
  std::string name;
  std::string color;
  std::string start_time;
  std::string end_time;
  AssignmentStatus status = AssignmentStatus::Scheduled;
  std::string note;
};

// Exact comparison with the four words; anything else reads as Scheduled.
AssignmentStatus parse_assignment_status(std::string_view text);

// Row readers over a row of a statement that selected the record's columns;
// columns are found by name. Identity, names, times and stamps are read
// strictly; a catalogue shift's rule columns fall back to the values of a
// new shift when they cannot be read.
Result<ShiftDef> read_shift_def_row(const db::Statement& row);
Result<ShiftTemplate> read_shift_template_row(const db::Statement& row);
Result<ShiftAssignment> read_shift_assignment_row(const db::Statement& row);

// Steps `statement` to the end, mapping every row through `reader`.
template <class Record>
Result<std::vector<Record>> read_all(db::Statement& statement, Result<Record> (*reader)(const db::Statement&)) {
  std::vector<Record> records;
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(row.error());
    if (!*row) return records;
    auto record = reader(statement);
    if (!record) return fail(record.error());
    records.push_back(std::move(*record));
  }
}

// Argument records: the cause when the JSON value breaks the record's rules
// (missing required field, wrong JSON type, unknown status word); fields the
// record does not declare are skipped.
Result<ShiftDefInput> read_shift_def_input(const json& value);
Result<ShiftTemplateInput> read_shift_template_input(const json& value);
Result<ShiftAssignmentInput> read_shift_assignment_input(const json& value);

void to_json(json& out, const ShiftDef& shift);
void to_json(json& out, const ShiftTemplate& shift_template);
void to_json(json& out, const ShiftAssignment& assignment);

// A plan date must read as a real "YYYY-MM-DD" day: a stored date in any
// other form never matches a calendar date and would silently vanish.
Status check_plan_date(std::string_view text);
// "HH:MM" with hours 00..23 and minutes 00..59; stricter than the engine's
// reading so that nothing stored can later fail a recalculation.
bool is_clock_time(std::string_view text);
// A clock time, or the empty text where the catalogue's value applies.
Status check_plan_time(std::string_view text, bool empty_allowed);

}  // namespace mt::schedule
