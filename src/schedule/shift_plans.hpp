// Weekly templates and dated assignments: list, save and delete. A save is
// an upsert on the natural key (employee and weekday, employee and date)
// that keeps an existing row's id and creation stamp, and answers the row as
// the resolved read gives it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "schedule/shift_records.hpp"

namespace mt::schedule {

Result<std::vector<ShiftTemplate>> list_shift_templates(db::Connection& connection,
                                                        const std::optional<std::int64_t>& user_id);
// Dates and times are checked before anything is written.
Status check_shift_template_input(const ShiftTemplateInput& input);
Result<ShiftTemplate> save_shift_template(db::Connection& connection, const ShiftTemplateInput& input);
Status delete_shift_template(db::Connection& connection, std::int64_t id);

Result<std::vector<ShiftAssignment>> list_shift_assignments(db::Connection& connection,
                                                            const std::optional<std::int64_t>& user_id,
                                                            std::string_view from_date, std::string_view to_date);
Status check_shift_assignment_input(const ShiftAssignmentInput& input);
// Leaves `created_by` as it was on an existing row.
Result<ShiftAssignment> save_shift_assignment(db::Connection& connection, const ShiftAssignmentInput& input);
Status delete_shift_assignment(db::Connection& connection, std::int64_t id);

// The six template and assignment commands.
void register_shift_plan_commands(CommandTable& table);

}  // namespace mt::schedule
