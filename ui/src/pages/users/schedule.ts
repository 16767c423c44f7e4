// The fixed weekly schedule: day masks (bit 0 Monday … bit 6 Sunday), the
// arrival time and the leave time it gives.

export const every_day = 127;

export function normalize_schedule_days(mask: unknown): number {
  const value = typeof mask === 'string' && mask.trim() !== '' ? Number(mask) : mask;
  if (typeof value !== 'number' || !Number.isFinite(value)) return every_day;
  return Math.trunc(value) & every_day;
}

export const day_keys = [
  'users.days.mon',
  'users.days.tue',
  'users.days.wed',
  'users.days.thu',
  'users.days.fri',
  'users.days.sat',
  'users.days.sun',
] as const;

// Day numbers (0 = Monday) in the order the buttons stand: the week starts on
// Saturday in right-to-left layout.
export function schedule_day_order(direction: 'ltr' | 'rtl'): number[] {
  return direction === 'rtl' ? [5, 6, 0, 1, 2, 3, 4] : [0, 1, 2, 3, 4, 5, 6];
}

export function toggle_day(mask: number, day: number): number {
  return normalize_schedule_days(mask) ^ (1 << day);
}

export function day_selected(mask: number, day: number): boolean {
  return (normalize_schedule_days(mask) & (1 << day)) !== 0;
}

// Arrival "HH:MM" with a real hour and minute. The attendance engine reads the
// same form and ignores a schedule whose arrival it cannot read, so an
// impossible time such as "25:99" must not be stored.
const arrival_form = /^(\d{2}):(\d{2})$/;

export function arrival_minutes(arrival: string, strict = true): number | null {
  const match = (strict ? arrival_form : /^(\d{1,2}):(\d{2})$/).exec(arrival.trim());
  if (!match) return null;
  const hour = Number(match[1]);
  const minute = Number(match[2]);
  if (hour > 23 || minute > 59) return null;
  return hour * 60 + minute;
}

// Hours × 60 to the nearest minute, halves up.
export function hours_to_minutes(hours: number): number {
  return Math.floor(hours * 60 + 0.5);
}

export function valid_work_hours(hours: unknown): hours is number {
  return typeof hours === 'number' && Number.isFinite(hours) && hours >= 0.25 && hours <= 24;
}

const two = (value: number) => String(value).padStart(2, '0');

export function expected_leave_time(arrival: string, hours: unknown): string | null {
  const start = arrival_minutes(arrival, false);
  const amount = typeof hours === 'string' && hours.trim() !== '' ? Number(hours) : hours;
  if (start === null || typeof amount !== 'number' || !Number.isFinite(amount)) return null;
  const end = (((start + Math.max(0, hours_to_minutes(amount))) % 1440) + 1440) % 1440;
  return `${two(Math.floor(end / 60))}:${two(end % 60)}`;
}

// Day keys of a mask in the order the day buttons stand, or the whole-week /
// no-day key.
export function schedule_days_summary(mask: unknown, direction: 'ltr' | 'rtl'): { key: string } | { keys: string[] } {
  const days = normalize_schedule_days(mask);
  if (days === every_day) return { key: 'users.schedule.every_day' };
  if (days === 0) return { key: 'users.schedule.no_days' };
  return { keys: schedule_day_order(direction).filter((day) => day_selected(days, day)).map((day) => day_keys[day]) };
}
