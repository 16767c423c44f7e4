// Sessions the administrator decided (approved after a review, modified or
// rejected) keep their punches, as the attendance engine keeps them: the
// decided session's check-in and check-out and every punch of its employee
// between them make one session of its date, and no shift window or
// business day pairs them again. A decision stays with the punches it was
// made on, so a shift planned or changed afterwards shows the day the
// administrator decided, once. The punches no shift window takes are paired
// in the parts the decided sessions cut the day into (held_spans.ts).
import { decided_span } from './held_spans';
import type { DecidedSession, HeldSpan, InterfaceSession, PunchRecord } from './pairing_types';
import { compare_timestamps, pairing_instant_ms } from './timestamps';

export type { DecidedSession } from './pairing_types';

// Punches this close to one another are one press given twice.
const near_duplicate_ms = 120_000;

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
  // The administrator's modification keeps the times it set, whatever its
  // punches' own.
  const own_times = decided.review_status === 'MODIFIED';
  const check_in = decided.punch_in_id === null ? null : own_times && decided.check_in ? decided.check_in : first.timestamp;
  const check_out = decided.punch_out_id === null ? null : own_times && decided.check_out ? decided.check_out : last.timestamp;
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
  if (decided.review_status === 'REJECTED') {
    session.rejected = true;
    session.totalMinutes = 0;
  }
  return session;
}

const near = (a: PunchRecord, b: PunchRecord) => Math.abs(pairing_instant_ms(a.timestamp) - pairing_instant_ms(b.timestamp)) < near_duplicate_ms;

// The punches stored inside a decided session after the decision: neither its
// check-in nor its check-out, nor a second press of a punch it was decided on.
function stored_since<R extends PunchRecord>(decided: DecidedSession, held: readonly R[]): R[] {
  if (!decided.stored_after || decided.stored_after.length === 0) return [];
  const after = new Set(decided.stored_after);
  const is_new = (record: R) => after.has(record.id) && record.id !== decided.punch_in_id && record.id !== decided.punch_out_id;
  const decided_on = held.filter((record) => !is_new(record));
  return held.filter((record) => is_new(record) && !decided_on.some((old) => near(old, record)));
}

// The decided sessions made of `records`; the punches left for the shift
// windows and the business day, less a second press of a decided punch; and
// the spans of the decided sessions that stand, which the business day never
// pairs across (held_spans.ts). A decided session none of whose punches is
// among `records` makes none.
//
// A punch stored inside an approved or modified session, or one back in
// review, after the decision puts the day back in review: that session holds
// nothing and its punches are paired as if it were never decided (unless a
// finalized pay period holds its date). Inside a rejected session such
// punches are paired apart, and the session stays rejected with its own. A
// punch within two minutes of one a decided session holds is its second
// press, and is in no session.
export function pair_decided_days<R extends PunchRecord>(
  records: readonly R[],
  decided: readonly DecidedSession[],
): { sessions: InterfaceSession<R>[]; rest: readonly R[]; spans: HeldSpan[] } {
  if (decided.length === 0) return { sessions: [], rest: records, spans: [] };
  const by_employee = new Map<string, DecidedSession[]>();
  for (const session of decided) {
    const list = by_employee.get(String(session.user_id));
    if (list) list.push(session);
    else by_employee.set(String(session.user_id), [session]);
  }
  const held = new Map<DecidedSession, R[]>();
  for (const record of records) {
    const holder = by_employee.get(String(record.user_id))?.find((session) => holds(session, record));
    if (!holder) continue;
    const list = held.get(holder);
    if (list) list.push(record);
    else held.set(holder, [record]);
  }
  const standing: DecidedSession[] = [];
  for (const [session, list] of held) {
    const since = stored_since(session, list);
    if (since.length === 0 || (session.in_finalized_period && session.review_status !== 'REJECTED')) {
      standing.push(session);
    } else if (session.review_status === 'REJECTED') {
      standing.push(session);
      held.set(session, list.filter((record) => !since.includes(record)));
    } else {
      held.delete(session);
    }
  }
  if (standing.length === 0) return { sessions: [], rest: records, spans: [] };
  const taken = new Set<R>();
  for (const list of held.values()) for (const record of list) taken.add(record);
  const second_press = second_presses(held);
  // In the records' own order, which the pairing after this keeps.
  const rest = records.filter((record) => !taken.has(record) && !second_press(record));
  return {
    sessions: [...held].map(([session, list]) => decided_session(session, list)),
    rest,
    spans: standing.map(decided_span).filter((span): span is HeldSpan => span !== null),
  };
}

// Whether a punch is within two minutes of one a decided session of its
// employee holds.
function second_presses<R extends PunchRecord>(held: ReadonlyMap<DecidedSession, R[]>): (record: R) => boolean {
  const moments = new Map<string, number[]>();
  for (const list of held.values()) {
    for (const record of list) {
      const at = pairing_instant_ms(record.timestamp);
      if (Number.isNaN(at)) continue;
      const user_id = String(record.user_id);
      const own = moments.get(user_id);
      if (own) own.push(at);
      else moments.set(user_id, [at]);
    }
  }
  for (const own of moments.values()) own.sort((a, b) => a - b);
  return (record) => {
    const own = moments.get(String(record.user_id));
    if (!own) return false;
    const at = pairing_instant_ms(record.timestamp);
    if (Number.isNaN(at)) return false;
    // The first held moment not before it, and the one before that.
    let low = 0;
    let high = own.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (own[middle] < at) low = middle + 1;
      else high = middle;
    }
    return (low < own.length && own[low] - at < near_duplicate_ms) || (low > 0 && at - own[low - 1] < near_duplicate_ms);
  };
}
