// The engine's hours beside the interface's pairing: when a summary can be
// trusted, how its days read, and the minutes a session shows.
import { session_still_open, type AnomalyMap, type OpenSessionWindow } from '../../lib/anomalies';
import type { HoursDay, HoursSummaryUser } from '../../lib/commands';
import type { InterfaceSession, PunchRecord } from '../../lib/pairing';
import { wall_clock_instant_ms } from '../../lib/pairing';

// The engine tells whether a recalculation would change a day: a settled
// day is its answer whatever its minutes (a split day worked only for its
// lunch half is 0 once its break is taken off), and a day that is not needs
// rebuilding however it reads (a night's check-out stored after its check-in
// was calculated). A reply without that word is read by the earlier rule: a
// day whose hours contradict its punches is stale. Minutes awaiting review
// are the day's too, only not counted yet.
export function day_is_inconsistent(
  day: Pick<HoursDay, 'record_ids' | 'missing_punch' | 'clock_in' | 'clock_out' | 'minutes'> & Partial<Pick<HoursDay, 'pending_minutes' | 'settled'>>,
): boolean {
  if (typeof day.settled === 'boolean') return !day.settled;
  const punches = day.record_ids?.length ?? 0;
  const minutes = Number(day.minutes ?? 0) + Number(day.pending_minutes ?? 0);
  const both_times = Boolean(day.clock_in) && Boolean(day.clock_out);
  if (punches >= 2 && !day.missing_punch && both_times && minutes === 0) return true;
  return punches < 2 && !both_times && minutes > 0;
}

// Kept when it reaches the range's last day, no day contradicts itself and
// every employee in `punched` has a day in it. A sync stores punches without
// deriving their sessions, so the employees the engine has not seen yet are
// missing even when another employee's days reach the end, and a day whose
// punches no run has seen comes without times or minutes and unsettled. A
// day of a finalized payroll period (`finalized`) is shown as it stands: no
// run writes there, so rebuilding for it would change nothing.
export function summary_is_usable(
  users: readonly HoursSummaryUser[],
  to: string,
  punched: Iterable<string> = [],
  finalized: { covers(date: string): boolean } | null = null,
): boolean {
  let reaches_end = false;
  const covered = new Set<string>();
  for (const user of users) {
    if (user.days.length > 0) covered.add(String(user.user_id));
    for (const day of user.days) {
      if (day_is_inconsistent(day) && !finalized?.covers(day.date)) return false;
      if (day.date >= to) reaches_end = true;
    }
  }
  if (!reaches_end) return false;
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
    if (punch.deleted_at) continue;
    const user_id = String(punch.user_id ?? '');
    // An employee already counted needs no date read again.
    if (punched.has(user_id) || !known.has(user_id)) continue;
    const date = String(punch.timestamp ?? '').slice(0, 10);
    if (date >= range.from && date <= range.to) punched.add(user_id);
  }
  return punched;
}

export type DayReading = { missing_punch: boolean; in_progress: boolean; missing_minutes: number; short_time: boolean };

export function read_summary_day(day: HoursDay, now: Date, window: OpenSessionWindow): DayReading {
  const rejected = day.review_status === 'REJECTED';
  const open = session_still_open(day.clock_in, day.clock_out, now, window);
  const in_progress = !rejected && open;
  const missing_punch = may_miss_punch(day) && !open;
  return {
    missing_punch,
    in_progress,
    missing_minutes: rejected || in_progress ? 0 : Number(day.missing_minutes ?? 0),
    short_time: !rejected && !in_progress && Boolean(day.short_time),
  };
}

export type SummaryDay = HoursDay & { user_id: string; reading: DayReading };

// The summary's days read in one pass when it arrives: whether each misses a
// punch, and the total minutes. A day is laid out with its reading, and an
// employee's days placed by date, only when a row, an employee's hours or an
// action asks for them, and then once, so the same day is the same object.
export class SummaryDays {
  readonly minutes: number;
  readonly #days: HoursDay[] = [];
  readonly #user_ids: string[] = [];
  readonly #missing: Uint8Array;
  readonly #shown: (SummaryDay | undefined)[] = [];
  // Each employee's stretches of places, by the number as text and by the
  // number as the summary gave it (it may give a number).
  readonly #stretches = new Map<string, [number, number][]>();
  readonly #own_stretches = new Map<string, [number, number][]>();
  readonly #dates = new Map<string, Map<string, number[]>>();
  readonly #employee_days = new Map<string, SummaryDay[]>();
  readonly #now: Date;
  readonly #window: OpenSessionWindow;

  constructor(users: readonly HoursSummaryUser[], now: Date, window: OpenSessionWindow) {
    this.#now = now;
    this.#window = window;
    let minutes = 0;
    let count = 0;
    for (const user of users) count += user.days.length;
    this.#missing = new Uint8Array(count);
    const days = this.#days;
    for (const user of users) {
      const user_id = user.user_id;
      const first = days.length;
      for (const day of user.days) {
        if (misses_punch(day, now, window)) this.#missing[days.length] = 1;
        days.push(day);
        this.#user_ids.push(user_id);
        minutes += Number(day.minutes ?? 0);
      }
      const stretch: [number, number] = [first, days.length];
      push_to(this.#stretches, String(user_id), stretch);
      push_to(this.#own_stretches, user_id, stretch);
    }
    this.minutes = minutes;
  }

  #day(at: number): SummaryDay {
    let shown = this.#shown[at];
    if (shown === undefined) {
      const day = this.#days[at];
      shown = this.#shown[at] = { ...day, user_id: this.#user_ids[at], reading: read_summary_day(day, this.#now, this.#window) };
    }
    return shown;
  }

  // The days of one employee, by the number as the summary gave it.
  of_employee(user_id: string): SummaryDay[] {
    let days = this.#employee_days.get(user_id);
    if (days === undefined) {
      days = [];
      for (const [from, to] of this.#own_stretches.get(user_id) ?? []) for (let at = from; at < to; at += 1) days.push(this.#day(at));
      this.#employee_days.set(user_id, days);
    }
    return days;
  }

  #dates_of(user_id: string): Map<string, number[]> | undefined {
    let dates = this.#dates.get(user_id);
    if (dates === undefined) {
      const stretches = this.#stretches.get(user_id);
      if (stretches === undefined) return undefined;
      dates = new Map();
      for (const [from, to] of stretches) for (let at = from; at < to; at += 1) push_to(dates, this.#days[at].date, at);
      this.#dates.set(user_id, dates);
    }
    return dates;
  }

  // The day of the same employee and date holding the session's punches (its
  // first and last when it has more than two). Bound, to be handed on alone.
  readonly day_of = (session: InterfaceSession): SummaryDay | null => {
    const candidates = this.#dates_of(String(session.user_id))?.get(session.sessionDate);
    if (!candidates) return null;
    const records = session.records;
    const ids = records.length > 2 ? [records[0].id, records[records.length - 1].id] : records.map((record) => record.id);
    const at = candidates.find((place) => ids.every((id) => this.#days[place].record_ids.includes(id)));
    return at === undefined ? null : this.#day(at);
  };

  // An exception: a punch flagged missing, or one in a summary day with a
  // missing punch or any punch flagged missing. The days' part is kept for
  // the same flags, so a change of filter reads only the records.
  exception_ids(records: readonly PunchRecord[], flags: AnomalyMap): Set<number> {
    if (this.#flagged_days?.flags !== flags) this.#flagged_days = { flags, ...this.#exception_days(flags) };
    const { flagged, ids: day_ids } = this.#flagged_days;
    const ids = new Set(day_ids);
    if (flagged.size > 0) for (const record of records) if (flagged.has(record.id)) ids.add(record.id);
    return ids;
  }

  #flagged_days: { flags: AnomalyMap; flagged: Set<number>; ids: Set<number> } | null = null;

  #exception_days(flags: AnomalyMap): { flagged: Set<number>; ids: Set<number> } {
    // Flags are true or false, never another value.
    const flagged = new Set<number>();
    flags.forEach((entry, id) => {
      if (entry.missingPunch === true) flagged.add(id);
    });
    const ids = new Set<number>();
    const days = this.#days;
    for (let at = 0; at < days.length; at += 1) {
      const day_ids = days[at].record_ids;
      let exception = this.#missing[at] === 1;
      if (!exception && flagged.size > 0) {
        for (const id of day_ids) {
          if (flagged.has(id)) {
            exception = true;
            break;
          }
        }
      }
      if (exception) for (const id of day_ids) ids.add(id);
    }
    return { flagged, ids };
  }
}

function push_to<K, V>(map: Map<K, V[]>, key: K, value: V): void {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

// A day not rejected that the engine found short of a punch, or that has a
// clock-in without a clock-out: it misses a punch unless its session is still
// open.
function may_miss_punch(day: HoursDay): boolean {
  return day.review_status !== 'REJECTED' && Boolean(day.missing_punch || (day.clock_in && !day.clock_out));
}

// What `read_summary_day` says of a missing punch, the open-session check made
// only for the days that need it.
function misses_punch(day: HoursDay, now: Date, window: OpenSessionWindow): boolean {
  return may_miss_punch(day) && !session_still_open(day.clock_in, day.clock_out, now, window);
}

function span_minutes(check_in: string, check_out: string): number | null {
  const minutes = (wall_clock_instant_ms(check_out) - wall_clock_instant_ms(check_in)) / 60_000;
  return Number.isFinite(minutes) && minutes >= 0 ? minutes : null;
}

// The engine's minutes when they fit the punches, else the punches' own span.
// The span is worked out only when a rule needs it. A planned day's minutes
// are the engine's rule already, a whole break taking them to 0 included.
export function session_minutes(
  session: Pick<InterfaceSession, 'checkIn' | 'checkOut' | 'totalMinutes' | 'byShift' | 'rejected'>,
  day: Pick<HoursDay, 'missing_punch' | 'minutes'> | null,
): number | null {
  // The day's minutes are those of its other sessions.
  if (session.rejected) return 0;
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
    if (session.byShift && pairing === 0) return 0;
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
