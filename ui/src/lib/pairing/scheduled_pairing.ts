// The punches of an employee's planned days, paired by each shift's own
// window as the attendance engine pairs them before anything else: the
// Sessions view then shows the check-in, check-out and minutes that the hours
// summary and payroll count for that day. The window is the shift widened by
// its margin on both sides; a punch goes to the window holding it whose middle
// is nearest (the earlier date on a tie); a day's first and last punch are its
// check-in and check-out, and its minutes are the whole minutes between them
// less the shift's break; a day longer than its plan allows keeps them and is
// flagged for review. Punches no window holds are left to the business-day
// pairing, as the engine leaves them to its second pass.
import type { HeldSpan, InterfaceSession, PunchRecord, ScheduleEntry, ScheduleMap } from './pairing_types';
import { compare_timestamps, date_start_ms, pairing_instant_ms, plain_instant_ms, round_punch_time } from './timestamps';

// Longer than this from check-in to check-out is no single shift: the
// session keeps both punches and its minutes, but waits for the
// administrator's review, as the engine holds it.
const longest_session_seconds = 11 * 3600;
// How far past its planned length a planned session may run.
const planned_session_overrun_seconds = 3600;

// A session longer than one shift is flagged for review. A planned session is
// measured against its own plan (its shift's length from start to end,
// `planned_seconds`): a 12-hour day or a split day planned as one shift may
// run an hour past its plan, and a shorter shift keeps the 11 hours.
export function flag_longer_than_a_shift(session: InterfaceSession, seconds: number, planned_seconds?: number): void {
  const longest = planned_seconds === undefined ? longest_session_seconds : Math.max(longest_session_seconds, planned_seconds + planned_session_overrun_seconds);
  if (seconds <= longest) return;
  session.overlong = true;
  session.needsAdminReview = true;
}

// Values of a shift the catalogue no longer holds (or a day planned without
// one): the engine's own fallback.
export const fallback_margin_minutes = 60;

const near_duplicate_seconds = 120;
const manual_serial = 'MANUAL';
const seconds_per_day = 86_400;
const rounding_steps: Record<string, number> = { '5m': 5, '10m': 10, '15m': 15, '30m': 30, '60m': 60 };

// Unsigned decimal digits only; a long run of them saturates.
function read_unsigned(piece: string): number | null {
  if (!/^[0-9]+$/.test(piece)) return null;
  return Math.min(Number(piece), 1_000_000_000);
}

// A shift's "HH:MM" (seconds may follow) as seconds of the day, read as the
// engine reads it; null when it does not read.
export function shift_time_seconds(text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const pieces = text.split(':');
  if (pieces.length < 2) return null;
  const hours = read_unsigned(pieces[0]);
  const minutes = read_unsigned(pieces[1]);
  if (hours === null || minutes === null || hours > 23 || minutes > 59) return null;
  let seconds = 0;
  if (pieces.length >= 3) {
    const read = read_unsigned(pieces[2]);
    if (read !== null) {
      if (read > 59) return null;
      seconds = read;
    }
  }
  return hours * 3600 + minutes * 60 + seconds;
}

type Instance = {
  date: string;
  entry: ScheduleEntry;
  start: number;
  end: number;
  midpoint: number;
  // The shift's length from its start to its end, margins aside.
  planned: number;
  break_minutes: number;
  step: number | null;
};

// The day's shift window in seconds on the stored-time scale; null for a
// cancelled day, a day without both times, or times that do not read.
function instance_of(date: string, entry: ScheduleEntry): Instance | null {
  if (entry.status === 'cancelled') return null;
  const start = shift_time_seconds(entry.startTime);
  const end = shift_time_seconds(entry.endTime);
  const midnight_ms = date_start_ms(date);
  if (start === null || end === null || Number.isNaN(midnight_ms)) return null;
  const midnight = midnight_ms / 1000;
  const margin = Math.max(finite_or(entry.marginMinutes, fallback_margin_minutes), 0) * 60;
  const planned = (end <= start ? seconds_per_day : 0) + end - start;
  const window_start = midnight + start - margin;
  const window_end = midnight + start + planned + margin;
  return {
    date,
    entry,
    start: window_start,
    end: window_end,
    midpoint: window_start + Math.trunc((window_end - window_start) / 2),
    planned,
    break_minutes: Math.max(finite_or(entry.breakMinutes, 0), 0),
    step: rounding_steps[String(entry.roundingRule ?? '')] ?? null,
  };
}

function finite_or(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : fallback;
}

// Each employee's planned days, in date order.
function instances_by_employee(schedule: ScheduleMap): Map<string, Instance[]> {
  const found = new Map<string, Instance[]>();
  const entries = schedule instanceof Map ? schedule.entries() : Object.entries(schedule);
  for (const [key, entry] of entries) {
    const bar = key.lastIndexOf('|');
    if (bar < 0 || !entry) continue;
    const instance = instance_of(key.slice(bar + 1), entry);
    if (instance === null) continue;
    const user_id = key.slice(0, bar);
    const list = found.get(user_id);
    if (list) list.push(instance);
    else found.set(user_id, [instance]);
  }
  for (const list of found.values()) list.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
  return found;
}

type Timed<R> = { record: R; seconds: number };

const serial_of = (record: PunchRecord) => String(record.device_serial ?? '');

// One employee's punches in the order of their moments (one moment: by text,
// code, terminal and id), less those within 120 s of the last one kept.
// Punches whose time does not read are handed back apart.
function kept_in_order<R extends PunchRecord>(records: readonly R[]): { kept: Timed<R>[]; unreadable: R[] } {
  const timed: Timed<R>[] = [];
  const unreadable: R[] = [];
  for (const record of records) {
    const ms = plain_instant_ms(String(record.timestamp));
    if (Number.isNaN(ms)) unreadable.push(record);
    else timed.push({ record, seconds: ms / 1000 });
  }
  timed.sort(
    (a, b) =>
      a.seconds - b.seconds ||
      (a.record.timestamp < b.record.timestamp ? -1 : a.record.timestamp > b.record.timestamp ? 1 : 0) ||
      a.record.punch - b.record.punch ||
      (serial_of(a.record) < serial_of(b.record) ? -1 : serial_of(a.record) > serial_of(b.record) ? 1 : 0) ||
      a.record.id - b.record.id,
  );
  const kept: Timed<R>[] = [];
  for (const punch of timed) {
    if (kept.length > 0 && punch.seconds - kept[kept.length - 1].seconds < near_duplicate_seconds) continue;
    kept.push(punch);
  }
  return { kept, unreadable };
}

// The index of the window holding the moment whose middle is nearest, the
// earliest on a tie; -1 when none holds it. `by_start` lists the windows by
// start, each with the latest end up to it.
function owner_of(seconds: number, instances: readonly Instance[], by_start: readonly number[], latest_end: readonly number[]): number {
  let low = 0;
  let high = by_start.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (instances[by_start[middle]].start <= seconds) low = middle + 1;
    else high = middle;
  }
  let best = -1;
  let best_distance = 0;
  for (let k = low - 1; k >= 0 && latest_end[k] >= seconds; k -= 1) {
    const index = by_start[k];
    const window = instances[index];
    if (seconds > window.end) continue;
    const distance = Math.abs(seconds - window.midpoint);
    if (best < 0 || distance < best_distance || (distance === best_distance && index < best)) {
      best = index;
      best_distance = distance;
    }
  }
  return best;
}

function match_to_windows<R extends PunchRecord>(kept: readonly Timed<R>[], instances: readonly Instance[]): Timed<R>[][] {
  const by_start = instances.map((_, index) => index).sort((a, b) => instances[a].start - instances[b].start);
  const latest_end: number[] = [];
  for (const index of by_start) latest_end.push(Math.max(instances[index].end, latest_end[latest_end.length - 1] ?? -Infinity));
  const matched: Timed<R>[][] = instances.map(() => []);
  for (const punch of kept) {
    const owner = owner_of(punch.seconds, instances, by_start, latest_end);
    if (owner >= 0) matched[owner].push(punch);
  }
  return matched;
}

function is_manual(record: PunchRecord): boolean {
  return serial_of(record) === manual_serial;
}

function ends_of<R extends PunchRecord>(matched: readonly Timed<R>[], instance: Instance): { first: Timed<R> | null; last: Timed<R> | null } {
  let ordered: { punch: Timed<R>; seconds: number }[] = matched.map((punch) => ({ punch, seconds: punch.seconds }));
  // The shift's rounding decides only which punches are the first and last,
  // and on which side of the middle a lone punch falls; the stored times and
  // the minutes stay as they are.
  if (instance.step !== null) {
    const step = instance.step;
    const copies = matched.map((punch) => ({ punch, text: round_punch_time(punch.record.timestamp, step) }));
    copies.sort((a, b) => compare_timestamps(a.text, b.text));
    ordered = copies.map(({ punch, text }) => {
      const ms = plain_instant_ms(text);
      return { punch, seconds: Number.isNaN(ms) ? punch.seconds : ms / 1000 };
    });
  }
  if (ordered.length === 0) return { first: null, last: null };
  if (ordered.length >= 2) return { first: ordered[0].punch, last: ordered[ordered.length - 1].punch };
  const only = ordered[0];
  const check_in = is_manual(only.punch.record) ? only.punch.record.punch !== 1 : only.seconds <= instance.midpoint;
  return check_in ? { first: only.punch, last: null } : { first: null, last: only.punch };
}

function day_session<R extends PunchRecord>(user_id: string, instance: Instance, matched: readonly Timed<R>[]): InterfaceSession<R> {
  const { first, last } = ends_of(matched, instance);
  const session: InterfaceSession<R> = {
    user_id: matched[0].record.user_id ?? user_id,
    checkIn: first ? first.record.timestamp : null,
    checkOut: last ? last.record.timestamp : null,
    totalMinutes: null,
    sessionDate: instance.date,
    records: matched.map((punch) => punch.record),
    scheduled: instance.entry,
    byShift: true,
  };
  if (first && last) {
    const seconds = last.seconds - first.seconds;
    if (seconds >= 0) session.totalMinutes = Math.max(Math.floor(seconds / 60) - instance.break_minutes, 0);
    flag_longer_than_a_shift(session, seconds, instance.planned);
  } else if (first) session.missingOut = true;
  else session.missingIn = true;
  return session;
}

// Whether punches (in the order of their moments) lie before and after one of
// the spans.
function straddles<R extends PunchRecord>(spans: readonly HeldSpan[], list: readonly Timed<R>[]): boolean {
  if (spans.length === 0 || list.length < 2) return false;
  const first = pairing_instant_ms(list[0].record.timestamp);
  const last = pairing_instant_ms(list[list.length - 1].record.timestamp);
  return spans.some((span) => first < span.from && span.to < last);
}

// The sessions of the planned days, and the punches left for the business-day
// pairing: those of employees with no planned day, those of planned employees
// that no window holds, and those whose time does not read. A punch within
// 120 s of its employee's previous one is in neither.
export function pair_planned_days<R extends PunchRecord>(
  records: readonly R[],
  schedule: ScheduleMap | null | undefined,
  decided_spans: readonly HeldSpan[] = [],
): { sessions: InterfaceSession<R>[]; rest: readonly R[] } {
  if (!schedule || (schedule instanceof Map ? schedule.size === 0 : Object.keys(schedule).length === 0)) return { sessions: [], rest: records };
  const planned = instances_by_employee(schedule);
  if (planned.size === 0) return { sessions: [], rest: records };
  const own = new Map<string, R[]>();
  const rest: R[] = [];
  for (const record of records) {
    const user_id = String(record.user_id);
    if (!planned.has(user_id)) {
      rest.push(record);
      continue;
    }
    const list = own.get(user_id);
    if (list) list.push(record);
    else own.set(user_id, [record]);
  }
  const sessions: InterfaceSession<R>[] = [];
  for (const [user_id, punches] of own) {
    const instances = planned.get(user_id) as Instance[];
    const { kept, unreadable } = kept_in_order(punches);
    rest.push(...unreadable);
    const matched = match_to_windows(kept, instances);
    const own_spans = decided_spans.filter((span) => span.user_id === user_id);
    const taken = new Set<R>();
    matched.forEach((list, index) => {
      if (list.length === 0) return;
      // A shift whose punches lie on both sides of a decided session would
      // pair them across it: they are left to the business day, which pairs
      // each side apart, as the engine leaves them.
      if (straddles(own_spans, list)) return;
      sessions.push(day_session(user_id, instances[index], list));
      for (const punch of list) taken.add(punch.record);
    });
    for (const punch of kept) if (!taken.has(punch.record)) rest.push(punch.record);
  }
  return { sessions, rest };
}
