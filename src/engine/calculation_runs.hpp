// A recalculation's own record: the dates (and employee) it rebuilt, the
// largest punch id stored when it began reading, and when it began, to the
// millisecond. A day it covered counts as calculated from then on, also where
// the run found every row right and wrote none; a punch with a larger id came
// after what it read, whatever second it was stored in. A run's record takes
// the place of the records of its own employees that it covers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"

namespace mt::engine {

struct CalculationStart {
  std::int64_t punches_through = 0;
  std::string started_at;  // "YYYY-MM-DD HH:MM:SS.SSS"
};

// Read before the run reads anything.
Result<CalculationStart> begin_calculation(db::Connection& connection);

// Written once the run over [from, to] (of `user`, or of everybody) is done,
// unless an earlier record already stands for it.
Status record_calculation(db::Connection& connection, const CalculationStart& start, std::string_view from,
                          std::string_view to, const std::optional<std::string>& user);

struct CalculationRun {
  std::optional<std::string> user_id;  // none: every employee
  std::string from_date, to_date;
  std::int64_t punches_through = 0;
  std::string started_at;

  bool covers(std::string_view user, std::string_view date) const {
    return (!user_id || *user_id == user) && from_date <= date && date <= to_date;
  }
};

// The runs that share a date with [from, to], the latest first.
Result<std::vector<CalculationRun>> calculation_runs_over(db::Connection& connection, std::string_view from,
                                                          std::string_view to);

// The latest of `runs` (as read above) that covers the employee's date.
const CalculationRun* latest_run_covering(const std::vector<CalculationRun>& runs, std::string_view user,
                                          std::string_view date);

}  // namespace mt::engine
