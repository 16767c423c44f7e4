// Taking a correction back: moved punches return to their stored times, the
// duplicates the correction hid come back unchanged, and punches it added by
// hand are hidden again; each part is checked against what the correction
// left before anything is written, and audited with the reason "undo".
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/finalized_period_guard.hpp"
#include "records/attendance_corrections.hpp"
#include "records/correction_decision.hpp"
#include "records/correction_steps.hpp"

namespace mt {
namespace {

using namespace corrections;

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
constexpr std::string_view kReadTakenBack = "Read attendance edit taken back: ";
constexpr std::string_view kSerializeRevertAudit = "Serialize correction revert audit: ";

std::string changed_since_correction(std::int64_t id) {
  return "Attendance record " + std::to_string(id) + " changed since the correction";
}
std::string stale_manual_record(std::int64_t id) {
  return "Manual attendance record " + std::to_string(id) + " changed or no longer exists";
}

std::string no_longer_last_word(std::int64_t entry_id) {
  return "Attendance edit " + std::to_string(entry_id) + " was taken back or overtaken by a later edit";
}

// The history entry being taken back must be the employee's, and still the
// last word on what it decided: no later entry names it as taken back, and
// no later entry holds a decision on the same session (its row, or one of
// its two punches). The stored row alone cannot tell the entry's decision
// from an equal one made after it.
Status refuse_unless_last_word(db::Connection& connection, const RevertCorrectionInput& input) {
  if (!input.source_log_id) return {};
  const std::int64_t entry_id = *input.source_log_id;
  auto own = prepare_bound(connection, kReadTakenBack,
                           "SELECT 1 FROM attendance_edit_log WHERE id = ?1 AND user_id = ?2", entry_id, input.user_id);
  if (!own) return fail(own.error());
  auto found = next_row(*own, kReadTakenBack);
  if (!found) return fail(found.error());
  if (!*found) return fail(no_longer_last_word(entry_id));
  const StoredDecision* decision = input.decision ? &*input.decision : nullptr;
  auto later = prepare_bound(
      connection, kReadTakenBack,
      "SELECT 1 FROM attendance_edit_log WHERE id > ?1 AND user_id = ?2 AND ("
      "(CASE WHEN json_valid(old_value) THEN json_extract(old_value, '$.sourceLogId') END) = ?1 OR "
      "(?3 IS NOT NULL AND CASE WHEN json_valid(new_value) THEN CASE WHEN json_type(new_value, '$.decision') = "
      "'object' THEN json_extract(new_value, '$.decision.sessionId') = ?3 OR "
      "json_extract(new_value, '$.decision.punchInId') IN (?4, ?5) OR "
      "json_extract(new_value, '$.decision.punchOutId') IN (?4, ?5) ELSE 0 END ELSE 0 END)) LIMIT 1",
      entry_id, input.user_id, decision ? std::optional<std::int64_t>(decision->session_id) : std::nullopt,
      decision ? decision->punch_in_id : std::nullopt, decision ? decision->punch_out_id : std::nullopt);
  if (!later) return fail(later.error());
  auto overtaken = next_row(*later, kReadTakenBack);
  if (!overtaken) return fail(overtaken.error());
  if (*overtaken) return fail(no_longer_last_word(entry_id));
  return {};
}

// A revert of a correction that stored a decision is one entry, as the
// correction was, naming what it took back: the moved punches with their
// times before and after, the punches it hid and brought back, and the
// decision. Its ids are only the punches it moved, hid or brought back; the
// decision's own punches are not named, so that the entry does not send a
// decision the revert put back to review.
Status audit_decided_revert(db::Connection& connection, const RevertCorrectionInput& input,
                            const json& hidden_punches) {
  json ids = json::array();
  const auto name = [&ids](std::int64_t id) {
    if (std::find(ids.begin(), ids.end(), json(id)) == ids.end()) ids.push_back(id);
  };
  json before = json::array();
  json after = json::array();
  for (const auto& edit : input.edits) {
    name(edit.id);
    before.push_back(id_time(edit.id, edit.from_timestamp));
    after.push_back(id_time(edit.id, edit.timestamp));
  }
  for (auto id : input.delete_ids) name(id);
  for (const auto& snapshot : input.restore_punches) name(snapshot.id);
  json taken_back = json::object();
  if (input.source_log_id) taken_back["sourceLogId"] = *input.source_log_id;
  taken_back["edits"] = std::move(before);
  taken_back["decision"] = decision_json(*input.decision);
  json put_back = json::object();
  put_back["edits"] = std::move(after);
  put_back["hidden"] = hidden_punches;
  put_back["restored"] = snapshot_list(input.restore_punches);
  return write_audit(connection, kActionCorrectionRevert, input.user_id, input.work_date,
                     {&ids, kSerializeRevertAudit}, {&taken_back, kSerializeRevertAudit},
                     {&put_back, kSerializeRevertAudit}, kUndoReason);
}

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
  if (input.decision) return audit_decided_revert(connection, input, hidden_punches);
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

}  // namespace

Status revert_attendance_correction(db::Connection& connection, const RevertCorrectionInput& input) {
  if (input.edits.empty() && input.delete_ids.empty() && input.restore_punches.empty() && !input.decision) return {};
  auto transaction = begin(connection, kBeginUndo);
  if (!transaction) return fail(transaction.error());
  if (auto ok = check_work_date(input.work_date); !ok) return ok;
  if (auto ok = ensure_not_in_finalized_period(connection, input.work_date); !ok) return ok;
  if (auto ok = guard_undo_dates(connection, input); !ok) return ok;
  if (auto ok = refuse_unless_last_word(connection, input); !ok) return ok;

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
  // The session's row goes back before the added punches leave: leaving,
  // they would reset the review of the row that holds them.
  auto put_back = restore_correction_decision(connection, input);
  if (!put_back) return fail(put_back.error());
  // Nothing else to undo and no decision left to put back: the revert would
  // change nothing, which is no success.
  if (input.decision && *put_back == 0 && input.edits.empty() && input.delete_ids.empty() &&
      input.restore_punches.empty()) {
    return fail("Attendance session " + std::to_string(input.decision->session_id) +
                " no longer holds the decision the revert takes back");
  }
  auto hidden_punches = read_manual_punches(connection, input);
  if (!hidden_punches) return fail(hidden_punches.error());
  if (auto ok = reset_derived_review_for_punch(connection, input.delete_ids); !ok) return ok;
  if (auto ok = hide_manual_punches(connection, input); !ok) return ok;
  if (auto ok = audit_undo(connection, input, *hidden_punches); !ok) return ok;
  if (auto ok = transaction->commit(); !ok) return fail(with_prefix(kCommitUndo, ok.error()));
  return {};
}
}  // namespace mt
