// The command `punchtally` over the shared recalculation routine, and the
// JSON forms of its summary and of a timesheet row (also the rows of
// `get_timesheets`).
#pragma once

#include "dispatch/dispatch.hpp"
#include "engine/recalculation.hpp"

namespace mt::engine {

void to_json(json& out, const Timesheet& row);
void to_json(json& out, const RecalculateSummary& summary);

// punchtally (fromDate, toDate, userId?, dryRun?, skipFinalizedPeriods?):
// always splits around finalized periods (trigger "app").
void register_recalculation_commands(CommandTable& table);

}  // namespace mt::engine
