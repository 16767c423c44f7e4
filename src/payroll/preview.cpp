/*
 * Reads a date range, payroll adjustments and an optional employee selection from the call, hands
 * them to compute_payroll on a newly opened connection and answers the computation as JSON. The
 * first step that fails ends the call with its own error, so the database is opened only once the
 * arguments have been read.
 */
#include "payroll/preview.hpp"

#include <nlohmann/json.hpp>

#include "payroll/computation.hpp"
#include "payroll/payroll_frame.hpp"

namespace mt::payroll {

void register_preview_commands(CommandTable& table) {
  table.add("payroll_preview", [](CommandContext& call) -> CommandResult {
    auto start = call.required<std::string>("startDate");
    if (!start) return fail(start.error());
    auto end = call.required<std::string>("endDate");
    if (!end) return fail(end.error());
    auto adjustments = call.record("adjustments", read_payroll_adjustments_json);
    if (!adjustments) return fail(adjustments.error());
    // Absent or null: every employee; any list, an empty one too, selects.
    auto selection = call.optional<std::vector<std::int64_t>>("userIds");
    // Tests the read, not whether a selection was given: an absent list passes here as an empty
    // optional.
    if (!selection) return fail(selection.error());

    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto computation = compute_payroll(*connection, *start, *end, *adjustments, *selection);
    if (!computation) return fail(computation.error());
    return json(*computation);
  });
}

}  // namespace mt::payroll
