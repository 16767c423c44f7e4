// An employee-day's sessions summed for its evaluation: the minutes worked
// (sessions that share punches or times counted once), the first check-in and
// last check-out, and the minutes columns the evaluation writes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/stored_sessions.hpp"
#include "engine/text_arena.hpp"

namespace mt::engine {

// A session's id and the minutes columns the evaluation writes into it; a
// value that is not a whole number reads as none, which no day's value equals.
struct SessionMinutes {
  std::int64_t id = 0;
  bool has_shift = false;
  std::optional<std::int64_t> scheduled, late, early;
};

// Texts are views into those of the sessions the totals were made of.
struct DayTotals {
  EmployeeDayView day;
  std::vector<SessionMinutes> sessions;
  std::int64_t actual_minutes = 0;
  std::optional<std::string_view> first_check_in;
  std::optional<std::string_view> last_check_out;
};

// Ordered by day, one entry per day.
using DayTotalsList = std::vector<DayTotals>;

// Reads the range's sessions of `user` (or of everyone) into per-day totals,
// their texts kept in `texts`.
Status read_day_totals(db::Connection& connection, std::string_view from, std::string_view to,
                       const std::optional<std::string>& user, DayTotalsList& totals, TextArena& texts);

// The same totals from the range's sessions as load_stored_sessions read them
// (every kind), when no row has been written since.
void day_totals_from_rows(const std::vector<StoredSession>& rows, DayTotalsList& totals);

}  // namespace mt::engine
