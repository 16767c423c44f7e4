// A decided session cuts its employee's day: of the punches no shift window
// takes, those before its check-in, those between its check-in and check-out
// that it does not hold (stored inside a rejected day afterwards) and those
// after its check-out are never paired into one session, as the engine pairs
// them. Each employee's punches
// are split into the parts the decided sessions leave; the parts are handed
// out in rounds, the k-th round holding each employee's k-th part, so that one
// pairing per round pairs every employee at once and never across a cut.
import type { DecidedSession } from './decided_pairing';
import type { PunchRecord } from './pairing';
import { pairing_instant_ms } from './timestamps';

type Cuts = {
  // Check-in moments, each cutting off the punches before it, ascending.
  starts: number[];
  // Check-out moments, each cutting off the punches after it, ascending.
  ends: number[];
};

// The first place in `sorted` holding a value for which `before` is false.
function first_not(sorted: readonly number[], before: (value: number) => boolean): number {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (before(sorted[middle])) low = middle + 1;
    else high = middle;
  }
  return low;
}

// Whether a cut stands between the moments `a` and `b` (a <= b): a check-in
// after `a` and not after `b`, or a check-out not before `a` and before `b`.
function cut_between(cuts: Cuts, a: number, b: number): boolean {
  const start = first_not(cuts.starts, (value) => value <= a);
  if (start < cuts.starts.length && cuts.starts[start] <= b) return true;
  const end = first_not(cuts.ends, (value) => value < a);
  return end < cuts.ends.length && cuts.ends[end] < b;
}

// Only a session with both a check-in and a check-out spans a stretch of the
// day; one with a single punch holds that punch alone.
function cuts_by_employee(decided: readonly DecidedSession[]): Map<string, Cuts> {
  const found = new Map<string, Cuts>();
  for (const session of decided) {
    if (!session.check_in || !session.check_out) continue;
    const start = pairing_instant_ms(session.check_in);
    const end = pairing_instant_ms(session.check_out);
    if (Number.isNaN(start) || Number.isNaN(end) || start > end) continue;
    const user_id = String(session.user_id);
    const cuts = found.get(user_id);
    if (cuts) {
      cuts.starts.push(start);
      cuts.ends.push(end);
    } else found.set(user_id, { starts: [start], ends: [end] });
  }
  for (const cuts of found.values()) {
    cuts.starts.sort((a, b) => a - b);
    cuts.ends.sort((a, b) => a - b);
  }
  return found;
}

// `records` in rounds, each keeping their own order. An employee without a
// decided session, and a punch whose time does not read, stay in the first.
export function parts_between_decisions<R extends PunchRecord>(records: readonly R[], decided: readonly DecidedSession[]): (readonly R[])[] {
  const cuts = cuts_by_employee(decided);
  if (cuts.size === 0) return [records];
  // Each cut employee's readable punches in the order of their moments.
  const timed = new Map<string, { record: R; at: number }[]>();
  for (const record of records) {
    const user_id = String(record.user_id);
    if (!cuts.has(user_id)) continue;
    const at = pairing_instant_ms(record.timestamp);
    if (Number.isNaN(at)) continue;
    const own = timed.get(user_id);
    if (own) own.push({ record, at });
    else timed.set(user_id, [{ record, at }]);
  }
  const part_of = new Map<R, number>();
  for (const [user_id, own] of timed) {
    own.sort((a, b) => a.at - b.at);
    const employee_cuts = cuts.get(user_id) as Cuts;
    let part = 0;
    own.forEach(({ record, at }, k) => {
      if (k > 0 && cut_between(employee_cuts, own[k - 1].at, at)) part += 1;
      if (part > 0) part_of.set(record, part);
    });
  }
  if (part_of.size === 0) return [records];
  const rounds: R[][] = [[]];
  for (const record of records) {
    const part = part_of.get(record) ?? 0;
    while (rounds.length <= part) rounds.push([]);
    rounds[part].push(record);
  }
  return rounds;
}
