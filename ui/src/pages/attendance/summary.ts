// The engine's hours beside the interface's pairing: when a summary can be
// trusted, how its days read, and the minutes a session shows.
import { session_still_open, type AnomalyMap, type OpenSessionWindow, has_missing_punch } from '../../lib/anomalies';
import type { HoursDay, HoursSummaryUser } from '../../lib/commands';
import type { InterfaceSession, PunchRecord } from '../../lib/pairing';
import { wall_clock_instant_ms } from '../../lib/pairing';

// A day whose hours contradict its punches means the derived rows are stale.
export function day_is_inconsistent(day: Pick<HoursDay, 'record_ids' | 'missing_punch' | 'clock_in' | 'clock_out' | 'minutes'>): boolean {
  const punches = day.record_ids?.length ?? 0;
  const minutes = Number(day.minutes ?? 0);
  const both_times = Boolean(day.clock_in) && Boolean(day.clock_out);
  if (punches >= 2 && !day.missing_punch && both_times && minutes === 0) return true;
  return punches < 2 && !both_times && minutes > 0;
}

// Kept when it reaches the range's last day, no day contradicts itself and
// every employee in `punched` has a day in it. A sync stores punches without
// deriving their sessions, so the employees the engine has not seen yet are
// missing even when another employee's days reach the end.
export function summary_is_usable(users: readonly HoursSummaryUser[], to: string, punched: Iterable<string> = []): boolean {
  const days = users.flatMap((user) => user.days);
  if (!days.some((day) => day.date >= to) || days.some(day_is_inconsistent)) return false;
  const covered = new Set(users.filter((user) => user.days.length > 0).map((user) => String(user.user_id)));
  for (const user_id of punched) if (!covered.has(user_id)) return false;
  return true;
}

// The register's employees with a live punch dated within the range (the
// summary lists only them).
export function punched_employees(
  punches: readonly { user_id: unknown; timestamp: unknown; deleted_at?: unknown }[],
  employees: readonly { user_id?: unknown }[],
  range: { from: string; to: string },
): Set<string> {
  const known = new Set(employees.map((employee) => String(employee.user_id ?? '')));
  const punched = new Set<string>();
  for (const punch of punches) {
    const date = String(punch.timestamp ?? '').slice(0, 10);
    const user_id = String(punch.user_id ?? '');
    if (!punch.deleted_at && date >= range.from && date <= range.to && known.has(user_id)) punched.add(user_id);
  }
  return punched;
}

export type DayReading = { missing_punch: boolean; in_progress: boolean; missing_minutes: number; short_time: boolean };

export function read_summary_day(day: HoursDay, now: Date, window: OpenSessionWindow): DayReading {
  const rejected = day.review_status === 'REJECTED';
  const open = session_still_open(day.clock_in, day.clock_out, now, window);
  const in_progress = !rejected && open;
  const missing_punch = !rejected && (day.missing_punch || (Boolean(day.clock_in) && !day.clock_out)) && !open;
  return {
    missing_punch,
    in_progress,
    missing_minutes: rejected || in_progress ? 0 : Number(day.missing_minutes ?? 0),
    short_time: !rejected && !in_progress && Boolean(day.short_time),
  };
}

export type SummaryDay = HoursDay & { user_id: string; reading: DayReading };

export function summary_days(users: readonly HoursSummaryUser[], now: Date, window: OpenSessionWindow): SummaryDay[] {
  return users.flatMap((user) => user.days.map((day) => ({ ...day, user_id: user.user_id, reading: read_summary_day(day, now, window) })));
}

// Days by employee, then by date: looked up with the texts the sessions
// already hold, so no key text is built per session.
export type SummaryIndex = Map<string, Map<string, SummaryDay[]>>;

export function index_summary_days(days: readonly SummaryDay[]): SummaryIndex {
  const index: SummaryIndex = new Map();
  for (const day of days) {
    // The summary may give an employee number as a number.
    const user_id = String(day.user_id);
    let dates = index.get(user_id);
    if (!dates) index.set(user_id, (dates = new Map()));
    const list = dates.get(day.date);
    if (list) list.push(day);
    else dates.set(day.date, [day]);
  }
  return index;
}

// The day of the same employee and date holding the session's punches (its
// first and last when it has more than two).
export function summary_day_of(session: InterfaceSession, index: SummaryIndex): SummaryDay | null {
  const candidates = index.get(String(session.user_id))?.get(session.sessionDate);
  if (!candidates) return null;
  const records = session.records;
  const ids = records.length > 2 ? [records[0].id, records[records.length - 1].id] : records.map((record) => record.id);
  return candidates.find((day) => ids.every((id) => day.record_ids.includes(id))) ?? null;
}

function span_minutes(check_in: string, check_out: string): number | null {
  const minutes = (wall_clock_instant_ms(check_out) - wall_clock_instant_ms(check_in)) / 60_000;
  return Number.isFinite(minutes) && minutes >= 0 ? minutes : null;
}

// The engine's minutes when they fit the punches, else the punches' own span.
// The span is worked out only when a rule needs it.
export function session_minutes(
  session: Pick<InterfaceSession, 'checkIn' | 'checkOut' | 'totalMinutes'>,
  day: Pick<HoursDay, 'missing_punch' | 'minutes'> | null,
): number | null {
  const summary = day?.minutes ?? null;
  const pairing = session.totalMinutes;
  const { checkIn: check_in, checkOut: check_out } = session;
  if (check_in && check_out) {
    let span: number | null | undefined;
    const span_of = () => (span === undefined ? (span = span_minutes(check_in, check_out)) : span);
    if (day && !day.missing_punch && summary !== null && summary > 0) {
      const whole = span_of();
      if (whole !== null && summary <= whole) return summary;
    }
    if (pairing === null || pairing === undefined || !(pairing > 0)) {
      const whole = span_of();
      if (whole !== null) return whole;
    }
    if (pairing === null || pairing === undefined) return summary;
    return pairing;
  }
  if (day?.missing_punch) return null;
  if (summary !== null) return summary;
  return pairing ?? null;
}

// An exception: a punch flagged missing, or one in a summary day with a
// missing punch or any punch flagged missing.
export function exception_ids(records: readonly PunchRecord[], days: readonly SummaryDay[], flags: AnomalyMap): Set<number> {
  const ids = new Set<number>();
  for (const day of days) {
    if (day.reading.missing_punch || has_missing_punch(day.record_ids, null, flags)) for (const id of day.record_ids) ids.add(id);
  }
  for (const record of records) if (flags.get(record.id)?.missingPunch) ids.add(record.id);
  return ids;
}

export function total_summary_minutes(days: readonly SummaryDay[]): number {
  return days.reduce((total, day) => total + Number(day.minutes ?? 0), 0);
}
