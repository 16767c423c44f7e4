// The attendance records subsystem as other folders use it.
#pragma once

#include "records/attendance_corrections.hpp"  // corrections, undo, restore; the shared punch operations
#include "records/finalized_period_guard.hpp"  // ensure_not_in_finalized_period
