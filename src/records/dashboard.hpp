// The dashboard's figures for the last 1 to 90 days ending today (local
// time): late employee-days from the stored day evaluations, the share of
// scheduled employees who checked in, and leave requests filed per day. It
// only reads, so lateness reflects the last recalculation.
//
// "Scheduled" here is the union of the plan's two sources: every dated
// assignment that is neither blank nor cancelled, and every non-blank weekly
// template in force on the date. It is deliberately not the resolved shift
// calendar: a blank ("off") or cancelled assignment does not take a templated
// employee out of the set, and removed employees named by the plan still
// count (they can never be present). Requests are grouped by the UTC date of
// their creation stamp. The dates of the window holding a day that is not
// current (engine/commands/days_current.hpp), outside finalized periods, are
// named so that the interface recalculates them and reads again: lateness and
// coverage then agree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt::records {

inline constexpr int kMaxDashboardDays = 90;

// JSON keys in this order.
struct DashboardStats {
  std::int64_t late_today = 0;
  std::int64_t late_total = 0;
  std::vector<std::string> late_labels;
  std::vector<std::int64_t> late_counts;
  double coverage_today = 0;  // percent, unrounded; 0 when nobody is scheduled
  std::int64_t coverage_scheduled = 0;
  std::int64_t coverage_present = 0;
  std::vector<std::string> coverage_labels;
  std::vector<double> coverage_values;
  std::int64_t pending_count = 0;
  std::vector<std::string> pending_labels;
  std::vector<std::int64_t> pending_counts;
  std::vector<std::string> dates_not_current;  // ascending
};
void to_json(json& out, const DashboardStats& stats);

// "H:M" with optional white space around either number and an optional "+";
// hour 0..23, minute 0..59. Failure:
//   Invalid shift start time: "<text as received>" (expected HH:MM)
Status check_shift_start(std::string_view text);

// Below 2 gives 1, above 90 gives 90.
int clamp_dashboard_days(std::int64_t days);

// The window of `days` dates ending `today`; each step's failure text.
Result<DashboardStats> compute_dashboard_stats(db::Connection& connection, const Date& today, int days);

// get_dashboard_stats.
void register_dashboard_commands(CommandTable& table);

}  // namespace mt::records
