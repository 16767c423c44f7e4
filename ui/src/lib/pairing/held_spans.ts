// A session holding its employee's punches (a decided one, or a planned day's
// that a shift window took) cuts that employee's day: of the punches no shift
// window takes, those before it, those inside it that it does not hold
// (stored inside a rejected day afterwards) and those after it are never
// paired into one session, as the engine pairs them. A session awaiting
// review around a planned day would pay the day twice once approved. Each
// employee's punches are split into the parts the spans leave; the parts are
// handed out in rounds, the k-th round holding each employee's k-th part, so
// that one pairing per round pairs every employee at once and never across a
// span.
import type { DecidedSession, HeldSpan, InterfaceSession, PunchRecord } from './pairing_types';
import { pairing_instant_ms } from './timestamps';

export type { HeldSpan } from './pairing_types';

type Cuts = {
  // Each span's first moment, cutting off the punches before it, ascending.
  starts: number[];
  // Each span's last moment, cutting off the punches after it, ascending.
  ends: number[];
};

// Only a decided session with both a check-in and a check-out spans a
// stretch of the day; one with a single punch holds that punch alone.
export function decided_span(session: DecidedSession): HeldSpan | null {
  if (!session.check_in || !session.check_out) return null;
  const from = pairing_instant_ms(session.check_in);
  const to = pairing_instant_ms(session.check_out);
  if (Number.isNaN(from) || Number.isNaN(to) || from > to) return null;
  return { user_id: String(session.user_id), from, to };
}

// A planned day's session holds its punches from the first to the last.
export function planned_span<R extends PunchRecord>(session: InterfaceSession<R>): HeldSpan | null {
  const moments = session.records.map((record) => pairing_instant_ms(record.timestamp)).filter((at) => !Number.isNaN(at));
  if (moments.length === 0) return null;
  return { user_id: String(session.user_id), from: Math.min(...moments), to: Math.max(...moments) };
}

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

// Whether a cut stands between the moments `a` and `b` (a <= b): a span
// starting after `a` and not after `b`, or one ending not before `a` and
// before `b`.
function cut_between(cuts: Cuts, a: number, b: number): boolean {
  const start = first_not(cuts.starts, (value) => value <= a);
  if (start < cuts.starts.length && cuts.starts[start] <= b) return true;
  const end = first_not(cuts.ends, (value) => value < a);
  return end < cuts.ends.length && cuts.ends[end] < b;
}

function cuts_by_employee(spans: readonly HeldSpan[]): Map<string, Cuts> {
  const found = new Map<string, Cuts>();
  for (const span of spans) {
    const cuts = found.get(span.user_id);
    if (cuts) {
      cuts.starts.push(span.from);
      cuts.ends.push(span.to);
    } else found.set(span.user_id, { starts: [span.from], ends: [span.to] });
  }
  for (const cuts of found.values()) {
    cuts.starts.sort((a, b) => a - b);
    cuts.ends.sort((a, b) => a - b);
  }
  return found;
}

// `records` in rounds, each keeping their own order. An employee without a
// span, and a punch whose time does not read, stay in the first.
export function parts_between_spans<R extends PunchRecord>(records: readonly R[], spans: readonly HeldSpan[]): (readonly R[])[] {
  const cuts = cuts_by_employee(spans);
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
