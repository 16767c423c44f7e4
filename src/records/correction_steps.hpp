// The steps the correction commands share (apply, revert and restore each
// live in a file of their own beside this one): the step texts that more
// than one of them writes, the date guards, statement helpers whose failures
// carry a step's prefix, and the audit values of `attendance_edit_log`.
// Internal to the corrections; other code uses attendance_corrections.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/app_error.hpp"  // json (forward declared)
#include "records/attendance_corrections.hpp"

namespace mt::corrections {

// Step texts: each is followed by SQLite's message.
inline constexpr std::string_view kStageCorrection = "Stage attendance correction: ";
inline constexpr std::string_view kApplyCorrection = "Apply attendance correction: ";
inline constexpr std::string_view kAuditCorrection = "Audit attendance correction: ";

// Audit actions and the reason of the undo's own entries.
inline constexpr std::string_view kActionEditTime = "edit_time";
inline constexpr std::string_view kActionAddPunch = "add_punch";
inline constexpr std::string_view kActionDeletePunch = "delete_punch";
inline constexpr std::string_view kActionRestorePunch = "restore_punch";
inline constexpr std::string_view kActionCorrectionRevert = "correction_revert";
inline constexpr std::string_view kUndoReason = "undo";

std::string stale_record(std::int64_t id);
std::string no_longer_deleted(std::int64_t id);

std::string with_prefix(std::string_view prefix, const std::string& error);

// Times the request says a punch has now are compared with stored text, which
// may be malformed; only their date is needed, so only their length counts.
Status guard_stored_time(db::Connection& connection, std::string_view timestamp);
// A time the command writes: it must read (in the stored form when
// `stored_form_only`), then its date is guarded.
Status guard_written_time(db::Connection& connection, std::string_view timestamp, bool stored_form_only);
// The work date is compared as text and stored in the audit, so it must be a
// real "YYYY-MM-DD" date before anything relies on it.
Status check_work_date(std::string_view work_date);

// Prepares `sql` and binds `args`; failures read `prefix` + SQLite's text.
template <class... Args>
Result<db::Statement> prepare_bound(db::Connection& connection, std::string_view prefix, std::string_view sql,
                                    const Args&... args) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(with_prefix(prefix, statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) return fail(with_prefix(prefix, bound.error()));
  return statement;
}

Result<bool> next_row(db::Statement& statement, std::string_view prefix);

// Runs a writing statement; the number of rows it changed.
template <class... Args>
Result<std::int64_t> run_step(db::Connection& connection, std::string_view prefix, std::string_view sql,
                              const Args&... args) {
  auto changed = connection.run(sql, args...);
  if (!changed) return fail(with_prefix(prefix, changed.error()));
  return *changed;
}

// An IMMEDIATE transaction, so a second correction of the same punches waits
// for the first and then fails on its own checks.
Result<db::Transaction> begin(db::Connection& connection, std::string_view prefix);

// The audit's JSON shapes.
json id_list(const std::vector<std::int64_t>& ids);
json id_time(std::int64_t id, std::string_view timestamp);
json id_time_punch(std::int64_t id, std::string_view timestamp, std::int64_t punch);
json snapshot_json(const CorrectionPunchSnapshot& snapshot);
json snapshot_list(const std::vector<CorrectionPunchSnapshot>& snapshots);

// One audit row from JSON values, each written as text with its own
// serialization prefix; `old_value` or `new_value` null means none.
struct AuditValue {
  const json* value;  // nullptr: stored as NULL
  std::string_view serialize_prefix;
};

Status write_audit(db::Connection& connection, std::string_view action, const std::string& user_id,
                   const std::string& work_date, AuditValue ids, AuditValue old_value, AuditValue new_value,
                   std::string_view reason);

}  // namespace mt::corrections
