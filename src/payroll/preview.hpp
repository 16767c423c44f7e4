// payroll_preview: what a run over a date range would pay, computed on a
// connection of its own and answered without saving anything or taking the
// payroll write lock.
#pragma once

#include "dispatch/dispatch.hpp"

namespace mt::payroll {

void register_preview_commands(CommandTable& table);

}  // namespace mt::payroll
