#include "records/attendance_corrections.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/record_reader.hpp"
#include "core/finalized_period_guard.hpp"

namespace mt {
namespace {

// Step texts: each is followed by SQLite's message.
constexpr std::string_view kBeginCorrection = "Begin attendance correction: ";
constexpr std::string_view kStageCorrection = "Stage attendance correction: ";
constexpr std::string_view kReadIdentity = "Read attendance correction identity: ";
constexpr std::string_view kCheckDuplicate = "Check duplicate attendance punch: ";
constexpr std::string_view kReadDuplicate = "Read duplicate attendance punch: ";
constexpr std::string_view kResetReview = "Reset derived attendance review: ";
constexpr std::string_view kDetachSessionIn = "Detach attendance session check-in: ";
constexpr std::string_view kDetachSessionOut = "Detach attendance session check-out: ";
constexpr std::string_view kDetachTimesheetIn = "Detach legacy timesheet check-in: ";
constexpr std::string_view kDetachTimesheetOut = "Detach legacy timesheet check-out: ";
constexpr std::string_view kHideDuplicate = "Hide duplicate attendance punch: ";
constexpr std::string_view kApplyCorrection = "Apply attendance correction: ";
constexpr std::string_view kCheckExisting = "Check existing attendance punch: ";
constexpr std::string_view kInsertManual = "Insert manual attendance punch: ";
constexpr std::string_view kAuditCorrection = "Audit attendance correction: ";
constexpr std::string_view kSerializeAudit = "Serialize correction audit: ";
constexpr std::string_view kCommitCorrection = "Commit attendance correction: ";

constexpr std::string_view kBeginUndo = "Begin attendance correction undo: ";
constexpr std::string_view kReadMerged = "Read merged attendance punch: ";
constexpr std::string_view kRestoreMerged = "Restore merged attendance punch: ";
constexpr std::string_view kReadManual = "Read manual attendance punch: ";
constexpr std::string_view kHideManual = "Hide manual attendance punch: ";
constexpr std::string_view kSerializeUndoAudit = "Serialize correction undo audit: ";
constexpr std::string_view kSerializeUndoSnapshot = "Serialize correction undo snapshot: ";
constexpr std::string_view kSerializeRestoreAudit = "Serialize correction restore audit: ";
constexpr std::string_view kSerializeRestoreSnapshot = "Serialize correction restore snapshot: ";
constexpr std::string_view kCommitUndo = "Commit attendance correction undo: ";

constexpr std::string_view kBeginRestore = "Begin attendance restore: ";
constexpr std::string_view kReadDeleted = "Read deleted attendance punch: ";
constexpr std::string_view kRestorePunch = "Restore attendance punch: ";
constexpr std::string_view kCommitRestore = "Commit attendance restore: ";

// Audit actions and the reason of the undo's own entries.
constexpr std::string_view kActionEditTime = "edit_time";
constexpr std::string_view kActionAddPunch = "add_punch";
constexpr std::string_view kActionDeletePunch = "delete_punch";
constexpr std::string_view kActionRestorePunch = "restore_punch";
constexpr std::string_view kUndoReason = "undo";

std::string stale_record(std::int64_t id) {
  return "Attendance record " + std::to_string(id) + " changed or no longer exists";
}
std::string no_longer_deleted(std::int64_t id) {
  return "Attendance record " + std::to_string(id) + " changed or is no longer deleted";
}
std::string changed_since_correction(std::int64_t id) {
  return "Attendance record " + std::to_string(id) + " changed since the correction";
}
std::string stale_manual_record(std::int64_t id) {
  return "Manual attendance record " + std::to_string(id) + " changed or no longer exists";
}

std::string with_prefix(std::string_view prefix, const std::string& error) { return std::string(prefix) + error; }

// The first ten characters of a timestamp, its date; nothing when it is
// shorter. Counted in characters, not bytes, so a stray multi-byte character
// is never cut in half.
std::optional<std::string_view> date_part(std::string_view timestamp) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < timestamp.size(); ++i) {
    if ((static_cast<unsigned char>(timestamp[i]) & 0xC0) == 0x80) continue;
    if (characters == 10) return timestamp.substr(0, i);
    ++characters;
  }
  if (characters == 10) return timestamp;
  return std::nullopt;
}

// A new time written by a correction must be one the engine and the triggers
// can read, in the form every writer stores.
bool is_stored_timestamp(std::string_view timestamp) {
  auto parsed = parse_timestamp_text(timestamp);
  return parsed && format_timestamp(*parsed) == timestamp;
}

// Times the request says a punch has now are compared with stored text, which
// may be malformed; only their date is needed, so only their length counts.
Status guard_stored_time(db::Connection& connection, std::string_view timestamp) {
  auto date = date_part(timestamp);
  if (!date) return fail(std::string(kInvalidAttendanceTimestamp));
  return ensure_not_in_finalized_period(connection, *date);
}

// A time the command writes: it must read (in the stored form when
// `stored_form_only`), then its date is guarded.
Status guard_written_time(db::Connection& connection, std::string_view timestamp, bool stored_form_only) {
  const bool readable = stored_form_only ? is_stored_timestamp(timestamp) : parse_timestamp_text(timestamp).has_value();
  if (!readable) return fail(std::string(kInvalidAttendanceTimestamp));
  return ensure_not_in_finalized_period(connection, timestamp.substr(0, 10));
}

// The work date is compared as text and stored in the audit, so it must be a
// real "YYYY-MM-DD" date before anything relies on it.
Status check_work_date(std::string_view work_date) {
  if (!parse_iso_date(work_date)) return fail(std::string(kInvalidAttendanceWorkDate));
  return {};
}

std::string staging_timestamp(std::string_view date, std::int64_t id) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%012lld", static_cast<long long>(id));
  return std::string(date) + " 00:00:00." + digits;
}

// Prepares `sql` and binds `args`; failures read `prefix` + SQLite's text.
template <class... Args>
Result<db::Statement> prepare_bound(db::Connection& connection, std::string_view prefix, std::string_view sql,
                                    const Args&... args) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(with_prefix(prefix, statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return fail(with_prefix(prefix, bound.error()));
  return statement;
}

Result<bool> next_row(db::Statement& statement, std::string_view prefix) {
  auto row = statement.step();
  if (!row) return fail(with_prefix(prefix, row.error()));
  return *row;
}

// Runs a writing statement; the number of rows it changed.
template <class... Args>
Result<std::int64_t> run_step(db::Connection& connection, std::string_view prefix, std::string_view sql,
                              const Args&... args) {
  auto changed = connection.run(sql, args...);
  if (!changed) return fail(with_prefix(prefix, changed.error()));
  return *changed;
}

Result<db::Transaction> begin(db::Connection& connection, std::string_view prefix) {
  auto transaction = db::Transaction::begin(connection, db::TransactionKind::Immediate);
  if (!transaction) return fail(with_prefix(prefix, transaction.error()));
  return transaction;
}

// JSON text of an audit value. Stored texts need not be valid UTF-8, and the
// writer refuses those rather than store something unreadable.
Result<std::string> json_text(const json& value, std::string_view prefix) {
  try {
    return value.dump();
  } catch (const json::exception& error) {
    return fail(with_prefix(prefix, error.what()));
  }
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

// --- apply ---------------------------------------------------------------

struct InsertedAddition {
  std::int64_t id;
  const CorrectionAddition* addition;
};

Status guard_correction_dates(db::Connection& connection, const ApplyCorrectionInput& input) {
  for (const auto& edit : input.edits) {
    if (auto ok = guard_stored_time(connection, edit.prev_timestamp); !ok) return ok;
    if (auto ok = guard_written_time(connection, edit.timestamp, true); !ok) return ok;
  }
  for (const auto& addition : input.additions) {
    if (auto ok = guard_written_time(connection, addition.timestamp, true); !ok) return ok;
  }
  return {};
}

// Finds the live punches that the edits land on (same employee, kind and
// terminal) and lists each once, with what the undo needs to restore it.
Status collect_duplicates(db::Connection& connection, const ApplyCorrectionInput& input,
                          const std::vector<std::string>& staged, ApplyCorrectionResult& result) {
  for (std::size_t i = 0; i < input.edits.size(); ++i) {
    const CorrectionEdit& edit = input.edits[i];
    auto identity = prepare_bound(connection, kReadIdentity,
                                  "SELECT punch, device_serial FROM attendance "
                                  "WHERE id = ?1 AND user_id = ?2 AND timestamp = ?3",
                                  edit.id, input.user_id, staged[i]);
    if (!identity) return fail(identity.error());
    auto found = next_row(*identity, kReadIdentity);
    if (!found) return fail(found.error());
    if (!*found) return fail(stale_record(edit.id));
    const std::int64_t punch = identity->int64(0);
    const std::string serial = identity->text(1);

    auto duplicate = prepare_bound(connection, kCheckDuplicate,
                                   "SELECT id FROM attendance WHERE timestamp = ?1 AND user_id = ?2 AND punch = ?3 "
                                   "AND device_serial = ?4 AND deleted_at IS NULL AND id != ?5 LIMIT 1",
                                   edit.timestamp, input.user_id, punch, serial, edit.id);
    if (!duplicate) return fail(duplicate.error());
    auto has_duplicate = next_row(*duplicate, kCheckDuplicate);
    if (!has_duplicate) return fail(has_duplicate.error());
    if (!*has_duplicate) continue;
    const std::int64_t duplicate_id = duplicate->int64(0);
    if (std::find(result.merged_ids.begin(), result.merged_ids.end(), duplicate_id) != result.merged_ids.end()) {
      continue;
    }

    auto read = prepare_bound(connection, kReadDuplicate,
                              "SELECT timestamp, punch, device_serial FROM attendance "
                              "WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NULL",
                              duplicate_id, input.user_id);
    if (!read) return fail(read.error());
    auto live = next_row(*read, kReadDuplicate);
    if (!live) return fail(live.error());
    if (!*live) return fail(stale_record(duplicate_id));
    result.merged_ids.push_back(duplicate_id);
    result.merged_punches.push_back({duplicate_id, read->text(0), read->int64(1), read->text(2)});
  }
  return {};
}

Result<std::vector<InsertedAddition>> insert_additions(db::Connection& connection, const ApplyCorrectionInput& input) {
  std::vector<InsertedAddition> inserted;
  for (const auto& addition : input.additions) {
    if (addition.user_id != input.user_id) return fail(std::string(kEmployeeMismatch));
    auto existing = prepare_bound(connection, kCheckExisting,
                                  "SELECT id FROM attendance WHERE timestamp = ?1 AND user_id = ?2 AND punch = ?3 "
                                  "AND device_serial = ?4 AND deleted_at IS NULL LIMIT 1",
                                  addition.timestamp, input.user_id, addition.punch, addition.device_serial);
    if (!existing) return fail(existing.error());
    auto found = next_row(*existing, kCheckExisting);
    if (!found) return fail(found.error());
    // The punch is already there: adding it again would only collide.
    if (*found) continue;
    auto added = run_step(connection, kInsertManual,
                          "INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, "
                          "source, corrected_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'manual', 'manual')",
                          addition.timestamp, input.user_id, addition.status, addition.punch, addition.punch_label,
                          addition.device_serial);
    if (!added) return fail(added.error());
    inserted.push_back({connection.last_insert_rowid(), &addition});
  }
  return inserted;
}


// One audit row from JSON values, each written as text with its own
// serialization prefix; `old_value` or `new_value` null means none.
struct AuditValue {
  const json* value;  // nullptr: stored as NULL
  std::string_view serialize_prefix;
};

Result<std::optional<std::string>> audit_text(const AuditValue& part) {
  if (part.value == nullptr) return std::optional<std::string>();
  auto text = json_text(*part.value, part.serialize_prefix);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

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

Status audit_correction(db::Connection& connection, const ApplyCorrectionInput& input,
                        const ApplyCorrectionResult& result, const std::vector<InsertedAddition>& inserted) {
  const std::string reason = input.reason.value_or("");
  if (!input.edits.empty()) {
    json ids = json::array();
    json before = json::array();
    json edits = json::array();
    for (const auto& edit : input.edits) {
      ids.push_back(edit.id);
      before.push_back(id_time(edit.id, edit.prev_timestamp));
      edits.push_back(id_time(edit.id, edit.timestamp));
    }
    json after = json::object();
    after["edits"] = std::move(edits);
    after["mergedIds"] = id_list(result.merged_ids);
    after["merged"] = snapshot_list(result.merged_punches);
    if (auto ok = write_audit(connection, kActionEditTime, input.user_id, input.work_date, {&ids, kSerializeAudit},
                              {&before, kSerializeAudit}, {&after, kSerializeAudit}, reason);
        !ok) {
      return ok;
    }
  }
  if (!inserted.empty()) {
    json ids = json::array();
    json added = json::array();
    for (const auto& [id, addition] : inserted) {
      ids.push_back(id);
      added.push_back(id_time_punch(id, addition->timestamp, addition->punch));
    }
    if (auto ok = write_audit(connection, kActionAddPunch, input.user_id, input.work_date, {&ids, kSerializeAudit},
                              {nullptr, kSerializeAudit}, {&added, kSerializeAudit}, reason);
        !ok) {
      return ok;
    }
  }
  return {};
}

// --- revert --------------------------------------------------------------

Status guard_undo_dates(db::Connection& connection, const RevertCorrectionInput& input) {
  for (const auto& edit : input.edits) {
    if (auto ok = guard_stored_time(connection, edit.from_timestamp); !ok) return ok;
    // The target is a value the punch had: stored either way, but readable.
    if (auto ok = guard_written_time(connection, edit.timestamp, false); !ok) return ok;
  }
  for (const auto& snapshot : input.restore_punches) {
    if (auto ok = guard_stored_time(connection, snapshot.timestamp); !ok) return ok;
  }
  return {};
}

// Every hidden duplicate must still be hidden and unchanged before any of
// them comes back.
Status verify_restorable(db::Connection& connection, const RevertCorrectionInput& input) {
  for (const auto& snapshot : input.restore_punches) {
    auto read = prepare_bound(connection, kReadMerged,
                              "SELECT timestamp, punch, device_serial FROM attendance "
                              "WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NOT NULL",
                              snapshot.id, input.user_id);
    if (!read) return fail(read.error());
    auto found = next_row(*read, kReadMerged);
    if (!found) return fail(found.error());
    if (!*found) return fail(no_longer_deleted(snapshot.id));
    if (read->text(0) != snapshot.timestamp || read->int64(1) != snapshot.punch ||
        read->text(2) != snapshot.device_serial) {
      return fail(changed_since_correction(snapshot.id));
    }
  }
  return {};
}

Status restore_merged(db::Connection& connection, const RevertCorrectionInput& input) {
  for (const auto& snapshot : input.restore_punches) {
    auto changed = run_step(connection, kRestoreMerged,
                            "UPDATE attendance SET deleted_at = NULL WHERE id = ?1 AND user_id = ?2 AND "
                            "timestamp = ?3 AND punch = ?4 AND device_serial = ?5 AND deleted_at IS NOT NULL",
                            snapshot.id, input.user_id, snapshot.timestamp, snapshot.punch, snapshot.device_serial);
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(no_longer_deleted(snapshot.id));
  }
  return {};
}

// Only punches added by hand may be taken back; what each was, for the audit.
Result<json> read_manual_punches(db::Connection& connection, const RevertCorrectionInput& input) {
  json punches = json::array();
  for (auto id : input.delete_ids) {
    auto read = prepare_bound(connection, kReadManual,
                              "SELECT timestamp, punch FROM attendance WHERE id = ?1 AND user_id = ?2 "
                              "AND source = 'manual' AND deleted_at IS NULL",
                              id, input.user_id);
    if (!read) return fail(read.error());
    auto found = next_row(*read, kReadManual);
    if (!found) return fail(found.error());
    if (!*found) return fail(stale_manual_record(id));
    punches.push_back(id_time_punch(id, read->text(0), read->int64(1)));
  }
  return punches;
}

Status hide_manual_punches(db::Connection& connection, const RevertCorrectionInput& input) {
  for (auto id : input.delete_ids) {
    auto changed = run_step(connection, kHideManual,
                            "UPDATE attendance SET deleted_at = datetime('now') WHERE id = ?1 AND user_id = ?2 "
                            "AND source = 'manual' AND deleted_at IS NULL",
                            id, input.user_id);
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(stale_manual_record(id));
  }
  return {};
}

Status audit_undo(db::Connection& connection, const RevertCorrectionInput& input, const json& hidden_punches) {
  if (!input.edits.empty()) {
    json ids = json::array();
    json before = json::array();
    json after = json::array();
    for (const auto& edit : input.edits) {
      ids.push_back(edit.id);
      before.push_back(id_time(edit.id, edit.from_timestamp));
      after.push_back(id_time(edit.id, edit.timestamp));
    }
    if (auto ok = write_audit(connection, kActionEditTime, input.user_id, input.work_date,
                              {&ids, kSerializeUndoAudit}, {&before, kSerializeUndoAudit},
                              {&after, kSerializeUndoAudit}, kUndoReason);
        !ok) {
      return ok;
    }
  }
  if (!input.delete_ids.empty()) {
    const json ids = id_list(input.delete_ids);
    if (auto ok = write_audit(connection, kActionDeletePunch, input.user_id, input.work_date,
                              {&ids, kSerializeUndoAudit}, {&hidden_punches, kSerializeUndoSnapshot},
                              {nullptr, kSerializeUndoSnapshot}, kUndoReason);
        !ok) {
      return ok;
    }
  }
  if (!input.restore_punches.empty()) {
    json ids = json::array();
    for (const auto& snapshot : input.restore_punches) ids.push_back(snapshot.id);
    const json restored = snapshot_list(input.restore_punches);
    if (auto ok = write_audit(connection, kActionRestorePunch, input.user_id, input.work_date,
                              {&ids, kSerializeRestoreAudit}, {nullptr, kSerializeRestoreAudit},
                              {&restored, kSerializeRestoreSnapshot}, kUndoReason);
        !ok) {
      return ok;
    }
  }
  return {};
}

// --- restore -------------------------------------------------------------

Status check_deleted_punches(db::Connection& connection, const RestoreDeletedPunchesInput& input) {
  for (auto id : input.ids) {
    auto read = prepare_bound(connection, kReadDeleted, "SELECT user_id, deleted_at FROM attendance WHERE id = ?1", id);
    if (!read) return fail(read.error());
    auto found = next_row(*read, kReadDeleted);
    if (!found) return fail(found.error());
    if (!*found) return fail(stale_record(id));
    if (read->text(0) != input.user_id || read->is_null(1)) return fail(no_longer_deleted(id));
  }
  return {};
}

// --- records from the call's arguments -----------------------------------

// The correction records are strict: every listed field is required (only
// `reason` may be missing or null), ids and kinds are integers without a
// fraction, and keys nobody reads are ignored. Failures name the field's
// path, since the records nest lists of records.

constexpr std::string_view kMap = "a map";

void read_edit(RecordReader& fields, CorrectionEdit& edit) {
  fields.integer("id", edit.id);
  fields.text("prevTimestamp", edit.prev_timestamp);
  fields.text("timestamp", edit.timestamp);
}

void read_addition(RecordReader& fields, CorrectionAddition& addition) {
  fields.text("timestamp", addition.timestamp);
  fields.text("userId", addition.user_id);
  fields.integer("status", addition.status);
  fields.integer("punch", addition.punch);
  fields.text("punchLabel", addition.punch_label);
  fields.text("deviceSerial", addition.device_serial);
}

void read_snapshot(RecordReader& fields, CorrectionPunchSnapshot& snapshot) {
  fields.integer("id", snapshot.id);
  fields.text("timestamp", snapshot.timestamp);
  fields.integer("punch", snapshot.punch);
  fields.text("deviceSerial", snapshot.device_serial);
}

void read_revert_edit(RecordReader& fields, RevertEdit& edit) {
  fields.integer("id", edit.id);
  fields.text("fromTimestamp", edit.from_timestamp);
  fields.text("timestamp", edit.timestamp);
}

// Reads the list `name` of records of type T with `read`.
template <class T>
void read_records(RecordReader& fields, std::string_view name, std::vector<T>& out,
                  void (*read)(RecordReader&, T&)) {
  fields.record_list(name, kMap, [&](RecordReader& item) {
    T record;
    read(item, record);
    out.push_back(std::move(record));
  });
}

Result<ApplyCorrectionInput> read_apply_input(const json& value) {
  ApplyCorrectionInput input;
  auto fields = RecordReader::located(value, kMap);
  read_records(fields, "edits", input.edits, read_edit);
  read_records(fields, "additions", input.additions, read_addition);
  fields.text("userId", input.user_id);
  fields.text("workDate", input.work_date);
  fields.optional_text("reason", input.reason);
  return fields.result(std::move(input));
}

Result<RevertCorrectionInput> read_revert_input(const json& value) {
  RevertCorrectionInput input;
  auto fields = RecordReader::located(value, kMap);
  read_records(fields, "edits", input.edits, read_revert_edit);
  fields.integer_list("deleteIds", input.delete_ids);
  read_records(fields, "restorePunches", input.restore_punches, read_snapshot);
  fields.text("userId", input.user_id);
  fields.text("workDate", input.work_date);
  return fields.result(std::move(input));
}

Result<RestoreDeletedPunchesInput> read_restore_input(const json& value) {
  RestoreDeletedPunchesInput input;
  auto fields = RecordReader::located(value, kMap);
  fields.integer_list("ids", input.ids);
  fields.text("userId", input.user_id);
  fields.text("workDate", input.work_date);
  return fields.result(std::move(input));
}

json result_json(const ApplyCorrectionResult& result) {
  json out = json::object();
  out["updated"] = result.updated;
  out["addedIds"] = id_list(result.added_ids);
  out["mergedIds"] = id_list(result.merged_ids);
  out["mergedPunches"] = snapshot_list(result.merged_punches);
  return out;
}

// Binds "input" with `read`, then runs `work` on a fresh connection under the
// read side of the database lock. The lock is declared first so that it is
// released only after the connection has closed, on every path.
template <class Read, class Work>
CommandResult run_correction_command(CommandContext& call, Read read, Work work) {
  auto input = call.record("input", read);
  if (!input) return fail(input.error());
  std::shared_lock read_side(call.db_lock());
  auto connection = open_database_connection(call.app(), kOpenAttendanceDatabase);
  if (!connection) return fail(connection.error());
  return work(*connection, *input);
}

}  // namespace

// --- shared operations ---------------------------------------------------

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

Status reset_derived_review_for_punch(db::Connection& connection, const std::vector<std::int64_t>& ids) {
  struct Step {
    std::string_view prefix;
    std::string_view sql;
  };
  static constexpr Step kSteps[] = {
      {kResetReview,
       "UPDATE attendance_sessions SET review_status = 'NONE', needs_admin_review = 0, reviewed_by = NULL, "
       "reviewed_at = NULL, admin_notes = NULL WHERE punch_in_id = ?1 OR punch_out_id = ?1"},
      {kDetachSessionIn, "UPDATE attendance_sessions SET punch_in_id = NULL WHERE punch_in_id = ?1"},
      {kDetachSessionOut, "UPDATE attendance_sessions SET punch_out_id = NULL WHERE punch_out_id = ?1"},
      {kDetachTimesheetIn, "UPDATE timesheets SET punch_in_id = NULL WHERE punch_in_id = ?1"},
      {kDetachTimesheetOut, "UPDATE timesheets SET punch_out_id = NULL WHERE punch_out_id = ?1"},
  };
  for (auto id : ids) {
    for (const auto& step : kSteps) {
      if (auto changed = run_step(connection, step.prefix, step.sql, id); !changed) return fail(changed.error());
    }
  }
  return {};
}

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

// --- the three commands --------------------------------------------------

Result<ApplyCorrectionResult> apply_attendance_correction(db::Connection& connection,
                                                          const ApplyCorrectionInput& input) {
  ApplyCorrectionResult result;
  if (input.edits.empty() && input.additions.empty()) return result;
  auto transaction = begin(connection, kBeginCorrection);
  if (!transaction) return fail(transaction.error());
  if (auto ok = check_work_date(input.work_date); !ok) return fail(ok.error());
  if (auto ok = ensure_not_in_finalized_period(connection, input.work_date); !ok) return fail(ok.error());
  if (auto ok = guard_correction_dates(connection, input); !ok) return fail(ok.error());

  std::vector<std::string> staged;
  for (const auto& edit : input.edits) {
    auto staging = stage_punch_time_change(connection, input.user_id, edit.id, edit.prev_timestamp);
    if (!staging) return fail(staging.error());
    staged.push_back(std::move(*staging));
  }
  // Every edited punch is parked now, so none is taken for another's duplicate
  // and two punches can swap their times.
  if (auto ok = collect_duplicates(connection, input, staged, result); !ok) return fail(ok.error());
  if (auto ok = reset_derived_review_for_punch(connection, result.merged_ids); !ok) return fail(ok.error());
  for (auto id : result.merged_ids) {
    auto hidden = run_step(connection, kHideDuplicate,
                           "UPDATE attendance SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL",
                           id);
    if (!hidden) return fail(hidden.error());
    if (*hidden != 1) return fail(stale_record(id));
  }
  for (std::size_t i = 0; i < input.edits.size(); ++i) {
    const CorrectionEdit& edit = input.edits[i];
    if (auto ok = complete_punch_time_change(connection, input.user_id, edit.id, staged[i], edit.timestamp); !ok) {
      return fail(ok.error());
    }
  }
  auto inserted = insert_additions(connection, input);
  if (!inserted) return fail(inserted.error());
  for (const auto& added : *inserted) result.added_ids.push_back(added.id);
  if (auto ok = audit_correction(connection, input, result, *inserted); !ok) return fail(ok.error());
  if (auto ok = transaction->commit(); !ok) return fail(with_prefix(kCommitCorrection, ok.error()));
  result.updated = static_cast<std::int64_t>(input.edits.size());
  return result;
}

Status revert_attendance_correction(db::Connection& connection, const RevertCorrectionInput& input) {
  if (input.edits.empty() && input.delete_ids.empty() && input.restore_punches.empty()) return {};
  auto transaction = begin(connection, kBeginUndo);
  if (!transaction) return fail(transaction.error());
  if (auto ok = check_work_date(input.work_date); !ok) return ok;
  if (auto ok = ensure_not_in_finalized_period(connection, input.work_date); !ok) return ok;
  if (auto ok = guard_undo_dates(connection, input); !ok) return ok;

  std::vector<std::string> staged;
  for (const auto& edit : input.edits) {
    auto staging = stage_punch_time_change(connection, input.user_id, edit.id, edit.from_timestamp);
    if (!staging) return fail(staging.error());
    staged.push_back(std::move(*staging));
  }
  if (auto ok = verify_restorable(connection, input); !ok) return ok;
  // The edited punches are still parked, so the duplicates coming back
  // cannot collide with them.
  if (auto ok = restore_merged(connection, input); !ok) return ok;
  for (std::size_t i = 0; i < input.edits.size(); ++i) {
    const RevertEdit& edit = input.edits[i];
    if (auto ok = complete_punch_time_change(connection, input.user_id, edit.id, staged[i], edit.timestamp); !ok) {
      return ok;
    }
  }
  auto hidden_punches = read_manual_punches(connection, input);
  if (!hidden_punches) return fail(hidden_punches.error());
  if (auto ok = reset_derived_review_for_punch(connection, input.delete_ids); !ok) return ok;
  if (auto ok = hide_manual_punches(connection, input); !ok) return ok;
  if (auto ok = audit_undo(connection, input, *hidden_punches); !ok) return ok;
  if (auto ok = transaction->commit(); !ok) return fail(with_prefix(kCommitUndo, ok.error()));
  return {};
}

Result<std::int64_t> restore_deleted_attendance(db::Connection& connection, const RestoreDeletedPunchesInput& input) {
  if (input.ids.empty()) return std::int64_t{0};
  auto transaction = begin(connection, kBeginRestore);
  if (!transaction) return fail(transaction.error());
  if (auto ok = check_work_date(input.work_date); !ok) return fail(ok.error());
  // Each punch's own date is left to the database's update trigger.
  if (auto ok = ensure_not_in_finalized_period(connection, input.work_date); !ok) return fail(ok.error());
  if (auto ok = check_deleted_punches(connection, input); !ok) return fail(ok.error());
  for (auto id : input.ids) {
    auto changed = run_step(connection, kRestorePunch,
                            "UPDATE attendance SET deleted_at = NULL WHERE id = ?1 AND user_id = ?2 "
                            "AND deleted_at IS NOT NULL",
                            id, input.user_id);
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(no_longer_deleted(id));
  }
  if (auto ok = transaction->commit(); !ok) return fail(with_prefix(kCommitRestore, ok.error()));
  return static_cast<std::int64_t>(input.ids.size());
}

void register_attendance_corrections_commands(CommandTable& table) {
  table.add("apply_attendance_correction", [](CommandContext& call) -> CommandResult {
    return run_correction_command(call, read_apply_input,
                                  [](db::Connection& connection, const ApplyCorrectionInput& input) -> CommandResult {
                                    auto result = apply_attendance_correction(connection, input);
                                    if (!result) return fail(result.error());
                                    return result_json(*result);
                                  });
  });
  table.add("revert_attendance_correction", [](CommandContext& call) -> CommandResult {
    return run_correction_command(call, read_revert_input,
                                  [](db::Connection& connection, const RevertCorrectionInput& input) -> CommandResult {
                                    auto done = revert_attendance_correction(connection, input);
                                    if (!done) return fail(done.error());
                                    return json(nullptr);
                                  });
  });
  table.add("restore_deleted_attendance", [](CommandContext& call) -> CommandResult {
    return run_correction_command(
        call, read_restore_input, [](db::Connection& connection, const RestoreDeletedPunchesInput& input) -> CommandResult {
          auto restored = restore_deleted_attendance(connection, input);
          if (!restored) return fail(restored.error());
          return json(*restored);
        });
  });
}

}  // namespace mt
