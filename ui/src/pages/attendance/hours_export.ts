// The hours CSV: one row per employee and day. Names come from terminals, so
// every cell goes through the formula guard of the shared writer.
import { build_csv, quoted_csv_cell } from '../../lib/csv';
import type { HoursSummaryUser } from '../../lib/commands';
import { day_overtime_minutes } from '../../lib/hours';
import type { SummaryDay } from './summary';

// The day columns both hours exports (sessions and time cards) begin with.
export const hours_column_keys = [
  'attendance.hours.col.name',
  'attendance.hours.col.user_id',
  'attendance.hours.col.date',
  'attendance.hours.col.in',
  'attendance.hours.col.out',
  'attendance.hours.col.hours',
  'attendance.hours.col.expected',
  'attendance.hours.col.missing',
  'attendance.hours.col.ot',
  'attendance.hours.col.shift',
] as const;

// The minutes awaiting review stand last, apart from the hours, which leave
// them out as payroll does until they are approved.
export const hours_csv_header_keys = [...hours_column_keys, 'attendance.anomaly.late', 'attendance.hours.incomplete', 'attendance.hours.col.pending'] as const;

const above_zero = (value: number | null | undefined, text: (value: number) => string) => (Number(value) > 0 ? text(Number(value)) : '');
const yes = (flag: boolean) => (flag ? 'yes' : '');

export function hours_csv(
  summary: readonly HoursSummaryUser[],
  days_of: (user_id: string) => readonly SummaryDay[],
  headers: readonly string[],
): { text: string; rows: number } {
  const rows: unknown[][] = [];
  for (const user of summary) {
    for (const day of days_of(user.user_id)) {
      rows.push([
        user.name,
        user.user_id,
        day.date,
        day.clock_in ?? '',
        day.clock_out ?? '',
        day.hours === null || day.hours === undefined ? '' : Number(day.hours).toFixed(2),
        above_zero(day.expected_minutes, (minutes) => (minutes / 60).toFixed(2)),
        above_zero(day.reading.missing_minutes, String),
        // The overtime the time card shows, not the engine's raw figure,
        // which counts a whole unscheduled day.
        above_zero(day_overtime_minutes(day), String),
        day.scheduled?.name ?? '',
        yes(Boolean(day.late)),
        yes(day.reading.missing_punch),
        above_zero(day.pending_minutes, String),
      ]);
    }
  }
  return { text: build_csv(rows, headers, quoted_csv_cell, { final_line_feed: false }), rows: rows.length };
}
