// A scan of the raw check-in and check-out punches of a date range (one day
// before it to two days after it) for doubtful data: duplicate punches,
// neighbouring punches of one kind, sessions far too long to be one shift,
// and early-morning check-outs without a check-in. It reads `attendance`
// only and changes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt::engine {

struct DataQualityIssue {
  std::string issue_type;  // "duplicate", "orphan_in", "long_session", "orphan_out"
  std::string severity;    // "warning", "error", "info"
  std::string user_id;
  std::string work_date;
  std::vector<std::int64_t> punch_ids;
  std::string description;
  std::string suggested_fix;
};

struct DataQualityReport {
  std::uint64_t scanned_records = 0;
  std::vector<DataQualityIssue> issues;
  std::map<std::string, std::uint64_t> by_type;
  std::vector<std::string> affected_users;  // sorted
};
void to_json(json& out, const DataQualityReport& report);

// Employees in number order; dates that do not read are used unchanged in
// the scan bounds.
Result<DataQualityReport> diagnose_data_quality(db::Connection& connection, std::string_view from,
                                                std::string_view to);

// diagnose_data_quality (fromDate, toDate).
void register_data_quality_commands(CommandTable& table);

}  // namespace mt::engine
