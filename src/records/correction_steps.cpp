/*
 * Moves a live punch to another time in two steps, clears what sessions and timesheets hold of a
 * punch, and writes entries to the edit log, with the date guards and JSON builders this needs. A
 * move first parks the punch at a staging time; the caller keeps that text and hands it to the
 * completing step, and in between other punches can take the freed time. Apart from begin, nothing
 * here opens or commits a transaction, so the caller must hold one around the whole sequence and
 * commit it last.
 */
#include "records/correction_steps.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/finalized_period_guard.hpp"
#include "core/text_encoding.hpp"
#include "engine/reconciliation_inputs.hpp"

namespace mt {
namespace corrections {
namespace {

constexpr std::string_view kResetReview = "Reset derived attendance review: ";
constexpr std::string_view kDetachSessionIn = "Detach attendance session check-in: ";
constexpr std::string_view kDetachSessionOut = "Detach attendance session check-out: ";
constexpr std::string_view kDetachTimesheetIn = "Detach legacy timesheet check-in: ";
constexpr std::string_view kDetachTimesheetOut = "Detach legacy timesheet check-out: ";

// The first ten characters of a timestamp, its date; nothing when it is
// shorter. Counted in characters, not bytes, so a stray multi-byte character
// is never cut in half.
std::optional<std::string_view> date_part(std::string_view timestamp) {
  if (character_count(timestamp) < 10) return std::nullopt;
  return first_characters(timestamp, 10);
}

// A new time written by a correction must be one the engine and the triggers
// can read, in the form every writer stores.
bool is_stored_timestamp(std::string_view timestamp) {
  // The round trip is the test: a text the parser accepts but the formatter would write
  // differently is refused.
  auto parsed = parse_timestamp_text(timestamp);
  return parsed && format_timestamp(*parsed) == timestamp;
}

// Parks a punch at midnight of its own date with its id as the fraction: id 42 on 2024-05-03
// becomes "2024-05-03 00:00:00.000000000042". The id keeps two punches parked on the same date
// apart.
std::string staging_timestamp(std::string_view date, std::int64_t id) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%012lld", static_cast<long long>(id));
  return std::string(date) + " 00:00:00." + digits;
}

// JSON text of an audit value. Stored texts need not be valid UTF-8, and the
// writer refuses those rather than store something unreadable.
Result<std::string> json_text(const json& value, std::string_view prefix) {
  // dump() throws on invalid UTF-8; the exception is turned into a failed result here, so callers
  // have only results to check.
  try {
    return value.dump();
  } catch (const json::exception& error) {
    return fail(with_prefix(prefix, error.what()));
  }
}

// A null pointer means the entry has no such value and gives an empty optional, which is not the
// same as the JSON text "null".
Result<std::optional<std::string>> audit_text(const AuditValue& part) {
  if (part.value == nullptr) return std::optional<std::string>();
  auto text = json_text(*part.value, part.serialize_prefix);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace

std::string stale_record(std::int64_t id) {
  return "Attendance record " + std::to_string(id) + " changed or no longer exists";
}
std::string no_longer_deleted(std::int64_t id) {
  return "Attendance record " + std::to_string(id) + " changed or is no longer deleted";
}

std::string with_prefix(std::string_view prefix, const std::string& error) { return std::string(prefix) + error; }

// Needs only the date of the stored time, so a punch whose clock part is malformed can still be
// corrected; a text under ten characters is refused.
Status guard_stored_time(db::Connection& connection, std::string_view timestamp) {
  auto date = date_part(timestamp);
  if (!date) return fail(std::string(kInvalidAttendanceTimestamp));
  return ensure_not_in_finalized_period(connection, *date);
}

// Stricter than the guard for stored times, since the whole text must parse. With stored_form_only
// it must also be in the exact stored form; the undo passes false, because it puts back a time the
// punch once had.
Status guard_written_time(db::Connection& connection, std::string_view timestamp, bool stored_form_only) {
  const bool readable = stored_form_only ? is_stored_timestamp(timestamp) : parse_timestamp_text(timestamp).has_value();
  if (!readable) return fail(std::string(kInvalidAttendanceTimestamp));
  return ensure_not_in_finalized_period(connection, timestamp.substr(0, 10));
}

Status check_work_date(std::string_view work_date) {
  if (!parse_iso_date(work_date)) return fail(std::string(kInvalidAttendanceWorkDate));
  return {};
}

// Three outcomes: a failed step, false when there is no further row, and true when a row is ready
// to read. Callers must test the result before the bool inside it.
Result<bool> next_row(db::Statement& statement, std::string_view prefix) {
  auto row = statement.step();
  if (!row) return fail(with_prefix(prefix, row.error()));
  return *row;
}

// Immediate takes the write lock at the start, so no other connection can write between the
// caller's checks and its updates.
Result<db::Transaction> begin(db::Connection& connection, std::string_view prefix) {
  auto transaction = db::Transaction::begin(connection, db::TransactionKind::Immediate);
  if (!transaction) return fail(with_prefix(prefix, transaction.error()));
  return transaction;
}

json id_list(const std::vector<std::int64_t>& ids) {
  json list = json::array();
  for (auto id : ids) list.push_back(id);
  return list;
}

json id_time(std::int64_t id, std::string_view timestamp) {
  json item = json::object();
  item["id"] = id;
  item["timestamp"] = timestamp;
  return item;
}

json id_time_punch(std::int64_t id, std::string_view timestamp, std::int64_t punch) {
  json item = id_time(id, timestamp);
  item["punch"] = punch;
  return item;
}

json snapshot_json(const CorrectionPunchSnapshot& snapshot) {
  json item = id_time_punch(snapshot.id, snapshot.timestamp, snapshot.punch);
  item["deviceSerial"] = snapshot.device_serial;
  return item;
}

json snapshot_list(const std::vector<CorrectionPunchSnapshot>& snapshots) {
  json list = json::array();
  for (const auto& snapshot : snapshots) list.push_back(snapshot_json(snapshot));
  return list;
}

// All three parts are serialized before the insert, so a text that cannot be written stops the
// entry as a whole. The ids must point to a value: their optional is dereferenced without a test,
// while the old and new values may be null.
Status write_audit(db::Connection& connection, std::string_view action, const std::string& user_id,
                   const std::string& work_date, AuditValue ids, AuditValue old_value, AuditValue new_value,
                   std::string_view reason) {
  auto ids_text = audit_text(ids);
  if (!ids_text) return fail(ids_text.error());
  auto old_text = audit_text(old_value);
  if (!old_text) return fail(old_text.error());
  auto new_text = audit_text(new_value);
  if (!new_text) return fail(new_text.error());
  return insert_edit_log_entry(connection, action, user_id, work_date, **ids_text, *old_text, *new_text, reason);
}
}  // namespace corrections

// --- the operations other writers of punches share -----------------------

using namespace corrections;

// The expected old time in the WHERE is the check for a concurrent change: a punch that was moved,
// deleted or belongs to someone else matches no row and is reported as stale. Parking comes first
// so that punches can trade times, such as 08:00 and 09:00, without meeting on the way.
Result<std::string> stage_punch_time_change(db::Connection& connection, std::string_view user_id, std::int64_t id,
                                            std::string_view previous_timestamp) {
  auto date = date_part(previous_timestamp);
  if (!date) return fail(std::string(kInvalidAttendanceTimestamp));
  std::string staged = staging_timestamp(*date, id);
  auto changed = run_step(connection, kStageCorrection,
                          "UPDATE attendance SET timestamp = ?1, corrected_by = 'manual' "
                          "WHERE id = ?2 AND user_id = ?3 AND timestamp = ?4 AND deleted_at IS NULL",
                          staged, id, user_id, previous_timestamp);
  if (!changed) return fail(changed.error());
  if (*changed != 1) return fail(stale_record(id));
  return staged;
}

// Finds the punch by its staging time, so it needs the exact text the staging step returned. The
// target is not checked here; the undo guards it before it stages anything.
Status complete_punch_time_change(db::Connection& connection, std::string_view user_id, std::int64_t id,
                                  std::string_view staging_timestamp, std::string_view target) {
  auto changed = run_step(connection, kApplyCorrection,
                          "UPDATE attendance SET timestamp = ?1, corrected_by = 'manual' "
                          "WHERE id = ?2 AND user_id = ?3 AND timestamp = ?4 AND deleted_at IS NULL",
                          target, id, user_id, staging_timestamp);
  if (!changed) return fail(changed.error());
  if (*changed != 1) return fail(stale_record(id));
  return {};
}

// Must run while the sessions still name the punches, as it finds them by punch id. An empty list
// changes nothing.
Status reset_derived_review_for_punch(db::Connection& connection, const std::vector<std::int64_t>& ids) {
  struct Step {
    std::string_view prefix;
    std::string_view sql;
  };
  // A session the owner decided, or one already back in review, goes back
  // to review (pending, with the time it went back): the next run builds its
  // day again waiting for the owner, never approved automatically.
  static const std::string decided =
      "(" + engine::owner_decision_sql() + " OR " + engine::returned_to_review_sql() + ")";
  // An UPDATE evaluates its right-hand sides on the row as it was, so the three uses of the
  // condition agree although review_status is set first. Where it does not hold, the CASE without
  // ELSE leaves reviewed_at NULL.
  static const std::string reset_review =
      "UPDATE attendance_sessions SET review_status = CASE WHEN " + decided + " THEN 'PENDING' ELSE 'NONE' END, "
      "needs_admin_review = " + decided + ", reviewed_by = NULL, reviewed_at = CASE WHEN " + decided +
      " THEN datetime('now') END, admin_notes = NULL WHERE punch_in_id = ?1 OR punch_out_id = ?1";
  // The review reset must stay first: the detaching steps clear the very columns it searches by.
  const Step kSteps[] = {
      {kResetReview, reset_review},
      {kDetachSessionIn, "UPDATE attendance_sessions SET punch_in_id = NULL WHERE punch_in_id = ?1"},
      {kDetachSessionOut, "UPDATE attendance_sessions SET punch_out_id = NULL WHERE punch_out_id = ?1"},
      {kDetachTimesheetIn, "UPDATE timesheets SET punch_in_id = NULL WHERE punch_in_id = ?1"},
      {kDetachTimesheetOut, "UPDATE timesheets SET punch_out_id = NULL WHERE punch_out_id = ?1"},
  };
  for (auto id : ids) {
    for (const auto& step : kSteps) {
      // Zero changed rows is fine here, as a punch need not belong to a session or timesheet. For
      // ids {7, 9} that are one decided session's check-in and check-out, 7 sends it back to
      // review, and 9 then finds it already there and keeps it pending instead of resetting it to
      // 'NONE'.
      if (auto changed = run_step(connection, step.prefix, step.sql, id); !changed) return fail(changed.error());
    }
  }
  return {};
}

// Takes the ids and both values as finished JSON text and does not check them. The undo searches
// old_value and new_value as JSON for later decisions and skips what is not valid, so other text
// there would go unnoticed.
Status insert_edit_log_entry(db::Connection& connection, std::string_view action, std::string_view user_id,
                             std::string_view work_date, std::string_view attendance_ids,
                             const std::optional<std::string>& old_value, const std::optional<std::string>& new_value,
                             std::string_view reason) {
  auto written = run_step(connection, kAuditCorrection,
                          "INSERT INTO attendance_edit_log (action, user_id, work_date, attendance_ids, old_value, "
                          "new_value, reason, edited_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'admin')",
                          action, user_id, work_date, attendance_ids, old_value, new_value, reason);
  if (!written) return fail(written.error());
  return {};
}
}  // namespace mt
