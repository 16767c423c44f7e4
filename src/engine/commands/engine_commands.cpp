/*
 * Passes one command table to the registration function of each command group in turn. Each group
 * adds its own entries, and the function itself keeps no state.
 */
#include "engine/commands/engine_commands.hpp"

#include "engine/commands/data_quality.hpp"
#include "engine/commands/hours_summary.hpp"
#include "engine/commands/recalculation_commands.hpp"
#include "engine/commands/session_review.hpp"
#include "engine/commands/timesheets.hpp"

namespace mt::engine {

void register_engine_commands(CommandTable& table) {
  register_recalculation_commands(table);
  register_session_review_commands(table);
  register_timesheet_commands(table);
  register_hours_summary_commands(table);
  register_data_quality_commands(table);
}

}  // namespace mt::engine
