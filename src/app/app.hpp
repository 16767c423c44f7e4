// What other folders use of the application core besides the dispatcher's
// header: the integrity probe, database snapshots and backup summaries.
#pragma once

#include "app/backup.hpp"
#include "app/setup.hpp"
