// The attendance engine's interface commands: recalculation (`punchtally`),
// session review, timesheets and the recalculation audit log, the hours
// summary and the data-quality diagnosis. Each opens its own connection and
// takes no application lock.
#pragma once

#include "dispatch/dispatch.hpp"

namespace mt::engine {

void register_engine_commands(CommandTable& table);

}  // namespace mt::engine
