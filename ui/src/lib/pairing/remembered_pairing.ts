// Pairing tens of thousands of punches takes a good part of a second, and the
// shell's minute recount and the records page pair the same punches by the
// same plan again and again. The last pairings are kept with what they were
// made from and handed out again while the punches are the same rows: the
// rows are compared, never taken on trust, since punches may be written
// behind the interface. The pairing reads no clock, so a tick alone never
// pairs again.
import type { BusinessDaySettings } from './business_day';
import type { DecidedSession } from './decided_pairing';
import { pair_records_into_sessions, type InterfaceSession, type PunchRecord, type ScheduleMap } from './pairing';
import { session_core_loaded } from './session_core';

type Pairing = {
  records: readonly PunchRecord[];
  schedule: ScheduleMap | null | undefined;
  decided: readonly DecidedSession[];
  rounding: number;
  settings: string;
  by_module: boolean;
  sessions: InterfaceSession[];
};

// One for the shell's count and one for the page.
const kept_pairings = 2;
const no_decisions: readonly DecidedSession[] = [];
// Lists without a decision pair alike, whoever read them.
const same_decisions = (a: readonly DecidedSession[], b: readonly DecidedSession[]) => a === b || (a.length === 0 && b.length === 0);
let held: Pairing[] = [];

// The fields the pairing reads, and their order.
function same_rows(a: readonly PunchRecord[], b: readonly PunchRecord[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i];
    const y = b[i];
    if (x === y) continue;
    if (x.id !== y.id || x.user_id !== y.user_id || x.timestamp !== y.timestamp || x.punch !== y.punch) return false;
    if ((x.source ?? null) !== (y.source ?? null) || (x.device_serial ?? null) !== (y.device_serial ?? null)) return false;
  }
  return true;
}

function identical_rows(a: readonly PunchRecord[], b: readonly PunchRecord[]): boolean {
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

// Punch ids are the table's row numbers: a place per number is far quicker
// to fill and ask than a map of a hundred thousand. Ids of another kind, or
// numbers spread far past the count, go into a map.
function first_places(records: readonly PunchRecord[]): (id: number) => number {
  let highest = 0;
  for (const { id } of records) {
    if (!Number.isSafeInteger(id) || id < 0) return map_places(records);
    if (id > highest) highest = id;
  }
  if (highest > 4 * records.length + 1024) return map_places(records);
  // A place plus one, so that a zero left says the id stands nowhere.
  const places = new Int32Array(highest + 1);
  for (let i = records.length - 1; i >= 0; i -= 1) places[records[i].id] = i + 1;
  return (id) => places[id] - 1;
}

function map_places(records: readonly PunchRecord[]): (id: number) => number {
  const places = new Map<number, number>();
  records.forEach((record, i) => {
    if (!places.has(record.id)) places.set(record.id, i);
  });
  return (id) => places.get(id) as number;
}

// The kept sessions, holding the caller's own rows: the module hands back the
// rows it was given (the first of each id), the script copies carrying the
// rounded time, and the rows match in every field the pairing reads.
function with_rows_of<R extends PunchRecord>(kept: Pairing, records: readonly R[]): InterfaceSession<R>[] {
  // Where each id first stands: the kept row and the caller's row share it.
  const place = first_places(kept.records);
  const own = (record: PunchRecord): R => {
    const at = place(record.id);
    const row = records[at];
    return record === kept.records[at] ? row : { ...row, timestamp: record.timestamp };
  };
  return kept.sessions.map((session) => ({ ...session, records: session.records.map(own) }));
}

export function pair_records_remembered<R extends PunchRecord>(
  records: readonly R[],
  schedule?: ScheduleMap | null,
  rounding = 0,
  settings?: BusinessDaySettings | null,
  decided: readonly DecidedSession[] = no_decisions,
): InterfaceSession<R>[] {
  // Nothing to pair is not worth a place among the kept pairings.
  if (records.length === 0) return [];
  const settings_text = JSON.stringify(settings ?? null);
  const by_module = session_core_loaded();
  const fits = (kept: Pairing) =>
    kept.schedule === schedule && same_decisions(kept.decided, decided) && kept.rounding === rounding && kept.settings === settings_text && kept.by_module === by_module && same_rows(kept.records, records);
  const fitting = held.filter(fits);
  const exact = fitting.find((kept) => identical_rows(kept.records, records));
  if (exact) return exact.sessions as InterfaceSession<R>[];
  const sessions = fitting.length > 0 ? with_rows_of(fitting[0], records) : pair_records_into_sessions(records, schedule, rounding, settings, decided);
  held = [{ records, schedule, decided, rounding, settings: settings_text, by_module, sessions: sessions as InterfaceSession[] }, ...held].slice(0, kept_pairings);
  return sessions;
}

export function forget_remembered_pairings(): void {
  held = [];
}
