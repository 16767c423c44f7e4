// The attendance engine's hours per employee and day over a date range.
import { invoke } from '../transport';

export type HoursScheduled = {
  shift_id: number | null;
  name: string;
  color: string;
  start_time: string;
  end_time: string;
  scheduled_hours: number;
  status: string;
  source: string;
};

export type HoursDay = {
  date: string;
  clock_in: string | null;
  clock_out: string | null;
  hours: number | null;
  minutes: number | null;
  overnight: boolean;
  late: boolean;
  late_minutes: number;
  early_leave: boolean;
  leave_early_minutes: number;
  missing_punch: boolean;
  overtime_minutes: number;
  scheduled: HoursScheduled | null;
  record_ids: number[];
  is_unscheduled: boolean;
  needs_admin_review: boolean;
  review_status: string | null;
  expected_minutes: number;
  actual_minutes: number;
  missing_minutes: number;
  expected_source: string;
  short_time: boolean;
  // Minutes of sessions awaiting review: in neither `minutes` nor `hours`
  // until approved, as payroll leaves them out.
  pending_minutes: number;
  // A recalculation would leave the day as it is: none of its sessions'
  // punches moved or went, no punch came in after its calculation without
  // being taken into a session, and its shift's timing has not changed since.
  settled: boolean;
  // The finalized payroll period holding the day: paid and closed, nothing on
  // it awaits review or can be decided. Null outside finalized periods.
  finalized_period?: { name: string; start_date: string; end_date: string } | null;
};

export type HoursSummaryUser = {
  user_id: string;
  name: string;
  days: HoursDay[];
  total_minutes: number;
  total_hours: number;
  total_overtime_minutes: number;
  days_present: number;
  days_late: number;
  days_incomplete: number;
  days_scheduled: number;
  avg_hours: number | null;
  total_pending_minutes: number;
};

// Without `userIds` every active employee is summed.
export function get_hours_summary(fromDate: string, toDate: string, userIds: string[] | null = null): Promise<HoursSummaryUser[]> {
  return invoke<HoursSummaryUser[]>('get_hours_summary', { fromDate, toDate, userIds });
}
