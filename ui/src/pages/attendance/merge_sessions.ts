// Two sessions of one day that an accidental clock-out followed by a
// clock-in split in two: which pairs are offered for merging, and which
// punches a merge hides.
import { short_minutes_text } from '../../lib/hours';
import { compare_timestamps, pairing_instant_ms, type InterfaceSession, type PunchRecord } from '../../lib/pairing';
import { session_key } from './sessions_view';

export type MergeCandidate<R extends PunchRecord = PunchRecord> = { second: InterfaceSession<R>; gapMinutes: number };

export type MergePlan = { deleteIds: [number, number]; checkIn: string; checkOut: string };

const minutes_between = (from: string, to: string) => (pairing_instant_ms(to) - pairing_instant_ms(from)) / 60_000;

// The merged span, from the first's check-in to the second's check-out, in
// minutes; NaN when either end is missing.
export function merged_span_minutes(first: InterfaceSession, second: InterfaceSession): number {
  if (!first.checkIn || !second.checkOut) return Number.NaN;
  return minutes_between(first.checkIn, second.checkOut);
}

export function span_within_limit(span: number, span_limit_minutes: number): boolean {
  return span > 0 && span <= span_limit_minutes;
}

// The gap from the first's check-out to the second's check-in in whole
// minutes, or null when it cannot be read or lies outside 1..gap_limit.
function qualifying_gap(first: InterfaceSession, second: InterfaceSession, gap_limit: number, span_limit_minutes: number): number | null {
  if (first.user_id !== second.user_id || first.sessionDate !== second.sessionDate) return null;
  if (!first.checkIn || !first.checkOut || !second.checkIn || !second.checkOut) return null;
  const gap = Math.round(minutes_between(first.checkOut, second.checkIn));
  if (!Number.isFinite(gap) || gap < 1 || gap > gap_limit) return null;
  return span_within_limit(merged_span_minutes(first, second), span_limit_minutes) ? gap : null;
}

// Per employee and date in check-in order, consecutive pairs are tested in
// turn; a session taken as the second of a pair never starts the next one.
// Keyed by the first session's key.
export function find_merge_candidates<R extends PunchRecord>(
  sessions: readonly InterfaceSession<R>[],
  gap_limit: number,
  span_limit_minutes: number,
): Map<number, MergeCandidate<R>> {
  const days = new Map<string, InterfaceSession<R>[]>();
  for (const session of sessions) {
    const key = `${session.user_id}|${session.sessionDate}`;
    const list = days.get(key) ?? [];
    list.push(session);
    days.set(key, list);
  }
  const start = (session: InterfaceSession) => session.checkIn ?? session.checkOut ?? '';
  const found = new Map<number, MergeCandidate<R>>();
  for (const list of days.values()) {
    list.sort((a, b) => compare_timestamps(start(a), start(b)));
    let index = 0;
    while (index + 1 < list.length) {
      const gap = qualifying_gap(list[index], list[index + 1], gap_limit, span_limit_minutes);
      if (gap === null) {
        index += 1;
        continue;
      }
      found.set(session_key(list[index]), { second: list[index + 1], gapMinutes: gap });
      index += 2;
    }
  }
  return found;
}

// The first's check-out punch and the second's check-in punch go; the
// merged session keeps the first's check-in and the second's check-out.
export function plan_merge(first: InterfaceSession, second: InterfaceSession): MergePlan | null {
  if (!first.checkIn || !first.checkOut || !second.checkIn || !second.checkOut) return null;
  const out_punch = [...first.records].reverse().find((record) => record.timestamp === first.checkOut);
  const in_punch = second.records.find((record) => record.timestamp === second.checkIn);
  if (!out_punch || !in_punch || out_punch.id === in_punch.id) return null;
  if (!(pairing_instant_ms(first.checkIn) < pairing_instant_ms(second.checkOut))) return null;
  return { deleteIds: [out_punch.id, in_punch.id], checkIn: first.checkIn, checkOut: second.checkOut };
}

// A session's length as the merge dialog writes it: "8h" or "8h 15m".
export function duration_text(from: string | null, to: string | null): string {
  if (!from || !to) return '';
  return short_minutes_text(minutes_between(from, to));
}
