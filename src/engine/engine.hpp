// The attendance engine as other folders use it: rebuild the derived sessions
// and day evaluations of a date range, and the small shift-time rules that
// other views share.
#pragma once

#include "engine/attendance_engine.hpp"   // reconcile_attendance_range
#include "engine/day_evaluation.hpp"      // evaluate_attendance_days
#include "engine/work_schedule.hpp"       // parse_shift_time, schedule_day_mask_contains, session_status_text
