// Sessions the administrator decided (approved after a review, modified or
// rejected) keep their punches, as the attendance engine keeps them: the
// decided session's check-in and check-out and every punch of its employee
// between them make one session of its date, and no shift window or
// business day pairs them again. A decision stays with the punches it was
// made on, so a shift planned or changed afterwards shows the day the
// administrator decided, once.
import type { InterfaceSession, PunchRecord } from './pairing';
import { compare_timestamps, pairing_instant_ms } from './timestamps';

// A decided session as stored, its punches still as they were decided.
export interface DecidedSession {
  user_id: string;
  work_date: string;
  punch_in_id: number | null;
  punch_out_id: number | null;
  check_in: string | null;
  check_out: string | null;
}

function holds<R extends PunchRecord>(decided: DecidedSession, record: R): boolean {
  if (String(record.user_id) !== String(decided.user_id)) return false;
  if (record.id === decided.punch_in_id || record.id === decided.punch_out_id) return true;
  if (!decided.check_in || !decided.check_out) return false;
  const at = pairing_instant_ms(record.timestamp);
  return pairing_instant_ms(decided.check_in) <= at && at <= pairing_instant_ms(decided.check_out);
}

function decided_session<R extends PunchRecord>(decided: DecidedSession, records: R[]): InterfaceSession<R> {
  records.sort((a, b) => compare_timestamps(a.timestamp, b.timestamp));
  const first = records[0];
  const last = records[records.length - 1];
  const check_in = decided.punch_in_id === null ? null : first.timestamp;
  const check_out = decided.punch_out_id === null ? null : last.timestamp;
  const session: InterfaceSession<R> = {
    user_id: first.user_id,
    checkIn: check_in,
    checkOut: check_out,
    totalMinutes: check_in && check_out ? Math.floor((pairing_instant_ms(check_out) - pairing_instant_ms(check_in)) / 60_000) : null,
    sessionDate: decided.work_date,
    records,
  };
  if (!check_in) session.missingIn = true;
  if (!check_out) session.missingOut = true;
  return session;
}

// The decided sessions made of `records`, and the punches left for the
// shift windows and the business day. A decided session none of whose
// punches is among `records` makes none.
export function pair_decided_days<R extends PunchRecord>(
  records: readonly R[],
  decided: readonly DecidedSession[],
): { sessions: InterfaceSession<R>[]; rest: readonly R[] } {
  if (decided.length === 0) return { sessions: [], rest: records };
  const by_employee = new Map<string, DecidedSession[]>();
  for (const session of decided) {
    const list = by_employee.get(String(session.user_id));
    if (list) list.push(session);
    else by_employee.set(String(session.user_id), [session]);
  }
  const held = new Map<DecidedSession, R[]>();
  const rest: R[] = [];
  for (const record of records) {
    const holder = by_employee.get(String(record.user_id))?.find((session) => holds(session, record));
    if (!holder) {
      rest.push(record);
      continue;
    }
    const list = held.get(holder);
    if (list) list.push(record);
    else held.set(holder, [record]);
  }
  return { sessions: [...held].map(([session, list]) => decided_session(session, list)), rest };
}
