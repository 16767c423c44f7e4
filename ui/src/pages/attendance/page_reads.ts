// What the records page reads from the backend: its punches with the
// employees, the terminal serials, the administrator's decisions and the
// shift plan the punches pair by, and the hours summary with the sessions
// awaiting review.
import { session_still_open, type OpenSessionWindow } from '../../lib/anomalies';
import { get_hours_summary, get_pending_review_sessions, run_recalculation, type HoursSummaryUser, type PendingReviewSession } from '../../lib/commands';
import type { DecidedSession, ScheduleEntry } from '../../lib/pairing';
import { forget_planned_shifts, plan_ahead, planned_shifts_over } from '../../lib/shell/planned_shifts';
import { list_decided_sessions, list_employees, list_punch_device_serials, list_punches, punch_date_bounds, read_finalized_periods, type FinalizedPeriods, type Row } from '../../lib/statements';
import { write_stamp } from '../../lib/write_stamp';
import type { AttendanceRecord } from './filter_records';
import { period_range, type DateRange } from './period';
import { read_prefs } from './prefs';
import { punch_bounds } from '../../lib/pairing/schedule_map';
import { schedule_range_within } from './ranges';
import { punched_employees, summary_is_usable } from './summary';

export type PunchBounds = { first: string; last: string };

export type PageData = {
  punches: AttendanceRecord[];
  // The punches' first and last dates, worked out once per read.
  dates: PunchBounds | null;
  employees: Row[];
  serials: string[];
  // The sessions whose punches stay together, whatever is planned.
  decided: DecidedSession[];
  schedule: Map<string, ScheduleEntry>;
};

type Reads = {
  employees: Promise<Row[]>;
  bounds: Promise<PunchBounds | null>;
  punches: Promise<Row[]>;
  serials: Promise<string[]>;
  decided: Promise<DecidedSession[]>;
};

function start_reads(filters: { from: string; to: string }, first: boolean): Reads {
  if (!first) forget_planned_shifts();
  const employees = list_employees();
  const bounds = punch_date_bounds(true);
  plan_ahead(filters, bounds, employees);
  return { employees, bounds, punches: list_punches(true), serials: list_punch_device_serials(), decided: list_decided_sessions() };
}

// The first load's reads, started as the page is chosen and taken by its
// first load while the dates asked for are the same and no backend call that
// may write came between; taken once.
let ahead: { filters: { from: string; to: string }; stamp: number; reads: Reads } | null = null;

// The dates of the period the page remembers, which its first load asks for.
export function remembered_filters(): { from: string; to: string } {
  const range = period_range(read_prefs().activePreset);
  return { from: range.from, to: range.to };
}

export function read_ahead(filters: { from: string; to: string } = remembered_filters()): void {
  const reads = start_reads(filters, true);
  // Unless a load takes them, their failures are nobody's to show.
  for (const read of Object.values(reads)) read.catch(() => undefined);
  ahead = { filters: { ...filters }, stamp: write_stamp(), reads };
}

function reads_ahead_for(filters: { from: string; to: string }): Reads | null {
  const held = ahead;
  ahead = null;
  if (held === null || held.stamp !== write_stamp()) return null;
  return held.filters.from === filters.from && held.filters.to === filters.to ? held.reads : null;
}

// The plan is read with the punches, so they are paired once, by it. Shifts
// that cannot be read give none: the punches then pair by the business day
// alone. The page's first load may share the plan the shell read at start,
// and the reads started as the page was chosen; later loads read afresh.
// `onbounds` is handed the punches' first and last dates as soon as they are
// asked for, before the punches arrive.
export async function read_page_data(
  filters: { from: string; to: string },
  first: boolean,
  onbounds: (bounds: Promise<PunchBounds | null>) => void = () => {},
): Promise<PageData> {
  // Any load leaves reads started ahead of it behind; only the first takes them.
  const early = reads_ahead_for(filters);
  const reads = (first ? early : null) ?? start_reads(filters, first);
  onbounds(reads.bounds);
  const [records, staff, serials, decided] = await Promise.all([reads.punches, reads.employees, reads.serials, reads.decided]);
  const punches = records as AttendanceRecord[];
  const dates = punch_bounds(punches);
  return { punches, dates, employees: staff, serials, decided, schedule: await plan_for(schedule_range_within(filters.from, filters.to, dates, new Date()), staff) };
}

export async function plan_for(range: DateRange | null, employees: readonly Row[]): Promise<Map<string, ScheduleEntry>> {
  if (range === null) return new Map();
  try {
    return await planned_shifts_over(range, employees);
  } catch {
    return new Map();
  }
}

// A summary that contradicts its punches, or lists a day whose punches no
// run has seen, is rebuilt once by the engine and read again. Null when
// `current` says a newer request took over. `asked` is a read of this range
// already under way.
export async function read_hours_summary(
  range: DateRange,
  punches: readonly AttendanceRecord[],
  employees: readonly Row[],
  current: () => boolean,
  asked: Promise<HoursSummaryUser[]> | null = null,
): Promise<HoursSummaryUser[] | null> {
  let users = await (asked ?? get_hours_summary(range.from, range.to));
  if (!current()) return null;
  const punched = punched_employees(punches, employees, range);
  if (!(await usable(users, range.to, punched))) {
    if (!current()) return null;
    await run_recalculation({ fromDate: range.from, toDate: range.to, userId: null });
    if (!current()) return null;
    users = await get_hours_summary(range.from, range.to);
    if (!current()) return null;
  }
  return users;
}

// Usable as it stands, or once the days of finalized periods, which never
// get a rebuild, are set aside. Those periods are read only when only such
// days could stand in the way; unread, the range is rebuilt, which leaves
// them as they are anyway.
const every_day = { covers: () => true };
async function usable(users: HoursSummaryUser[], to: string, punched: Set<string>): Promise<boolean> {
  if (summary_is_usable(users, to, punched)) return true;
  if (!summary_is_usable(users, to, punched, every_day)) return false;
  return summary_is_usable(users, to, punched, await finalized_or_none());
}

async function finalized_or_none(): Promise<FinalizedPeriods | null> {
  try {
    return await read_finalized_periods();
  } catch {
    return null;
  }
}

// The sessions of the range awaiting review, less those still open.
export async function read_pending_review(range: DateRange, now: Date, window: OpenSessionWindow): Promise<PendingReviewSession[]> {
  const pending = await get_pending_review_sessions(range.from, range.to, null);
  const still_open = (session: Record<string, unknown>) =>
    session_still_open(session.check_in as string | null, session.check_out as string | null, now, window);
  return pending.filter((session) => session.review_status === 'PENDING' && !still_open(session));
}
