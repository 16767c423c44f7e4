// Judges each employee-day of a range against the work time expected that day
// and rewrites `attendance_day_evaluations`: expected and actual minutes,
// graces, late, early-departure and missing minutes, a day status and a review
// flag. It also writes the expected minutes into the day's sessions and drops
// the evaluations of days on which nothing is expected any more. The
// evaluation's own review columns survive a rewrite. Only rows that change are
// written: an evaluation or session that already holds its values stays as it
// is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/reconciliation_inputs.hpp"

namespace mt::engine {

// Dates "YYYY-MM-DD", inclusive; `user` is a punch-side employee number or
// none for all. All writes happen in one transaction of its own.
Status evaluate_attendance_days(db::Connection& connection, std::string_view from, std::string_view to,
                                const std::optional<std::string>& user);
// The same with the range's expected shifts as the caller has already read
// them (load_expected_shifts over the same range and active rules).
Status evaluate_attendance_days(db::Connection& connection, std::string_view from, std::string_view to,
                                const std::optional<std::string>& user, const ExpectedShiftMap& expected_shifts);

}  // namespace mt::engine
