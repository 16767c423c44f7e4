// Direct plan changes of one date, outside the scheduler page's publish
// step: swapping two employees' expected shifts and putting one employee on
// a named shift. Both write confirmed assignments created by "admin" and
// report every failure as a database error.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"
#include "schedule/schedule.hpp"

namespace mt::schedule {

inline constexpr std::string_view kSwappedShiftNote = "Swapped Shift";
inline constexpr std::string_view kManualOverrideNote = "Manual Override";

// Each side receives what decided the other side's day (assignment,
// template or nothing planned): shift id, name, colour and times. Both rows
// are written in one transaction or not at all.
Status swap_shifts(db::Connection& connection, std::int64_t user_a, std::int64_t user_b, std::string_view date);
// Links the first catalogue shift of that exact name (archived ones too);
// a name not in the catalogue is stored with no shift id.
Status override_shift(db::Connection& connection, std::int64_t user_id, std::string_view date,
                      std::string_view new_shift);

// swap_shifts, override_shift.
void register_shift_swap_commands(CommandTable& table);

}  // namespace mt::schedule
