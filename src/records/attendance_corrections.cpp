// The three correction commands: their records read from the call's
// arguments and the frame around the work (the work itself lives in
// correction_apply, correction_revert and correction_restore, beside the
// shared steps of correction_steps).
#include "records/attendance_corrections.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>

#include "core/dates.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/record_reader.hpp"
#include "records/correction_decision.hpp"
#include "records/correction_steps.hpp"

namespace mt {
namespace {

using namespace corrections;

// --- records from the call's arguments -----------------------------------

// The correction records are strict: every listed field is required (only
// `reason` may be missing or null), ids and kinds are integers without a
// fraction, and keys nobody reads are ignored. Failures name the field's
// path, since the records nest lists of records.

constexpr std::string_view kMap = "a map";

// A new time may come in either spelling the program reads (USB files store
// a "T"); it is written in the one every writer stores. A text that does not
// read stays as it came, for the correction to refuse.
void spell_as_stored(std::string& timestamp) {
  if (const auto time = parse_timestamp_text(timestamp)) timestamp = format_timestamp(*time);
}

void read_edit(RecordReader& fields, CorrectionEdit& edit) {
  fields.integer("id", edit.id);
  fields.text("prevTimestamp", edit.prev_timestamp);
  fields.text("timestamp", edit.timestamp);
  spell_as_stored(edit.timestamp);
}

void read_addition(RecordReader& fields, CorrectionAddition& addition) {
  fields.text("timestamp", addition.timestamp);
  spell_as_stored(addition.timestamp);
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
  if (!fields.ok()) return fields.result(std::move(input));
  auto session = read_corrected_session(value, "session");
  if (!session) return fail(session.error());
  input.session = std::move(*session);
  return input;
}

Result<RevertCorrectionInput> read_revert_input(const json& value) {
  RevertCorrectionInput input;
  auto fields = RecordReader::located(value, kMap);
  read_records(fields, "edits", input.edits, read_revert_edit);
  fields.integer_list("deleteIds", input.delete_ids);
  read_records(fields, "restorePunches", input.restore_punches, read_snapshot);
  fields.text("userId", input.user_id);
  fields.text("workDate", input.work_date);
  fields.optional_integer("sourceLogId", input.source_log_id);
  if (!fields.ok()) return fields.result(std::move(input));
  auto decision = read_decision(value, "decision");
  if (!decision) return fail(decision.error());
  input.decision = std::move(*decision);
  return input;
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
  out["changed"] = result.changed;
  out["decision"] = result.decision ? decision_json(*result.decision) : json(nullptr);
  out["logId"] = result.log_id ? json(*result.log_id) : json(nullptr);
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
