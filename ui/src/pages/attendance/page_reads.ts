// What the records page reads from the backend: its punches with the
// employees, the terminal serials and the shift plan the punches pair by, and
// the hours summary with the sessions awaiting review.
import { session_still_open, type OpenSessionWindow } from '../../lib/anomalies';
import { get_hours_summary, get_pending_review_sessions, run_recalculation, type HoursSummaryUser } from '../../lib/commands';
import type { ScheduleEntry } from '../../lib/pairing';
import { forget_planned_shifts, plan_ahead, planned_shifts_over } from '../../lib/shell/planned_shifts';
import { list_employees, list_punch_device_serials, list_punches, punch_date_bounds, type Row } from '../../lib/statements';
import type { AttendanceRecord } from './filter_records';
import type { DateRange } from './period';
import { schedule_range } from './ranges';
import { punched_employees, summary_is_usable } from './summary';

export type PunchBounds = { first: string; last: string };

export type PageData = {
  punches: AttendanceRecord[];
  employees: Row[];
  serials: string[];
  schedule: Map<string, ScheduleEntry>;
};

// The plan is read with the punches, so they are paired once, by it. Shifts
// that cannot be read give none: the punches then pair by the business day
// alone. The page's first load may share the plan the shell read at start;
// later loads read it afresh. `onbounds` is handed the punches' first and
// last dates as soon as they are asked for, before the punches arrive.
export async function read_page_data(
  filters: { from: string; to: string },
  first: boolean,
  onbounds: (bounds: Promise<PunchBounds | null>) => void = () => {},
): Promise<PageData> {
  if (!first) forget_planned_shifts();
  const employees = list_employees();
  const bounds = punch_date_bounds(true);
  onbounds(bounds);
  plan_ahead(filters, bounds, employees);
  const [records, staff, serials] = await Promise.all([list_punches(true), employees, list_punch_device_serials()]);
  const punches = records as AttendanceRecord[];
  return { punches, employees: staff, serials, schedule: await plan_for(schedule_range(filters.from, filters.to, punches, new Date()), staff) };
}

export async function plan_for(range: DateRange | null, employees: readonly Row[]): Promise<Map<string, ScheduleEntry>> {
  if (range === null) return new Map();
  try {
    return await planned_shifts_over(range, employees);
  } catch {
    return new Map();
  }
}

// A summary that contradicts its punches is rebuilt once by the engine and
// read again. Null when `current` says a newer request took over. `asked`
// is a read of this range already under way.
export async function read_hours_summary(
  range: DateRange,
  punches: readonly AttendanceRecord[],
  employees: readonly Row[],
  current: () => boolean,
  asked: Promise<HoursSummaryUser[]> | null = null,
): Promise<HoursSummaryUser[] | null> {
  let users = await (asked ?? get_hours_summary(range.from, range.to));
  if (!current()) return null;
  if (!summary_is_usable(users, range.to, punched_employees(punches, employees, range))) {
    await run_recalculation({ fromDate: range.from, toDate: range.to, userId: null });
    if (!current()) return null;
    users = await get_hours_summary(range.from, range.to);
    if (!current()) return null;
  }
  return users;
}

// The sessions of the range awaiting review, less those still open.
export async function count_pending_review(range: DateRange, now: Date, window: OpenSessionWindow): Promise<number> {
  const pending = await get_pending_review_sessions(range.from, range.to, null);
  const still_open = (session: Record<string, unknown>) =>
    session_still_open(session.check_in as string | null, session.check_out as string | null, now, window);
  return pending.filter((session) => session.review_status === 'PENDING' && !still_open(session)).length;
}
