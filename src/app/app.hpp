// What other folders use of the application core besides the dispatcher's
// header: the integrity probe, database snapshots and backup summaries, the
// restore, re-encryption and diagnostics workers.
#pragma once

#include "app/backup.hpp"
#include "app/export_diagnostics.hpp"
#include "app/reencrypt.hpp"
#include "app/restore.hpp"
#include "app/setup.hpp"
