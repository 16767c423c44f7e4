// The schedule map the pairing reads, built from the shift calendar, and the
// dates it is read for. The records page and the shell's anomaly count build
// it alike, so both pair the same punches into the same sessions.
import { calendar_date_text } from '../i18n/dates';
import type { ShiftCalendarDay } from '../scheduling/cells';
import { schedule_key, shift_hours, type ScheduleEntry } from './pairing';
import { fallback_margin_minutes } from './scheduled_pairing';
import { add_days } from './timestamps';

export const longest_span_days = 732;

export function punch_bounds(punches: readonly { timestamp: unknown }[]): { first: string; last: string } | null {
  let first = '';
  let last = '';
  for (const punch of punches) {
    const day = String(punch.timestamp ?? '').slice(0, 10);
    if (day.length !== 10) continue;
    if (first === '' || day < first) first = day;
    if (last === '' || day > last) last = day;
  }
  return first === '' ? null : { first, last };
}

// Dates filter only when they make a range: both given with from ≤ to, or one
// blank. A from date after the to date filters nothing: every record is shown.
export function range_is_valid(from: string, to: string): boolean {
  return from === '' || to === '' || from <= to;
}

// The dates that filter, as the records are shown by them: none for a
// reversed range, so that its plan and totals are read as with no dates.
export function dates_that_filter(from: string, to: string): { from: string; to: string } {
  return range_is_valid(from, to) ? { from, to } : { from: '', to: '' };
}

// The filters' dates (those that filter), else the stored punches' first and
// last dates, else the last 732 days, in local dates; never more than 732 days (the ones ending at
// its last day).
export function schedule_range(
  from: string,
  to: string,
  punches: readonly { timestamp: unknown }[],
  now: Date,
): { from: string; to: string } | null {
  return schedule_range_within(from, to, punch_bounds(punches), now);
}

// The same range from the punches' first and last dates alone.
export function schedule_range_within(
  from: string,
  to: string,
  bounds: { first: string; last: string } | null,
  now: Date,
): { from: string; to: string } | null {
  const today = calendar_date_text(now);
  const dates = dates_that_filter(from, to);
  const end = dates.to || bounds?.last || today;
  let start = dates.from || bounds?.first || add_days(today, -longest_span_days) || today;
  if (end < start) return null;
  const earliest = add_days(end, -longest_span_days);
  if (earliest && start < earliest) start = earliest;
  return { from: start, to: end };
}

// The days of plan read on each side of a range, as the engine reads them
// around a run: a shift's window lies within its date less its margin and
// two days after its date plus the margin, so the sessions of the range's
// days are made of punches from a day before its first date less the widest
// margin on, and the shifts that could take one of those punches lie as far
// again around them. The widest margin is the active rules' and the
// fallback's, in whole days; never more than 64 days.
const furthest_reach_days = 64;

export function plan_reach_days(rules: readonly Pick<ShiftRule, 'tolerance_minutes'>[]): number {
  let widest = fallback_margin_minutes;
  for (const rule of rules) widest = Math.max(widest, whole(rule.tolerance_minutes, 0));
  const margin_days = Math.floor(widest / 1440) + 1;
  return Math.min(2 * margin_days + 2, furthest_reach_days);
}

// The range with `days` more on each side; a date that cannot be moved stays.
export function range_around(range: { from: string; to: string }, days: number): { from: string; to: string } {
  return { from: add_days(range.from, -days) ?? range.from, to: add_days(range.to, days) ?? range.to };
}

// The rules of an active shift that a planned day's pairing reads.
export type ShiftRule = { id: unknown; tolerance_minutes: unknown; break_deduction_mins: unknown; rounding_rule: unknown };

const whole = (value: unknown, fallback: number) => (Number.isFinite(Number(value)) && value !== null && value !== '' ? Math.trunc(Number(value)) : fallback);

// The calendar names employees by their number in the program, the punches by
// their terminal user number: days of employees not listed, and days with no
// shift at all, are left out. A day takes the rules of its shift when the
// shift is active, else the engine's fallback (60 minutes' margin, no break,
// no rounding).
export function schedule_map_of(
  calendar: readonly ShiftCalendarDay[],
  employees: readonly { uid?: unknown; user_id?: unknown }[],
  rules: readonly ShiftRule[] = [],
): Map<string, ScheduleEntry> {
  const user_of = new Map(employees.map((employee) => [Number(employee.uid), String(employee.user_id)]));
  const rule_of = new Map(rules.map((rule) => [Number(rule.id), rule]));
  const map = new Map<string, ScheduleEntry>();
  for (const day of calendar) {
    if (day.shift_id === null && !day.name && !day.start_time) continue;
    const user_id = user_of.get(Number(day.user_id));
    if (user_id === undefined) continue;
    const rule = day.shift_id === null ? undefined : rule_of.get(Number(day.shift_id));
    map.set(schedule_key(user_id, day.date), {
      shiftId: day.shift_id,
      shiftName: day.name,
      color: day.color,
      startTime: day.start_time,
      endTime: day.end_time,
      scheduledHours: shift_hours(day.start_time, day.end_time),
      status: day.status,
      source: day.source,
      marginMinutes: rule ? whole(rule.tolerance_minutes, fallback_margin_minutes) : fallback_margin_minutes,
      breakMinutes: rule ? whole(rule.break_deduction_mins, 0) : 0,
      roundingRule: rule ? String(rule.rounding_rule ?? '') : 'none',
    });
  }
  return map;
}
