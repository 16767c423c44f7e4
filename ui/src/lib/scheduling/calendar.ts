// Calendar arithmetic of the scheduler, on "YYYY-MM-DD" texts. Dates are
// computed from the text alone, so the local zone never moves a day.
import { add_days as add_days_or_null, date_start_ms } from '../pairing/timestamps';

export const day_name_keys = [
  'scheduler.mon',
  'scheduler.tue',
  'scheduler.wed',
  'scheduler.thu',
  'scheduler.fri',
  'scheduler.sat',
  'scheduler.sun',
] as const;

// 0 for Monday up to 6 for Sunday; -1 for a text that is no date.
export function weekday_index(date: string): number {
  const start = date_start_ms(date.slice(0, 10));
  if (Number.isNaN(start)) return -1;
  return (new Date(start).getUTCDay() + 6) % 7;
}

export function add_days(date: string, days: number): string {
  return add_days_or_null(date, days) ?? date;
}

// Right-to-left weeks start on Saturday, others on Monday.
export function first_weekday(rightToLeft: boolean): number {
  return rightToLeft ? 5 : 0;
}

export function week_start_date(day: string, firstWeekday: number): string {
  const index = weekday_index(day);
  if (index < 0) return day;
  return add_days(day, -((index - firstWeekday + 7) % 7));
}

export function week_dates(start: string): string[] {
  return Array.from({ length: 7 }, (_, offset) => add_days(start, offset));
}

// Arabic weekends are Friday and Saturday, others Saturday and Sunday.
export function is_weekend_day(dateOrTimestamp: string, language: string): boolean {
  const index = weekday_index(dateOrTimestamp.slice(0, 10));
  return language === 'ar' ? index === 4 || index === 5 : index === 5 || index === 6;
}

export type GridDirection = 'up' | 'down' | 'left' | 'right';

export function grid_neighbour(
  row: number,
  column: number,
  direction: GridDirection,
  rows: number,
  columns: number,
): { row: number; column: number } | null {
  const step = { up: [-1, 0], down: [1, 0], left: [0, -1], right: [0, 1] }[direction];
  const next = { row: row + step[0], column: column + step[1] };
  return next.row >= 0 && next.row < rows && next.column >= 0 && next.column < columns ? next : null;
}
