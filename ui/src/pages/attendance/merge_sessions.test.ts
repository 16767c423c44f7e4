import { describe, expect, it } from 'vitest';
import type { InterfaceSession, PunchRecord } from '../../lib/pairing';
import { duration_text, find_merge_candidates, plan_merge } from './merge_sessions';

let next_id = 1;
function session(user_id: string, date: string, check_in: string | null, check_out: string | null): InterfaceSession {
  const records: PunchRecord[] = [];
  if (check_in) records.push({ id: next_id++, user_id, timestamp: `${date} ${check_in}:00`, punch: 0 });
  if (check_out) records.push({ id: next_id++, user_id, timestamp: `${date} ${check_out}:00`, punch: 1 });
  return {
    user_id,
    sessionDate: date,
    checkIn: check_in ? `${date} ${check_in}:00` : null,
    checkOut: check_out ? `${date} ${check_out}:00` : null,
    totalMinutes: null,
    records,
  };
}

const day = '2025-03-10';
const span_21h = 21 * 60;

describe('find_merge_candidates', () => {
  it.each([
    ['a 30 min gap at limit 60', '12:00', '12:30', 60, 30],
    ['a 30 min gap at limit 20', '12:00', '12:30', 20, null],
    ['a gap of exactly the limit', '12:00', '13:00', 60, 60],
    ['no gap', '12:00', '12:00', 60, null],
    ['a gap under half a minute rounds to 0', '12:00:00', '12:00:20', 60, null],
  ])('%s', (_name, first_out, second_in, limit, expected) => {
    const at = (time: string) => (time.length === 5 ? `${day} ${time}:00` : `${day} ${time}`);
    const first = session('E1', day, '08:00', null);
    first.checkOut = at(first_out);
    first.records.push({ id: next_id++, user_id: 'E1', timestamp: at(first_out), punch: 1 });
    const second = session('E1', day, null, '17:00');
    second.checkIn = at(second_in);
    second.records.unshift({ id: next_id++, user_id: 'E1', timestamp: at(second_in), punch: 0 });
    const found = find_merge_candidates([second, first], limit, span_21h);
    expect(found.get(first.records[0].id)?.gapMinutes ?? null).toBe(expected);
    if (expected !== null) expect(found.get(first.records[0].id)?.second).toBe(second);
    expect(found.has(second.records[0].id)).toBe(false);
  });

  it('refuses a merged span beyond the limit, and other employees or dates', () => {
    const first = session('E1', day, '06:00', '12:00');
    const second = session('E1', day, '12:30', '17:00');
    expect(find_merge_candidates([first, second], 60, 10 * 60).size).toBe(0);
    expect(find_merge_candidates([first, second], 60, 11 * 60).size).toBe(1);
    expect(find_merge_candidates([first, session('E2', day, '12:30', '17:00')], 60, span_21h).size).toBe(0);
    expect(find_merge_candidates([first, session('E1', '2025-03-11', '12:30', '17:00')], 60, span_21h).size).toBe(0);
  });

  it('pairs sessions by their moments when the stored times mix both spellings', () => {
    const first = session('E1', day, '08:00', '12:00');
    for (const record of first.records) record.timestamp = record.timestamp.replace(' ', 'T');
    first.checkIn = first.records[0].timestamp;
    first.checkOut = first.records[1].timestamp;
    const second = session('E1', day, '12:30', '17:00');
    expect(find_merge_candidates([second, first], 60, span_21h).get(first.records[0].id)?.second).toBe(second);
  });

  it('needs a check-out on the first and a check-in on the second', () => {
    expect(find_merge_candidates([session('E1', day, '08:00', null), session('E1', day, '12:30', '17:00')], 60, span_21h).size).toBe(0);
    expect(find_merge_candidates([session('E1', day, '08:00', '12:00'), session('E1', day, null, '17:00')], 60, span_21h).size).toBe(0);
  });

  it('never offers the second of a pair as the first of the next', () => {
    const a = session('E1', day, '08:00', '10:00');
    const b = session('E1', day, '10:20', '12:00');
    const c = session('E1', day, '12:20', '14:00');
    const d = session('E1', day, '14:20', '16:00');
    const found = find_merge_candidates([d, c, b, a], 60, span_21h);
    expect([...found.keys()]).toEqual([a.records[0].id, c.records[0].id]);
    expect(found.get(a.records[0].id)?.second).toBe(b);
    expect(found.get(c.records[0].id)?.second).toBe(d);
  });
});

describe('plan_merge', () => {
  it("hides the first's check-out punch and the second's check-in punch", () => {
    const first = session('E1', day, '08:00', '12:00');
    const second = session('E1', day, '12:30', '17:00');
    expect(plan_merge(first, second)).toEqual({
      deleteIds: [first.records[1].id, second.records[0].id],
      checkIn: `${day} 08:00:00`,
      checkOut: `${day} 17:00:00`,
    });
  });

  it('takes the last punch at the check-out time and the first at the check-in time', () => {
    const first = session('E1', day, '08:00', '12:00');
    first.records.push({ id: 900, user_id: 'E1', timestamp: `${day} 12:00:00`, punch: 1 });
    const second = session('E1', day, '12:30', '17:00');
    second.records.push({ id: 901, user_id: 'E1', timestamp: `${day} 12:30:00`, punch: 0 });
    expect(plan_merge(first, second)?.deleteIds).toEqual([900, second.records[0].id]);
  });

  it('gives none when a punch is missing or the result runs backwards', () => {
    const first = session('E1', day, '08:00', '12:00');
    expect(plan_merge(first, session('E1', day, '12:30', null))).toBeNull();
    const moved = session('E1', day, '12:30', '17:00');
    moved.checkIn = `${day} 12:31:00`;
    expect(plan_merge(first, moved)).toBeNull();
    expect(plan_merge(first, session('E1', day, '07:00', '07:30'))).toBeNull();
  });
});

describe('duration_text', () => {
  it.each([
    ['08:00', '16:00', '8h'],
    ['08:00', '16:15', '8h 15m'],
    ['12:30', '17:00', '4h 30m'],
  ])('%s to %s reads %s', (from, to, expected) => {
    expect(duration_text(`${day} ${from}:00`, `${day} ${to}:00`)).toBe(expected);
  });
});
