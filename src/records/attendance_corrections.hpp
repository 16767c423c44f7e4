// Audited corrections of one employee's punches: moving punches to new times
// and adding missing ones, taking such a correction back, and bringing
// soft-deleted punches back. Each command is all or nothing: one transaction,
// and the first check that fails rolls every write back. Every change is kept
// out of finalized payroll periods (finalized_period_guard) and, apart from
// the plain restore, written to `attendance_edit_log` in the shapes the
// interface's edit log reads back for its own undo.
//
// The three commands share a frame: the read side of the database lock, a
// fresh connection, nothing at all for an empty request, else one IMMEDIATE
// transaction. IMMEDIATE takes the write lock at the start, so a second
// correction of the same punches waits (the connection's busy wait) and then
// fails on its own checks rather than on "database is locked".
//
// The four operations below the commands are shared with other writers of
// punches in this folder. Apply, revert and restore each have a file of
// their own (correction_apply.cpp, correction_revert.cpp,
// correction_restore.cpp) beside the steps they share (correction_steps);
// the owner's decision a correction stores on its session, and its undo,
// live in correction_decision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mt::db {
class Connection;
}

namespace mt {

class CommandTable;

// Texts other code and the interface match on.
inline constexpr std::string_view kOpenAttendanceDatabase = "Open attendance database: ";
inline constexpr std::string_view kInvalidAttendanceTimestamp = "Invalid attendance timestamp";
inline constexpr std::string_view kInvalidAttendanceWorkDate = "Invalid attendance work date";
inline constexpr std::string_view kEmployeeMismatch = "Attendance correction employee mismatch";

struct CorrectionEdit {
  std::int64_t id = 0;
  std::string prev_timestamp;  // where the punch must still be
  std::string timestamp;       // where it goes
};

struct CorrectionAddition {
  std::string timestamp;
  std::string user_id;
  std::int64_t status = 0;
  std::int64_t punch = 0;
  std::string punch_label;
  std::string device_serial;
};

// A punch as a correction hid it, so that the undo can check and restore it.
struct CorrectionPunchSnapshot {
  std::int64_t id = 0;
  std::string timestamp;
  std::int64_t punch = 0;
  std::string device_serial;

  friend bool operator==(const CorrectionPunchSnapshot&, const CorrectionPunchSnapshot&) = default;
};

// The session the owner corrects: its check-in and check-out punches as they
// were before the correction (an edit keeps a punch's id); none for a side
// that had no punch, which an addition then supplies.
struct CorrectedSession {
  std::optional<std::int64_t> check_in_id;
  std::optional<std::int64_t> check_out_id;
};

struct ApplyCorrectionInput {
  std::vector<CorrectionEdit> edits;
  std::vector<CorrectionAddition> additions;
  std::string user_id;  // the employee's terminal user number
  std::string work_date;
  std::optional<std::string> reason;
  // With a session, the two punches the correction leaves are stored as the
  // owner's decision on it (correction_decision.hpp).
  std::optional<CorrectedSession> session;
};

// A session row's decision columns, as a correction found or left them.
struct SessionDecisionRow {
  std::optional<std::int64_t> punch_in_id, punch_out_id;
  std::optional<std::string> check_in, check_out;
  std::optional<std::int64_t> duration_minutes;
  std::string status;
  std::int64_t is_overnight = 0;
  std::int64_t needs_admin_review = 0;
  std::string review_status;
  std::optional<std::string> reviewed_by, reviewed_at, admin_notes;

  friend bool operator==(const SessionDecisionRow&, const SessionDecisionRow&) = default;
};

// The decision a correction stored: the row, and what it held before (none
// when the correction wrote the row), so that the undo can put it back.
struct StoredDecision {
  std::int64_t session_id = 0;
  std::string work_date;
  std::optional<std::int64_t> punch_in_id, punch_out_id;  // as decided
  std::optional<std::string> check_in, check_out;         // as decided, for the edit history to show
  std::optional<SessionDecisionRow> previous;
};

struct ApplyCorrectionResult {
  std::int64_t updated = 0;
  std::vector<std::int64_t> added_ids;
  std::vector<std::int64_t> merged_ids;
  std::vector<CorrectionPunchSnapshot> merged_punches;
  // False when the punches and the session already read as the correction
  // asks: nothing was written.
  bool changed = false;
  std::optional<StoredDecision> decision;
  // The edit history's entry of a stored decision, which its undo names.
  std::optional<std::int64_t> log_id;
};

struct RevertEdit {
  std::int64_t id = 0;
  std::string from_timestamp;  // where the punch must be now
  std::string timestamp;       // the stored value it gets back
};

struct RevertCorrectionInput {
  std::vector<RevertEdit> edits;
  std::vector<std::int64_t> delete_ids;  // punches the correction added by hand
  std::vector<CorrectionPunchSnapshot> restore_punches;
  std::string user_id;
  std::string work_date;
  std::optional<StoredDecision> decision;  // as the correction returned it
  // The edit history's entry being taken back. It is refused once a later
  // entry took it back or holds a decision on the same session: the row alone
  // cannot tell the entry's decision from an equal one made after it.
  std::optional<std::int64_t> source_log_id;
};

struct RestoreDeletedPunchesInput {
  std::vector<std::int64_t> ids;
  std::string user_id;
  std::string work_date;
};

// The three commands' work on an open connection: the emptiness test, the
// transaction and everything in it. The command handlers add the lock and
// the connection around them.
Result<ApplyCorrectionResult> apply_attendance_correction(db::Connection& connection,
                                                          const ApplyCorrectionInput& input);
Status revert_attendance_correction(db::Connection& connection, const RevertCorrectionInput& input);
Result<std::int64_t> restore_deleted_attendance(db::Connection& connection, const RestoreDeletedPunchesInput& input);

// First half of a two-phase move: parks the live punch `id` of `user_id`,
// which must sit at `previous_timestamp`, at a value unique to it on the same
// day, and marks it corrected. Returns that staging value. While every moved
// punch is parked, no move can collide with another one's old place.
Result<std::string> stage_punch_time_change(db::Connection& connection, std::string_view user_id, std::int64_t id,
                                            std::string_view previous_timestamp);
// Second half: from the staging value to `target`.
Status complete_punch_time_change(db::Connection& connection, std::string_view user_id, std::int64_t id,
                                  std::string_view staging_timestamp, std::string_view target);
// Sessions that start or end on a punch about to leave the live set lose
// their link to it, and their review: a decided one goes back to review,
// any other is reset. Timesheets lose the link.
Status reset_derived_review_for_punch(db::Connection& connection, const std::vector<std::int64_t>& ids);
// One audit row; `attendance_ids`, `old_value` and `new_value` are JSON texts.
Status insert_edit_log_entry(db::Connection& connection, std::string_view action, std::string_view user_id,
                             std::string_view work_date, std::string_view attendance_ids,
                             const std::optional<std::string>& old_value, const std::optional<std::string>& new_value,
                             std::string_view reason);

// apply_attendance_correction, revert_attendance_correction,
// restore_deleted_attendance; each takes its record under "input".
void register_attendance_corrections_commands(CommandTable& table);

}  // namespace mt
