/*
 * Converts shift rows and JSON arguments into typed records, turns records back into JSON, and
 * checks date and clock texts. The row and input readers share one pattern: every field is read
 * into a local record, and failure is looked at once at the end, so a half-filled record never
 * leaves a reader. An assignment status is an enum in memory but a word in the table and in JSON,
 * and one word table serves all those conversions.
 */
#include "schedule/shift_records.hpp"

#include <sqlite3.h>

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/row_reader.hpp"
#include "dispatch/record_reader.hpp"

namespace mt::schedule {
namespace {

// A word's position is the numeric value of its AssignmentStatus, because the conversions cast
// between index and enum. Adding or reordering words must be matched in the enum, or stored
// statuses would change meaning.
constexpr std::array<std::string_view, 4> kStatusWords = {"scheduled", "confirmed", "cancelled", "pending"};

// ---- row reading -----------------------------------------------------------

// The tolerant reads of the rule columns: a missing, NULL or mistyped value
// gives the fallback.
std::int64_t tolerant_integer(const db::Statement& row, std::string_view name, std::int64_t fallback) {
  auto value = db::integer_column(row, name);
  return value ? *value : fallback;
}

std::string tolerant_text(const db::Statement& row, std::string_view name, std::string fallback) {
  auto value = db::text_column(row, name);
  return value ? *value : fallback;
}

// The storage type is tested first, so text, a blob or NULL gives the fallback and not a converted
// number. Integers are accepted because a whole number of hours may be stored as one: 8 reads as
// 8.0.
double tolerant_real(const db::Statement& row, std::string_view name, double fallback) {
  const auto index = db::column_index(row, name);
  if (!index) return fallback;
  const int type = sqlite3_column_type(row.handle(), *index);
  return type == SQLITE_FLOAT || type == SQLITE_INTEGER ? row.real(*index) : fallback;
}

// Both branches are wrapped in json so the conditional has a single type. A missing id becomes an
// explicit null; the key stays in the object.
json optional_json(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

std::string_view assignment_status_text(AssignmentStatus status) {
  // The index is not range-checked, so the enum value must be one of the four that have a word.
  return kStatusWords[static_cast<std::size_t>(status)];
}

// "confirmed" matches at index 1 and becomes the enum value 1. "Confirmed" matches nothing and
// falls through to Scheduled, so an unknown word in a stored row does not fail the read.
AssignmentStatus parse_assignment_status(std::string_view text) {
  for (std::size_t i = 0; i < kStatusWords.size(); ++i) {
    if (text == kStatusWords[i]) return static_cast<AssignmentStatus>(i);
  }
  return AssignmentStatus::Scheduled;
}

Result<ShiftDef> read_shift_def_row(const db::Statement& row) {
  ShiftDef shift;
  db::RowReader strict(row);
  // Read as an integer first, since the table holds a number; any non-zero value counts as
  // archived.
  std::int64_t archived = 0;
  strict.integer("id", shift.id);
  strict.text("name", shift.name);
  strict.text("start_time", shift.start_time);
  strict.text("end_time", shift.end_time);
  strict.text("color", shift.color);
  strict.integer("target", shift.target);
  strict.integer("sort_order", shift.sort_order);
  strict.integer("archived", archived);
  strict.text("created_at", shift.created_at);
  strict.text("updated_at", shift.updated_at);
  // Checked before the rule columns, whose reads cannot fail, so an error here always concerns one
  // of the strict columns above.
  if (strict.failure()) return fail(*strict.failure());
  shift.archived = archived != 0;
  shift.is_overnight = tolerant_integer(row, "is_overnight", 0) != 0;
  // These fallbacks repeat the defaults in ShiftDef and ShiftDefInput; change one and the others
  // need the same change.
  shift.grace_period_in_mins = tolerant_integer(row, "grace_period_in_mins", 10);
  shift.grace_period_out_mins = tolerant_integer(row, "grace_period_out_mins", 10);
  shift.rounding_rule = tolerant_text(row, "rounding_rule", "none");
  shift.break_deduction_mins = tolerant_integer(row, "break_deduction_mins", 0);
  shift.min_shift_hours = tolerant_real(row, "min_shift_hours", 0.0);
  return shift;
}

// Columns are looked up by name, so the "AS name", "AS color" and time aliases in kTemplateRead
// are required: without them the CASE expressions would not carry the names asked for here.
Result<ShiftTemplate> read_shift_template_row(const db::Statement& row) {
  ShiftTemplate record;
  db::RowReader strict(row);
  strict.integer("id", record.id);
  strict.integer("user_id", record.user_id);
  strict.int32("day_of_week", record.day_of_week);
  // NULL is a valid value here and leaves the optional empty: the template then has no catalogue
  // shift and shows only its own texts.
  strict.nullable("shift_id", record.shift_id);
  strict.text("name", record.name);
  strict.text("color", record.color);
  strict.text("start_time", record.start_time);
  strict.text("end_time", record.end_time);
  strict.text("effective_from", record.effective_from);
  strict.nullable("effective_to", record.effective_to);
  strict.text("created_at", record.created_at);
  strict.text("updated_at", record.updated_at);
  if (strict.failure()) return fail(*strict.failure());
  return record;
}

Result<ShiftAssignment> read_shift_assignment_row(const db::Statement& row) {
  ShiftAssignment record;
  db::RowReader strict(row);
  std::string status;
  strict.integer("id", record.id);
  strict.integer("user_id", record.user_id);
  strict.text("date", record.date);
  strict.nullable("shift_id", record.shift_id);
  strict.text("name", record.name);
  strict.text("color", record.color);
  strict.text("start_time", record.start_time);
  strict.text("end_time", record.end_time);
  // Two levels of strictness: a status that cannot be read as text fails the row, while readable
  // text outside the known words becomes Scheduled below.
  strict.text("status", status);
  strict.text("note", record.note);
  strict.text("created_by", record.created_by);
  strict.text("created_at", record.created_at);
  strict.text("updated_at", record.updated_at);
  if (strict.failure()) return fail(*strict.failure());
  record.status = parse_assignment_status(status);
  return record;
}

Result<ShiftDefInput> read_shift_def_input(const json& value) {
  ShiftDefInput input;
  auto fields = RecordReader::plain(value, "struct ShiftDefInput");
  fields.text("name", input.name);
  fields.text("start_time", input.start_time);
  fields.text("end_time", input.end_time);
  fields.text("color", input.color);
  fields.integer("target", input.target);
  fields.integer("sort_order", input.sort_order);
  // The "_or" reads leave the member as the struct initialised it when the field is absent, so a
  // missing grace_period_in_mins stays 10.
  fields.boolean_or("is_overnight", input.is_overnight);
  fields.integer_or("grace_period_in_mins", input.grace_period_in_mins);
  fields.integer_or("grace_period_out_mins", input.grace_period_out_mins);
  fields.text_or("rounding_rule", input.rounding_rule);
  fields.integer_or("break_deduction_mins", input.break_deduction_mins);
  fields.number_or("min_shift_hours", input.min_shift_hours);
  // Gives either the filled input or the cause of the failure noted during the reads above.
  return fields.result(std::move(input));
}

Result<ShiftTemplateInput> read_shift_template_input(const json& value) {
  ShiftTemplateInput input;
  auto fields = RecordReader::plain(value, "struct ShiftTemplateInput");
  fields.integer("user_id", input.user_id);
  fields.integer("day_of_week", input.day_of_week);
  fields.optional_integer("shift_id", input.shift_id);
  fields.text("name", input.name);
  fields.text("color", input.color);
  fields.text("start_time", input.start_time);
  fields.text("end_time", input.end_time);
  fields.text("effective_from", input.effective_from);
  // Absent means open-ended; the date format of a present value is left to
  // check_shift_template_input.
  fields.optional_text("effective_to", input.effective_to);
  return fields.result(std::move(input));
}

Result<ShiftAssignmentInput> read_shift_assignment_input(const json& value) {
  ShiftAssignmentInput input;
  auto fields = RecordReader::plain(value, "struct ShiftAssignmentInput");
  std::size_t status = 0;
  fields.integer("user_id", input.user_id);
  fields.text("date", input.date);
  fields.optional_integer("shift_id", input.shift_id);
  fields.text("name", input.name);
  fields.text("color", input.color);
  fields.text("start_time", input.start_time);
  fields.text("end_time", input.end_time);
  // Finds the word's index in the same table the row reader uses, but refuses an unknown word
  // where the row reader would fall back to Scheduled.
  fields.word("status", "an assignment status", kStatusWords, status);
  fields.text("note", input.note);
  // After a failed lookup this value does not matter, because result then returns the failure and
  // not the input.
  input.status = static_cast<AssignmentStatus>(status);
  return fields.result(std::move(input));
}

// nlohmann/json finds these overloads by argument type, which is what makes json(record) and
// push_back(record) work. The keys match the column names, so renaming one changes what callers
// receive.
void to_json(json& out, const ShiftDef& shift) {
  out = json::object();
  out["id"] = shift.id;
  out["name"] = shift.name;
  out["start_time"] = shift.start_time;
  out["end_time"] = shift.end_time;
  out["color"] = shift.color;
  out["target"] = shift.target;
  out["sort_order"] = shift.sort_order;
  out["archived"] = shift.archived;
  out["is_overnight"] = shift.is_overnight;
  out["grace_period_in_mins"] = shift.grace_period_in_mins;
  out["grace_period_out_mins"] = shift.grace_period_out_mins;
  out["rounding_rule"] = shift.rounding_rule;
  out["break_deduction_mins"] = shift.break_deduction_mins;
  out["min_shift_hours"] = shift.min_shift_hours;
  out["created_at"] = shift.created_at;
  out["updated_at"] = shift.updated_at;
}

void to_json(json& out, const ShiftTemplate& record) {
  out = json::object();
  out["id"] = record.id;
  out["user_id"] = record.user_id;
  out["day_of_week"] = record.day_of_week;
  out["shift_id"] = optional_json(record.shift_id);
  out["name"] = record.name;
  out["color"] = record.color;
  out["start_time"] = record.start_time;
  out["end_time"] = record.end_time;
  out["effective_from"] = record.effective_from;
  // An open-ended template answers null here, so the key is present either way.
  out["effective_to"] = record.effective_to ? json(*record.effective_to) : json(nullptr);
  out["created_at"] = record.created_at;
  out["updated_at"] = record.updated_at;
}

void to_json(json& out, const ShiftAssignment& record) {
  out = json::object();
  out["id"] = record.id;
  out["user_id"] = record.user_id;
  out["date"] = record.date;
  out["shift_id"] = optional_json(record.shift_id);
  out["name"] = record.name;
  out["color"] = record.color;
  out["start_time"] = record.start_time;
  out["end_time"] = record.end_time;
  // Sends the word, not the enum's number, so an answer uses the same status form the save command
  // takes.
  out["status"] = assignment_status_text(record.status);
  out["note"] = record.note;
  out["created_by"] = record.created_by;
  out["created_at"] = record.created_at;
  out["updated_at"] = record.updated_at;
}

// The parsed date is used only as a test and dropped; the text itself is what gets stored.
// "2024-02-30" fails because there is no such day.
Status check_plan_date(std::string_view text) {
  if (!parse_iso_date(text)) return fail(std::string(kInvalidDateFormat));
  return {};
}

bool is_clock_time(std::string_view text) {
  auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // The length test has to come first: the digit lambda indexes without a bounds check, and
  // short-circuiting keeps it from running on shorter text. "7:30" has four characters and is
  // refused here; "07:30" goes on.
  if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
  // "23:59" gives 2 * 10 + 3 = 23 and 5 * 10 + 9 = 59 and passes; "24:00" gives 24 and fails the
  // range test.
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  return hours <= 23 && minutes <= 59;
}

Status check_plan_time(std::string_view text, bool empty_allowed) {
  // With empty_allowed false, empty text falls to is_clock_time, which refuses it by its length.
  if ((empty_allowed && text.empty()) || is_clock_time(text)) return {};
  return fail(std::string(kInvalidTimeFormat));
}

}  // namespace mt::schedule
