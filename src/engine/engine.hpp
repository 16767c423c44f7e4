// The attendance engine as other folders use it: rebuild the derived sessions
// and day evaluations of a date range (alone, or as a recalculation that
// skips finalized payroll periods and reads the result back), and the small
// shift-time, clock-text and overtime rules that other views share.
#pragma once

#include "engine/attendance_engine.hpp"   // reconcile_attendance_range
#include "engine/clock_texts.hpp"         // parse_time_of_day, parse_clock_timestamp, shift_length_minutes
#include "engine/day_evaluation.hpp"      // evaluate_attendance_days
#include "engine/day_overtime.hpp"        // day_overtime_minutes
#include "engine/recalculation.hpp"       // recalculate_range, RecalculateSummary, Timesheet
#include "engine/work_schedule.hpp"       // parse_shift_time, schedule_day_mask_contains, session_status_text
