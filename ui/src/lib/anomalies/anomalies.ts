// Flags on raw punches that need the administrator's eye: a late check-in, a
// check-in whose check-out can no longer come, and the same punch stored
// twice. Computed from the punches the interface holds; nothing is stored.
import {
  business_day_bounds,
  business_day_of,
  pair_records_into_sessions,
  schedule_key,
  type BusinessDaySettings,
  type InterfaceSession,
  type PunchRecord,
  type ScheduleEntry,
  type ScheduleMap,
} from '../pairing';
import { wall_clock_instant_ms, wall_clock_now_ms } from '../pairing/timestamps';

export const anomaly_kinds = ['late', 'missing_punch', 'duplicate'] as const;
export type AnomalyKind = (typeof anomaly_kinds)[number];

export interface AnomalyFlags {
  types: AnomalyKind[];
  late: boolean;
  missingPunch: boolean;
  duplicate: boolean;
}

export type AnomalyMap = Map<number, AnomalyFlags>;

export interface AnomalyCounts {
  late: number;
  missing_punch: number;
  duplicate: number;
  total: number;
}

// Hours after the check-in, or the business day whose end closes it.
export type OpenSessionWindow = number | BusinessDaySettings;

const defaultWindowHours = 11;

export function session_still_open(
  checkIn: string | null | undefined,
  checkOut: string | null | undefined,
  now: Date = new Date(),
  window: OpenSessionWindow = defaultWindowHours,
): boolean {
  if (!checkIn || checkOut) return false;
  const checkInMs = wall_clock_instant_ms(checkIn);
  const nowMs = wall_clock_now_ms(now);
  if (Number.isNaN(checkInMs) || Number.isNaN(nowMs) || nowMs < checkInMs) return false;
  if (typeof window === 'number') {
    return window > 0 && nowMs < checkInMs + window * 3_600_000;
  }
  const date = business_day_of(checkIn, window);
  const bounds = date === null ? null : business_day_bounds(date, window);
  return bounds !== null && nowMs < bounds.endMs;
}

function schedule_entry(map: ScheduleMap | null | undefined, key: string): ScheduleEntry | undefined {
  if (!map) return undefined;
  if (map instanceof Map) return map.get(key);
  return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
}

const flagField = { late: 'late', missing_punch: 'missingPunch', duplicate: 'duplicate' } as const;

function held_in<K, V>(map: Map<K, V>, key: K, make: () => V): V {
  let value = map.get(key);
  if (value === undefined) {
    value = make();
    map.set(key, value);
  }
  return value;
}

export function detect_record_anomalies<R extends PunchRecord>(
  records: readonly R[],
  graceMinutes = 5,
  sessions?: readonly InterfaceSession<R>[] | null,
  schedule?: ScheduleMap | null,
  now: Date = new Date(),
  window: OpenSessionWindow = defaultWindowHours,
): AnomalyMap {
  const flags: AnomalyMap = new Map();
  if (records.length === 0) return flags;
  const flag = (id: number, kind: AnomalyKind) => {
    let entry = flags.get(id);
    if (!entry) {
      entry = { types: [], late: false, missingPunch: false, duplicate: false };
      flags.set(id, entry);
    }
    if (!entry.types.includes(kind)) entry.types.push(kind);
    entry[flagField[kind]] = true;
  };

  const live = records.filter((record) => !record.deleted_at);
  const paired =
    sessions ?? pair_records_into_sessions(live, schedule, 0, typeof window === 'number' ? undefined : window);
  const grace = Math.max(0, graceMinutes);
  const planned = schedule instanceof Map ? schedule.size > 0 : schedule != null && Object.keys(schedule).length > 0;
  // Many sessions share a date and a start time.
  const scheduled_ms = new Map<string, number>();
  for (const session of paired) {
    const first = session.records[0];
    if (!first) continue;
    if (!session.checkOut && !session_still_open(session.checkIn, session.checkOut, now, window)) {
      flag(first.id, 'missing_punch');
    }
    const start = planned ? schedule_entry(schedule, schedule_key(session.user_id, session.sessionDate))?.startTime?.trim() : undefined;
    if (start && session.checkIn) {
      const scheduled_text = `${session.sessionDate} ${start}:00`;
      let scheduledMs = scheduled_ms.get(scheduled_text);
      if (scheduledMs === undefined) {
        scheduledMs = wall_clock_instant_ms(scheduled_text);
        scheduled_ms.set(scheduled_text, scheduledMs);
      }
      const checkInMs = wall_clock_instant_ms(session.checkIn);
      if (!Number.isNaN(scheduledMs) && !Number.isNaN(checkInMs) && checkInMs > scheduledMs + grace * 60_000) {
        flag(first.id, 'late');
      }
    }
  }

  flag_duplicates(live, flag);
  return flags;
}

// The same punch stored twice: same employee, same stored text, same code.
// Only the first of each is held; a second flags both. Punches come in the
// order of their times, so equal texts stand together: each run of one text
// is then compared within itself, and a run of one costs nothing. Otherwise
// (or in a long run) they are looked up by employee,
// code and text in turn rather than by a key text built for each of tens of
// thousands of punches.
function flag_duplicates<R extends PunchRecord>(live: readonly R[], flag: (id: number, kind: AnomalyKind) => void): void {
  const texts = live.map((record) => String(record.timestamp));
  if (!equal_texts_together(texts)) {
    flag_duplicates_between(live, texts, 0, live.length, flag);
    return;
  }
  for (let start = 0; start < live.length; ) {
    let end = start + 1;
    while (end < live.length && texts[end] === texts[start]) end += 1;
    if (end - start > longest_run_compared_in_turn) flag_duplicates_between(live, texts, start, end, flag);
    else if (end - start > 1) flag_duplicates_in_run(live, start, end, flag);
    start = end;
  }
}

// Past this many punches at one time, comparing each with every earlier one
// costs more than looking them up.
const longest_run_compared_in_turn = 32;

// Texts in ascending or descending order hold equal ones side by side.
function equal_texts_together(texts: readonly string[]): boolean {
  let ascending = true;
  let descending = true;
  for (let i = 1; i < texts.length && (ascending || descending); i += 1) {
    if (texts[i] < texts[i - 1]) ascending = false;
    else if (texts[i] > texts[i - 1]) descending = false;
  }
  return ascending || descending;
}

function flag_duplicates_in_run<R extends PunchRecord>(live: readonly R[], start: number, end: number, flag: (id: number, kind: AnomalyKind) => void): void {
  for (let j = start + 1; j < end; j += 1) {
    const user = String(live[j].user_id);
    const code = String(live[j].punch);
    for (let i = start; i < j; i += 1) {
      if (String(live[i].user_id) !== user || String(live[i].punch) !== code) continue;
      // The first of the same punch; flagged already from the third on.
      flag(live[i].id, 'duplicate');
      flag(live[j].id, 'duplicate');
      break;
    }
  }
}

function flag_duplicates_between<R extends PunchRecord>(
  live: readonly R[],
  texts: readonly string[],
  start: number,
  end: number,
  flag: (id: number, kind: AnomalyKind) => void,
): void {
  const first_of = new Map<string, Map<string, Map<string, R | null>>>();
  for (let at = start; at < end; at += 1) {
    const record = live[at];
    const codes = held_in(first_of, String(record.user_id), () => new Map<string, Map<string, R | null>>());
    const held = held_in(codes, String(record.punch), () => new Map<string, R | null>());
    const key = texts[at];
    const first = held.get(key);
    if (first === undefined) {
      held.set(key, record);
      continue;
    }
    if (first !== null) {
      flag(first.id, 'duplicate');
      held.set(key, null);
    }
    flag(record.id, 'duplicate');
  }
}

export function count_record_anomalies(flags: AnomalyMap): AnomalyCounts {
  const counts: AnomalyCounts = { late: 0, missing_punch: 0, duplicate: 0, total: 0 };
  for (const entry of flags.values()) {
    if (entry.late) counts.late += 1;
    if (entry.missingPunch) counts.missing_punch += 1;
    if (entry.duplicate) counts.duplicate += 1;
    if (entry.types.length > 0) counts.total += 1;
  }
  return counts;
}

export function restrict_anomalies_to(flags: AnomalyMap, records: readonly { id: number }[]): AnomalyMap {
  const ids = new Set(records.map((record) => record.id));
  return new Map([...flags].filter(([id]) => ids.has(id)));
}

export function has_missing_punch(
  ids: readonly number[],
  own: AnomalyFlags | null | undefined,
  flags: AnomalyMap,
): boolean {
  return own?.missingPunch === true || ids.some((id) => flags.get(id)?.missingPunch === true);
}

// The earlier flags when a new pass found the same ones, so that what is
// built from them is not built again each minute.
export function keep_unchanged_anomalies(previous: AnomalyMap | null, next: AnomalyMap): AnomalyMap {
  if (previous === null || previous.size !== next.size) return next;
  for (const [id, entry] of next) {
    const held = previous.get(id);
    if (!held || held.types.length !== entry.types.length || held.types.some((kind, i) => kind !== entry.types[i])) return next;
  }
  return previous;
}
