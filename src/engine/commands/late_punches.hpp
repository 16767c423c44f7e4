// Punches the engine has not seen yet: live punches dated within a range that
// were stored after the latest calculation of their employee's sessions on
// that date, and that no session of that date or of the date before (a
// night's check-out) names. A day holding one is stale however its sessions
// read. Times are compared as the database writes them, to the second, so a
// punch stored in the second the calculation ran counts as seen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"

namespace mt::engine {

struct LatePunchQuestions {
  // The latest `calculated_at` of the employee's sessions on the date, or
  // none when the range holds no session of that day (then no punch is late
  // for it).
  std::function<std::optional<std::string_view>(std::string_view user_id, std::string_view date)> last_calculated;
  // Whether a session already read names the punch; the others are asked of
  // the database.
  std::function<bool(std::int64_t punch_id)> named;
};

// Calls `late` with the employee number and date of each late punch. The
// dates are compared as text, as the range's are; `selection` is a JSON
// array of employee numbers, or none for all.
Status find_late_punches(db::Connection& connection, std::string_view from, std::string_view to,
                         const std::optional<std::string>& selection, const LatePunchQuestions& questions,
                         const std::function<void(std::string_view user_id, std::string_view date)>& late);

}  // namespace mt::engine
