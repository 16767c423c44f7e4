/*
 * Passes one command table to the calendar, catalogue, plan and swap registrations in turn, so a
 * single call adds the scheduler's commands.
 */
#include "schedule/schedule.hpp"

#include "schedule/shift_calendar.hpp"
#include "schedule/shift_catalogue.hpp"
#include "schedule/shift_plans.hpp"
#include "schedule/shift_swaps.hpp"

namespace mt::schedule {

void register_schedule_commands(CommandTable& table) {
  register_shift_calendar_commands(table);
  register_shift_catalogue_commands(table);
  register_shift_plan_commands(table);
  register_shift_swap_commands(table);
}

}  // namespace mt::schedule
