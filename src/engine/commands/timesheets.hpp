// Read-only views of two derived tables that nothing in the program fills any
// more: the legacy `timesheets` rows and the newest `recalculate_audit_log`
// rows. They report whatever an older database still holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "engine/recalculation.hpp"

namespace mt::engine {

struct RecalculateAuditLog {
  std::int64_t id = 0;
  std::string from_date;
  std::string to_date;
  std::optional<std::string> user_id;
  std::int64_t affected_count = 0;
  std::string previous_values;
  std::string new_values;
  std::string trigger_source;
  std::string created_at;
};
void to_json(json& out, const RecalculateAuditLog& row);

inline constexpr std::int64_t kDefaultAuditLogLimit = 20;

// Dates compared as text, both included; ordered by user, then date.
Result<std::vector<Timesheet>> list_timesheets(db::Connection& connection, std::string_view from,
                                               std::string_view to, const std::optional<std::string>& user);

// Newest first; a negative limit reads every row.
Result<std::vector<RecalculateAuditLog>> list_recalculate_audit_logs(db::Connection& connection,
                                                                      std::int64_t limit);

// get_timesheets (fromDate, toDate, userId?) and
// get_recalculate_audit_logs (limit?).
void register_timesheet_commands(CommandTable& table);

}  // namespace mt::engine
