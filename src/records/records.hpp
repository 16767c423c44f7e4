// Attendance records and review as other folders use it.
#pragma once

#include "records/absences.hpp"                // record_absence
#include "records/attendance_corrections.hpp"  // corrections, undo, restore; the shared punch operations
#include "records/dashboard.hpp"               // get_dashboard_stats
#include "records/leave.hpp"                   // leave requests
