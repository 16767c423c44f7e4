/*
 * Records an absence as an approved row of leave_requests. The command reads and checks the input
 * before it opens a connection; record_absence then wraps check_and_insert in a transaction and
 * reads the new row back after the commit. The employee found first supplies what the later steps
 * need: the name for the new row and the terminal number for the punch query.
 */
#include "records/absences.hpp"

#include <nlohmann/json.hpp>

#include "core/db_queries.hpp"
#include "dispatch/record_reader.hpp"

namespace mt::records {
namespace {

constexpr std::string_view kQueryUser = "Query user: ";
constexpr std::string_view kCheckOverlaps = "Check overlapping absences: ";
constexpr std::string_view kCheckAttendance = "Check attendance: ";
constexpr std::string_view kRecordAbsence = "Record absence: ";
constexpr std::string_view kFetchAbsence = "Fetch absence: ";

std::string with_prefix(std::string_view prefix, const std::string& cause) { return std::string(prefix) + cause; }

// Two different numbers identify an employee: leave_requests.user_id holds the uid,
// attendance.user_id the terminal number. For uid 7 with terminal number "1042", leave is looked
// up under 7 and punches under "1042"; mixing them up would test another employee's rows or none.
struct Employee {
  std::string name;
  std::string terminal_number;  // users.user_id, the punch side's employee number
};

// The live employee with this uid, or none.
Result<std::optional<Employee>> find_live_employee(db::Connection& connection, std::int64_t uid) {
  auto statement = connection.prepare("SELECT name, user_id FROM users WHERE uid = ?1 AND deleted_at IS NULL");
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind(1, uid); !bound) return fail(bound.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  // No matching row is a success holding an empty optional, which lets the caller tell an unknown
  // or deleted employee from a failed query.
  if (!*row) return std::optional<Employee>();
  return std::optional<Employee>(Employee{statement->text(0), statement->text(1)});
}

// Steps inside the transaction; the new row id.
Result<std::int64_t> check_and_insert(db::Connection& connection, const RecordAbsenceInput& input) {
  auto employee = find_live_employee(connection, input.user_id);
  if (!employee) return fail(with_prefix(kQueryUser, employee.error()));
  if (!*employee) return fail(std::string(kEmployeeNotFound));

  // Pending requests count as well as approved leave and earlier absences.
  auto overlapping = db::count_rows(connection,
                                "SELECT COUNT(*) FROM leave_requests WHERE user_id = ?1 AND status <> 'rejected'"
                                " AND start_date <= ?2 AND end_date >= ?3",
                                input.user_id, input.end_date, input.start_date);
  if (!overlapping) return fail(with_prefix(kCheckOverlaps, overlapping.error()));
  // Two ranges that include their end dates share a day when each starts no later than the other
  // ends. Stored leave from the 10th to the 12th meets a new absence from the 12th to the 14th (10
  // <= 14 and 12 >= 12), but not one starting on the 13th, since 12 >= 13 fails.
  if (*overlapping > 0) return fail(std::string(kAbsenceOverlaps));

  // date() cuts the time off, so a punch at 18:00 on the last day still counts; compared as full
  // text, it would sort after the bare end date and be missed. The replace gives timestamps
  // written with a "T" the same form as those with a space. A timestamp SQLite cannot read yields
  // NULL and is not counted.
  auto punches = db::count_rows(connection,
                            "SELECT COUNT(*) FROM attendance WHERE deleted_at IS NULL AND user_id = ?1"
                            " AND date(replace(timestamp, 'T', ' ')) BETWEEN ?2 AND ?3",
                            (*employee)->terminal_number, input.start_date, input.end_date);
  if (!punches) return fail(with_prefix(kCheckAttendance, punches.error()));
  if (*punches > 0) return fail(std::string(kAttendanceOnAbsenceDates));

  auto inserted = connection.run(
      "INSERT INTO leave_requests (user_id, user_name, leave_type, start_date, end_date, status, reason,"
      " pay_treatment, attendance_treatment, origin, created_by)"
      " VALUES (?1, ?2, ?3, ?4, ?5, 'approved', ?6, ?7, ?8, 'admin_record', 'admin')",
      input.user_id, (*employee)->name, input.leave_type, input.start_date, input.end_date, input.reason,
      input.pay_treatment, input.attendance_treatment);
  if (!inserted) return fail(with_prefix(kRecordAbsence, inserted.error()));
  // SQLite keeps this id per connection and the next insert replaces it, so it is read directly
  // after the insert.
  return connection.last_insert_rowid();
}

}  // namespace

// The single reads are not tested one by one; result() gives either the filled record or the
// failure.
Result<RecordAbsenceInput> record_absence_input_from_json(const json& value) {
  RecordAbsenceInput input;
  auto fields = RecordReader::plain(value, "struct RecordAbsenceInput");
  fields.integer("user_id", input.user_id);
  fields.text("start_date", input.start_date);
  fields.text("end_date", input.end_date);
  fields.text("leave_type", input.leave_type);
  fields.text("pay_treatment", input.pay_treatment);
  fields.text("attendance_treatment", input.attendance_treatment);
  fields.text("reason", input.reason);
  return fields.result(std::move(input));
}

Status check_absence_input(const RecordAbsenceInput& input) {
  // Treatments must match these spellings exactly, and an unknown value in either field gives the
  // same error text.
  const bool pay_known =
      input.pay_treatment == "paid" || input.pay_treatment == "unpaid" || input.pay_treatment == "neutral";
  const bool attendance_known =
      input.attendance_treatment == "excused" || input.attendance_treatment == "unexcused";
  if (!pay_known || !attendance_known) return fail(std::string(kInvalidAbsenceTreatment));
  return check_leave_dates(input.start_date, input.end_date);
}

Result<LeaveRequest> record_absence(db::Connection& connection, const RecordAbsenceInput& input) {
  // Declared outside the block so that it outlives the transaction, which ends with the block,
  // before the read-back.
  std::int64_t id = 0;
  {
    auto transaction = db::Transaction::begin(connection, db::TransactionKind::Immediate);
    if (!transaction) return fail(with_prefix(kRecordAbsence, transaction.error()));
    auto inserted = check_and_insert(connection, input);
    if (!inserted) return fail(inserted.error());  // the transaction rolls back
    // Nothing counts as stored until this succeeds; a failed commit returns before the id is taken
    // over.
    if (auto committed = transaction->commit(); !committed) {
      return fail(with_prefix(kRecordAbsence, committed.error()));
    }
    id = *inserted;
  }
  // If this read fails, the absence is already committed. Sending the same input again would then
  // be refused, because the overlap test finds the row just stored.
  return read_back_leave_request(connection, id, kFetchAbsence);
}

void register_absences_commands(CommandTable& table) {
  table.add("record_absence", [](CommandContext& call) -> CommandResult {
    auto input = call.record("input", record_absence_input_from_json);
    if (!input) return fail(input.error());
    if (auto checked = check_absence_input(*input); !checked) return fail(checked.error());
    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    auto recorded = record_absence(*connection, *input);
    if (!recorded) return fail(recorded.error());
    return json(*recorded);
  });
}

}  // namespace mt::records
