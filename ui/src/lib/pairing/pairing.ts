// Sessions (a check-in with its check-out) built in the interface from the
// punches it has loaded. The punches of a session the administrator decided
// stay together (decided_pairing.ts); a planned day's punches are paired by
// its shift's window next (scheduled_pairing.ts), as the engine pairs them;
// the others, never across a decided session, through the pairing module when
// it is loaded and the call suits it, otherwise by the script pairing below,
// which follows the library closely.
// Nothing paired here is ever written back.
import { shift_duration_minutes } from '../scheduling/shift_time';
import {
  business_day_of,
  resolve_business_window,
  type BusinessDaySettings,
  type BusinessWindow,
} from './business_day';
import {
  call_session_core,
  call_session_core_compact,
  compact_closed,
  compact_missing_out,
  compact_needs_review,
  compact_no_business_day,
  compact_session_words,
  session_core_loaded,
  type SessionCoreOptions,
  type SessionCoreRequest,
} from './session_core';
import { pair_decided_days } from './decided_pairing';
import { parts_between_spans, planned_span } from './held_spans';
import type { DecidedSession, HeldSpan, InterfaceSession, PunchRecord, ScheduleEntry, ScheduleMap } from './pairing_types';
import { flag_longer_than_a_shift, pair_planned_days } from './scheduled_pairing';
import { add_days, compare_timestamps, minute_of_day, pairing_instant_ms, round_punch_time } from './timestamps';

export { round_punch_time };
export type { InterfaceSession, PunchRecord, ScheduleEntry, ScheduleMap } from './pairing_types';

const defaultLimitHours = 11;
const debounceSeconds = 120;
const overnightEarliestMinute = 840;
const overnightLatestMinute = 720;
const overnightGapMinutes = 660;

export function schedule_key(userId: string, date: string): string {
  return `${userId}|${date}`;
}

export function shift_hours(start: string | null | undefined, end: string | null | undefined): number {
  if (!start || !end) return 0;
  return Math.round((shift_duration_minutes(start, end) / 60) * 100) / 100;
}

// Without shifts no key text is made for each of the sessions.
function schedule_entry(map: ScheduleMap | null | undefined, userId: string, date: string): ScheduleEntry | undefined {
  if (!map) return undefined;
  if (map instanceof Map) return map.size === 0 ? undefined : map.get(schedule_key(userId, date));
  const key = schedule_key(userId, date);
  return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
}

function schedule_size(map: ScheduleMap | null | undefined): number {
  if (!map) return 0;
  return map instanceof Map ? map.size : Object.keys(map).length;
}

const is_manual_check_out = (record: PunchRecord) => record.source === 'manual' && record.punch === 1;

function sort_sessions<R extends PunchRecord>(sessions: InterfaceSession<R>[]): InterfaceSession<R>[] {
  const key = (s: InterfaceSession<R>) => s.checkIn ?? s.checkOut ?? '';
  return sessions.sort((a, b) => compare_timestamps(key(a), key(b)));
}

interface Context {
  schedule: ScheduleMap | null | undefined;
  window: BusinessWindow | null;
  settings: BusinessDaySettings | null;
}

function session_date_of(record: PunchRecord, context: Context): string {
  const calendar = record.timestamp.slice(0, 10);
  if (!context.window) return calendar;
  return business_day_of(record.timestamp, context.settings) ?? calendar;
}

// Settings are usable only when they resolve; settings that do not are
// treated as none, on both paths.
function usable_settings(settings: BusinessDaySettings | null | undefined): {
  settings: BusinessDaySettings | null;
  window: BusinessWindow | null;
} {
  const window = resolve_business_window(settings);
  return window ? { settings: settings ?? null, window } : { settings: null, window: null };
}

export function pair_records_into_sessions<R extends PunchRecord>(
  records: readonly R[],
  schedule?: ScheduleMap | null,
  rounding = 0,
  settings?: BusinessDaySettings | null,
  decided: readonly DecidedSession[] = [],
): InterfaceSession<R>[] {
  if (records.length === 0) return [];
  const { sessions: kept, rest: undecided, spans: decided_spans } = pair_decided_days(records, decided);
  const { sessions: planned, rest } = pair_planned_days(undecided, schedule, decided_spans);
  const planned_spans = planned.map(planned_span).filter((span): span is HeldSpan => span !== null);
  const parts = parts_between_spans(rest, [...decided_spans, ...planned_spans]);
  if (parts.length === 1) {
    const unplanned = mark_overlong(pair_unplanned(parts[0], schedule, rounding, settings));
    return planned.length === 0 && kept.length === 0 ? unplanned : sort_sessions([...kept, ...planned, ...unplanned]);
  }
  // Each round pairs at most one part of each employee's day.
  const sessions = [...kept, ...planned];
  for (const part of parts) for (const session of mark_overlong(pair_unplanned(part, schedule, rounding, settings))) sessions.push(session);
  return sort_sessions(sessions);
}

function pair_unplanned<R extends PunchRecord>(
  records: readonly R[],
  schedule: ScheduleMap | null | undefined,
  rounding: number,
  settings: BusinessDaySettings | null | undefined,
): InterfaceSession<R>[] {
  if (records.length === 0) return [];
  const { settings: usable, window } = usable_settings(settings);
  const context: Context = { schedule, window, settings: usable };
  if (session_core_loaded() && (settings != null || schedule_size(schedule) === 0)) {
    const paired = pair_with_module(records, rounding, context);
    if (paired) return paired;
  }
  return pair_runs(script_runs(records, rounding, context).values(), context);
}

// A session without a shift that lasts more than 11 hours is not approved
// without the administrator: the engine holds it for review, and so is it
// flagged here.
function mark_overlong<R extends PunchRecord>(sessions: InterfaceSession<R>[]): InterfaceSession<R>[] {
  for (const session of sessions) {
    if (!session.checkIn || !session.checkOut) continue;
    flag_longer_than_a_shift(session, (pairing_instant_ms(session.checkOut) - pairing_instant_ms(session.checkIn)) / 1000);
  }
  return sessions;
}

// The options every module call sends beside its punches.
function module_options(rounding: number, window: BusinessWindow | null): SessionCoreOptions {
  const options: SessionCoreOptions = {
    rounding_minutes: rounding,
    max_session_hours: Math.max(1, Math.ceil(window ? window.maxAutomaticSessionHours : defaultLimitHours)),
  };
  if (window) {
    options.business_day_start_minutes = window.open;
    options.business_day_end_minutes = window.close;
    options.capture_buffer_minutes = window.buffer;
    options.max_session_minutes = Math.round(window.maxAutomaticSessionHours * 60);
  }
  return options;
}

// The sessions come back holding the ids of their punches: the rows are here
// already, and tens of thousands written back were most of the reply.
export function module_request(
  records: readonly PunchRecord[],
  rounding: number,
  window: BusinessWindow | null,
): SessionCoreRequest & { records_as_ids: true } {
  return {
    punches: records.map(({ id, user_id, timestamp, punch }) => ({ id, user_id, timestamp, punch })),
    ...module_options(rounding, window),
    records_as_ids: true,
  };
}

// What the module says of one session, its rows already the caller's own.
type ModuleSession<R> = {
  user_id: string;
  check_in: string | null;
  check_out: string | null;
  minutes: number | null;
  session_date: string;
  rows: R[];
  missing_in: boolean;
  missing_out: boolean;
  needs_admin_review: boolean;
};

function interface_session<R extends PunchRecord>(replied: ModuleSession<R>, context: Context): InterfaceSession<R> {
  const rows = replied.rows;
  const session: InterfaceSession<R> = {
    user_id: replied.user_id,
    checkIn: replied.check_in,
    checkOut: replied.check_out,
    totalMinutes: replied.minutes,
    sessionDate: replied.session_date,
    records: rows,
  };
  if (rows.length === 1 && is_manual_check_out(rows[0])) {
    session.checkIn = null;
    session.checkOut = rows[0].timestamp;
    session.missingIn = true;
  } else {
    if (replied.missing_in) session.missingIn = true;
    if (replied.missing_out) session.missingOut = true;
    if (replied.needs_admin_review) session.needsAdminReview = true;
  }
  const scheduled = schedule_entry(context.schedule, session.user_id, session.sessionDate);
  if (scheduled) session.scheduled = scheduled;
  return session;
}

function pair_with_module<R extends PunchRecord>(
  records: readonly R[],
  rounding: number,
  context: Context,
): InterfaceSession<R>[] | null {
  return pair_with_compact_module(records, rounding, context) ?? pair_with_json_module(records, rounding, context);
}

const business_dates = new Map<number, string>();

function business_date_text(days: number): string {
  let text = business_dates.get(days);
  if (text === undefined) {
    text = new Date(days * 86_400_000).toISOString().slice(0, 10);
    business_dates.set(days, text);
  }
  return text;
}

// The rows go as texts and come back as their places in the list: the check-in
// and check-out are the first and last row's own times, as rounding is off.
function pair_with_compact_module<R extends PunchRecord>(
  records: readonly R[],
  rounding: number,
  context: Context,
): InterfaceSession<R>[] | null {
  const reply = call_session_core_compact(records, module_options(rounding, context.window));
  if (!reply) return null;
  const { count, words, members_at } = reply;
  const sessions: InterfaceSession<R>[] = new Array(count);
  for (let s = 0; s < count; s += 1) {
    const at = 2 + compact_session_words * s;
    const first = words[at];
    const rows: R[] = new Array(words[at + 1]);
    for (let k = 0; k < rows.length; k += 1) rows[k] = records[words[members_at + first + k]];
    const flags = words[at + 2];
    const closed = (flags & compact_closed) !== 0;
    const check_in = rows[0].timestamp;
    const day = words[at + 4];
    sessions[s] = interface_session(
      {
        user_id: rows[0].user_id,
        check_in,
        check_out: closed ? rows[rows.length - 1].timestamp : null,
        minutes: closed ? words[at + 3] : null,
        session_date: day === compact_no_business_day ? check_in.slice(0, 10) : business_date_text(day),
        rows,
        missing_in: false,
        missing_out: (flags & compact_missing_out) !== 0,
        needs_admin_review: (flags & compact_needs_review) !== 0,
      },
      context,
    );
  }
  return sort_sessions(sessions);
}

function pair_with_json_module<R extends PunchRecord>(
  records: readonly R[],
  rounding: number,
  context: Context,
): InterfaceSession<R>[] | null {
  const reply = call_session_core(module_request(records, rounding, context.window));
  if (!reply) return null;
  const byId = new Map<number, R>();
  for (const record of records) if (!byId.has(record.id)) byId.set(record.id, record);
  const sessions: InterfaceSession<R>[] = [];
  for (const replied of reply) {
    // The rows keep their stored times even where rounding moved the
    // session's check-in or check-out.
    const rows = replied.records.map((id) => byId.get(id)).filter((r): r is R => r !== undefined);
    if (rows.length === 0) continue;
    sessions.push(interface_session({ ...replied, rows }, context));
  }
  return sort_sessions(sessions);
}

// Each employee's punches split into runs, by user_id. The runs hold copies
// carrying the rounded times: the caller's rows never change.
function script_runs<R extends PunchRecord>(records: readonly R[], rounding: number, context: Context): Map<string, R[][]> {
  const copies = records.map((record) => ({ ...record, timestamp: round_punch_time(record.timestamp, rounding) }));
  const byUser = new Map<string, R[]>();
  for (const record of copies) {
    const list = byUser.get(record.user_id);
    if (list) list.push(record);
    else byUser.set(record.user_id, [record]);
  }
  const runs = new Map<string, R[][]>();
  for (const [userId, punches] of byUser) {
    punches.sort((a, b) => compare_timestamps(a.timestamp, b.timestamp));
    runs.set(userId, split_record_runs(punches, context));
  }
  return runs;
}

function pair_runs<R extends PunchRecord>(runsByUser: Iterable<R[][]>, context: Context): InterfaceSession<R>[] {
  const sessions: InterfaceSession<R>[] = [];
  for (const runs of runsByUser) for (const run of runs) sessions.push(...pair_record_run(run, context));
  return sort_sessions(sessions);
}

function split_record_runs<R extends PunchRecord>(sorted: R[], context: Context): R[][] {
  if (context.window) {
    // A punch in no business day stands alone.
    const runs: R[][] = [];
    const byDay = new Map<string, R[]>();
    for (const record of sorted) {
      const day = business_day_of(record.timestamp, context.settings);
      if (day === null) {
        runs.push([record]);
        continue;
      }
      const run = byDay.get(day);
      if (run) run.push(record);
      else {
        const fresh = [record];
        byDay.set(day, fresh);
        runs.push(fresh);
      }
    }
    return runs.sort((a, b) => compare_timestamps(a[0].timestamp, b[0].timestamp));
  }
  const runs: R[][] = [];
  let previous: R | null = null;
  for (const record of sorted) {
    const sameRun =
      previous !== null &&
      (previous.timestamp.slice(0, 10) === record.timestamp.slice(0, 10) || continues_overnight(previous, record));
    if (sameRun) runs[runs.length - 1].push(record);
    else runs.push([record]);
    previous = record;
  }
  return runs;
}

// An evening punch and one the next morning, at most 11 hours apart. Shifts
// play no part: a planned night has been paired by its window already.
export function continues_overnight(previous: PunchRecord, next: PunchRecord): boolean {
  const previousDate = previous.timestamp.slice(0, 10);
  if (add_days(previousDate, 1) !== next.timestamp.slice(0, 10)) return false;
  const gapMinutes = (pairing_instant_ms(next.timestamp) - pairing_instant_ms(previous.timestamp)) / 60_000;
  // A gap that is not a number never continues a run.
  if (!(gapMinutes > 0 && gapMinutes <= overnightGapMinutes)) return false;
  return minute_of_day(previous.timestamp) >= overnightEarliestMinute && minute_of_day(next.timestamp) <= overnightLatestMinute;
}

function limit_hours(context: Context): number {
  return context.window ? context.window.maxAutomaticSessionHours : defaultLimitHours;
}

// A check-in left without its check-out.
function open_session<R extends PunchRecord>(record: R, context: Context): InterfaceSession<R> {
  const sessionDate = session_date_of(record, context);
  return { user_id: record.user_id, checkIn: record.timestamp, checkOut: null, totalMinutes: null, sessionDate, records: [record], missingOut: true };
}

// A run of one punch: a manual check-out stands alone as a check-out.
function lone_session<R extends PunchRecord>(record: R, context: Context): InterfaceSession<R> {
  if (!is_manual_check_out(record)) return open_session(record, context);
  const sessionDate = session_date_of(record, context);
  return { user_id: record.user_id, checkIn: null, checkOut: record.timestamp, totalMinutes: null, sessionDate, records: [record], missingIn: true };
}

function closed_session<R extends PunchRecord>(first: R, last: R, records: R[], seconds: number, context: Context): InterfaceSession<R> {
  const sessionDate = session_date_of(first, context);
  const session: InterfaceSession<R> = {
    user_id: first.user_id,
    checkIn: first.timestamp,
    checkOut: last.timestamp,
    totalMinutes: Math.round(seconds / 60),
    sessionDate,
    records,
  };
  const scheduled = schedule_entry(context.schedule, first.user_id, sessionDate);
  if (scheduled) session.scheduled = scheduled;
  return session;
}

const seconds_between = (from: PunchRecord, to: PunchRecord) =>
  (pairing_instant_ms(to.timestamp) - pairing_instant_ms(from.timestamp)) / 1000;

function pair_record_run<R extends PunchRecord>(run: R[], context: Context): InterfaceSession<R>[] {
  const kept: R[] = [];
  for (const record of run) {
    // An unreadable time gives no number and is therefore never dropped.
    if (kept.length > 0 && seconds_between(kept[kept.length - 1], record) < debounceSeconds) continue;
    kept.push(record);
  }
  if (kept.length === 1) return [lone_session(kept[0], context)];
  const first = kept[0];
  const last = kept[kept.length - 1];
  const span = seconds_between(first, last);
  const limit = limit_hours(context);
  if (!Number.isFinite(span) || span > limit * 3600) return pair_long_run(kept, limit, context);
  return [closed_session(first, last, kept, span, context)];
}

function pair_long_run<R extends PunchRecord>(punches: R[], limit: number, context: Context): InterfaceSession<R>[] {
  const effective = Math.min(Math.max(limit, 1), limit_hours(context)) * 3600;
  const sessions: InterfaceSession<R>[] = [];
  let open: R | null = null;
  for (const punch of punches) {
    if (open === null) {
      open = punch;
      continue;
    }
    const seconds = seconds_between(open, punch);
    if (seconds >= 0 && seconds <= effective) {
      sessions.push(closed_session(open, punch, [open, punch], seconds, context));
      open = null;
    } else {
      sessions.push(open_session(open, context));
      open = punch;
    }
  }
  if (open !== null) sessions.push(open_session(open, context));
  return sessions;
}
