// The correction: punches moved to new times and missing ones added, in one
// IMMEDIATE transaction. Every moved punch is parked on a staging value
// first, so that two punches can swap their times and a punch that a move
// lands on is hidden as a duplicate (and remembered for the undo).
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/finalized_period_guard.hpp"
#include "records/attendance_corrections.hpp"
#include "records/correction_decision.hpp"
#include "records/correction_steps.hpp"

namespace mt {
namespace {

using namespace corrections;

constexpr std::string_view kBeginCorrection = "Begin attendance correction: ";
constexpr std::string_view kReadIdentity = "Read attendance correction identity: ";
constexpr std::string_view kCheckDuplicate = "Check duplicate attendance punch: ";
constexpr std::string_view kReadDuplicate = "Read duplicate attendance punch: ";
constexpr std::string_view kHideDuplicate = "Hide duplicate attendance punch: ";
constexpr std::string_view kCheckExisting = "Check existing attendance punch: ";
constexpr std::string_view kInsertManual = "Insert manual attendance punch: ";
constexpr std::string_view kSerializeAudit = "Serialize correction audit: ";
constexpr std::string_view kCommitCorrection = "Commit attendance correction: ";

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
// terminal; the moment in either spelling, as USB files store a "T") and
// lists each once, with what the undo needs to restore it.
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
                                   "SELECT id FROM attendance "
                                   "WHERE timestamp IN (replace(?1, 'T', ' '), replace(?1, ' ', 'T')) "
                                   "AND user_id = ?2 AND punch = ?3 AND device_serial = ?4 AND deleted_at IS NULL "
                                   "AND id != ?5 LIMIT 1",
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

// Each addition stands for a punch: the employee's live punch already
// stored in that minute (whatever its kind or terminal, since a time typed to
// the minute names it), else one inserted by hand.
Result<std::vector<AdditionPunch>> place_additions(db::Connection& connection, const ApplyCorrectionInput& input) {
  std::vector<AdditionPunch> placed;
  for (const auto& addition : input.additions) {
    if (addition.user_id != input.user_id) return fail(std::string(kEmployeeMismatch));
    auto existing = prepare_bound(connection, kCheckExisting,
                                  "SELECT id FROM attendance WHERE user_id = ?2 AND deleted_at IS NULL "
                                  "AND substr(replace(timestamp, 'T', ' '), 1, 16) = substr(?1, 1, 16) "
                                  "ORDER BY replace(timestamp, 'T', ' ') = ?1 DESC, punch = ?3 DESC, "
                                  "device_serial = ?4 DESC, id LIMIT 1",
                                  addition.timestamp, input.user_id, addition.punch, addition.device_serial);
    if (!existing) return fail(existing.error());
    auto found = next_row(*existing, kCheckExisting);
    if (!found) return fail(found.error());
    if (*found) {
      placed.push_back({&addition, existing->int64(0), false});
      continue;
    }
    auto added = run_step(connection, kInsertManual,
                          "INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, "
                          "source, corrected_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'manual', 'manual')",
                          addition.timestamp, input.user_id, addition.status, addition.punch, addition.punch_label,
                          addition.device_serial);
    if (!added) return fail(added.error());
    placed.push_back({&addition, connection.last_insert_rowid(), true});
  }
  return placed;
}

// The punches the correction inserted, as the audit lists them.
json inserted_punches(const std::vector<AdditionPunch>& placed) {
  json added = json::array();
  for (const auto& punch : placed) {
    if (punch.inserted) added.push_back(id_time_punch(punch.id, punch.addition->timestamp, punch.addition->punch));
  }
  return added;
}

// A correction that stored the owner's decision is one "edit_time" entry,
// whatever it moved or added: the entry holds all that its Undo sends back
// (the punches added by hand and the decision too), so that taking it back
// from the edit history gives the day back as the Undo does. Its ids are
// those of the moved punches, then those the additions stand for.
Status audit_decided_correction(db::Connection& connection, const ApplyCorrectionInput& input,
                                ApplyCorrectionResult& result, const std::vector<AdditionPunch>& placed, json ids,
                                json before, json after) {
  for (const auto& punch : placed) {
    if (std::find(ids.begin(), ids.end(), json(punch.id)) == ids.end()) ids.push_back(punch.id);
  }
  after["added"] = inserted_punches(placed);
  after["decision"] = decision_json(*result.decision);
  if (auto ok = write_audit(connection, kActionEditTime, input.user_id, input.work_date, {&ids, kSerializeAudit},
                            {&before, kSerializeAudit}, {&after, kSerializeAudit}, input.reason.value_or(""));
      !ok) {
    return ok;
  }
  result.log_id = connection.last_insert_rowid();
  return {};
}

Status audit_correction(db::Connection& connection, const ApplyCorrectionInput& input, ApplyCorrectionResult& result,
                        const std::vector<AdditionPunch>& placed) {
  const std::string reason = input.reason.value_or("");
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
  if (result.decision) {
    return audit_decided_correction(connection, input, result, placed, std::move(ids), std::move(before),
                                    std::move(after));
  }
  if (!input.edits.empty()) {
    if (auto ok = write_audit(connection, kActionEditTime, input.user_id, input.work_date, {&ids, kSerializeAudit},
                              {&before, kSerializeAudit}, {&after, kSerializeAudit}, reason);
        !ok) {
      return ok;
    }
  }
  const json added = inserted_punches(placed);
  if (!added.empty()) {
    json added_ids = json::array();
    for (const json& punch : added) added_ids.push_back(punch["id"]);
    if (auto ok = write_audit(connection, kActionAddPunch, input.user_id, input.work_date,
                              {&added_ids, kSerializeAudit}, {nullptr, kSerializeAudit}, {&added, kSerializeAudit},
                              reason);
        !ok) {
      return ok;
    }
  }
  return {};
}

}  // namespace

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
  auto placed = place_additions(connection, input);
  if (!placed) return fail(placed.error());
  for (const auto& punch : *placed) {
    if (punch.inserted) result.added_ids.push_back(punch.id);
  }
  if (auto ok = store_correction_decision(connection, input, *placed, result); !ok) return fail(ok.error());
  result.changed = result.changed || !input.edits.empty() || !result.added_ids.empty();
  // Nothing moved, nothing added, the session already as asked: there is
  // nothing to keep, and nothing for the edit history.
  if (!result.changed) return result;
  if (auto ok = audit_correction(connection, input, result, *placed); !ok) return fail(ok.error());
  if (result.decision) {
    if (auto ok = stamp_decision_time(connection, *result.decision); !ok) return fail(ok.error());
  }
  if (auto ok = transaction->commit(); !ok) return fail(with_prefix(kCommitCorrection, ok.error()));
  result.updated = static_cast<std::int64_t>(input.edits.size());
  return result;
}
}  // namespace mt
