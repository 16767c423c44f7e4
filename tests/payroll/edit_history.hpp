// The edit history's newest entry, and what its Revert sends back for a
// correction: the entry's recorded values read as the Attendance page reads
// them (ui/src/pages/attendance/edit_log.ts, correction_undo_of_entry).
#pragma once

#include <cstdint>
#include <string>

#include "support/program_fixture.hpp"

namespace mt::testing {

// One row of JSON: an entry with its values parsed, the newest or the one
// with `id`.
inline constexpr const char* kHistoryEntryJson =
    "SELECT json_object('action', action, 'user_id', user_id, 'work_date', work_date, 'attendance_ids', "
    "json(attendance_ids), 'old_value', json(old_value), 'new_value', json(new_value)) FROM attendance_edit_log ";
inline const std::string kNewestHistoryEntry = std::string(kHistoryEntryJson) + "ORDER BY id DESC LIMIT 1";
inline std::string history_entry(std::int64_t id) { return kHistoryEntryJson + ("WHERE id = " + std::to_string(id)); }

// The revert of a correction's "edit_time" entry: the moved punches back,
// the punches it added by hand hidden, the duplicates it hid restored, the
// session's row put back.
inline json history_revert_input(const json& entry) {
  json edits = json::array();
  for (const json& before : entry["old_value"]) {
    for (const json& after : entry["new_value"]["edits"]) {
      if (after["id"] == before["id"])
        edits.push_back({{"id", before["id"]}, {"fromTimestamp", after["timestamp"]}, {"timestamp", before["timestamp"]}});
    }
  }
  json added = json::array();
  for (const json& punch : entry["new_value"].value("added", json::array())) added.push_back(punch["id"]);
  return {{"edits", edits},
          {"deleteIds", added},
          {"restorePunches", entry["new_value"].value("merged", json::array())},
          {"userId", entry["user_id"]},
          {"workDate", entry["work_date"]},
          {"decision", entry["new_value"].value("decision", json(nullptr))}};
}

}  // namespace mt::testing
