// Attendance records and review as other folders use it.
#pragma once

#include "records/absences.hpp"   // record_absence
#include "records/dashboard.hpp"  // get_dashboard_stats
#include "records/leave.hpp"      // leave requests
