// The shift catalogue commands: list, save (create or change) and archive.
// Shifts are never deleted; an archived one stays listed and keeps showing in
// old plans.
#pragma once

#include <cstdint>
#include <optional>

#include "core/db.hpp"
#include "core/result.hpp"
#include "schedule/shift_records.hpp"

namespace mt::schedule {

inline constexpr std::string_view kShiftNameRequired = "Shift name is required";

Result<std::vector<ShiftDef>> list_shift_defs(db::Connection& connection);
// Checks the input (name not blank, clock times) before touching the
// database; an `id` that names no shift writes nothing and fails.
Status check_shift_def_input(const ShiftDefInput& input);
Result<ShiftDef> save_shift_def(db::Connection& connection, const std::optional<std::int64_t>& id,
                                const ShiftDefInput& input);
Status set_shift_def_archived(db::Connection& connection, std::int64_t id, bool archived);

// get_shift_defs, save_shift_def, set_shift_def_archived.
void register_shift_catalogue_commands(CommandTable& table);

}  // namespace mt::schedule
