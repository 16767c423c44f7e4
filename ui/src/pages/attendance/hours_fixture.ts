// Summary rows for the hours view's tests, complete unless a test says otherwise.
import type { HoursDay, HoursSummaryUser } from '../../lib/commands';
import type { SummaryDay } from './summary';

export function hours_day(change: Partial<HoursDay> = {}): HoursDay {
  return {
    date: '2026-03-02',
    clock_in: '2026-03-02 08:00:00',
    clock_out: '2026-03-02 15:30:00',
    hours: 7.5,
    minutes: 450,
    overnight: false,
    late: false,
    late_minutes: 0,
    early_leave: false,
    leave_early_minutes: 0,
    missing_punch: false,
    overtime_minutes: 0,
    scheduled: null,
    record_ids: [1, 2],
    is_unscheduled: false,
    needs_admin_review: false,
    review_status: 'NONE',
    expected_minutes: 480,
    actual_minutes: 450,
    missing_minutes: 30,
    expected_source: 'shift',
    short_time: true,
    pending_minutes: 0,
    settled: false,
    ...change,
  };
}

export function summary_day(user_id: string, change: Partial<HoursDay> = {}, reading: Partial<SummaryDay['reading']> = {}): SummaryDay {
  const day = hours_day(change);
  return {
    ...day,
    user_id,
    reading: { missing_punch: day.missing_punch, in_progress: false, missing_minutes: day.missing_minutes, short_time: day.short_time, ...reading },
  };
}

export function hours_user(user_id: string, name: string, days: HoursDay[]): HoursSummaryUser {
  const minutes = days.reduce((total, day) => total + Number(day.minutes ?? 0), 0);
  const present = days.filter((day) => day.hours !== null).length;
  return {
    user_id,
    name,
    days,
    total_minutes: minutes,
    total_hours: minutes / 60,
    total_overtime_minutes: 0,
    days_present: present,
    days_late: 0,
    days_incomplete: 0,
    days_scheduled: 0,
    avg_hours: present > 0 ? minutes / 60 / present : null,
    total_pending_minutes: days.reduce((total, day) => total + Number(day.pending_minutes ?? 0), 0),
  };
}
