// @vitest-environment node
import { describe, expect, test } from 'vitest';
import { default_business_day, type PunchRecord } from '../pairing';
import {
  count_record_anomalies,
  detect_record_anomalies,
  has_missing_punch,
  restrict_anomalies_to,
  session_still_open,
} from './anomalies';

let nextId = 1;
const row = (timestamp: string, extra: Partial<PunchRecord> = {}): PunchRecord => ({
  id: nextId++,
  user_id: '7',
  timestamp,
  punch: 0,
  source: 'device',
  ...extra,
});

// A local wall-clock time: what the machine's clock shows, in whatever zone
// the tests run under.
const local = (y: number, mo: number, d: number, h: number, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s);

describe('missing punch', () => {
  test.each([
    ['window 11 at 18:59', local(2024, 3, 1, 18, 59), 11, false],
    ['window 11 at 19:00', local(2024, 3, 1, 19, 0), 11, true],
    ['business day at 04:59 next morning', local(2024, 3, 2, 4, 59), 'business', false],
    ['business day at 05:00 next morning', local(2024, 3, 2, 5, 0), 'business', true],
    ['window 0 at once', local(2024, 3, 1, 8, 30), 0, true],
  ] as const)('a check-in at 08:00 with %s: flagged %s', (_, now, window, flagged) => {
    const record = row('2024-03-01 08:00:00');
    const chosen = window === 'business' ? { ...default_business_day } : window;
    const flags = detect_record_anomalies([record], 5, undefined, undefined, now, chosen);
    expect(flags.get(record.id)?.missingPunch ?? false).toBe(flagged);
  });

  test('the wall clock holds across a daylight-saving change', () => {
    // 2024-03-10 moves New York's clocks at 02:00; the window counts wall-clock hours.
    const record = row('2024-03-10 08:00:00');
    expect(detect_record_anomalies([record], 5, undefined, undefined, local(2024, 3, 10, 18, 59)).size).toBe(0);
    expect(detect_record_anomalies([record], 5, undefined, undefined, local(2024, 3, 10, 19, 0)).size).toBe(1);
    expect(session_still_open('2024-11-03 00:30:00', null, local(2024, 11, 3, 11, 29))).toBe(true);
    expect(session_still_open('2024-11-03 00:30:00', null, local(2024, 11, 3, 11, 30))).toBe(false);
  });

  test('a check-in later than now is flagged; a closed or check-out-only session never is', () => {
    const now = local(2024, 3, 1, 7, 0);
    const future = row('2024-03-01 08:00:00');
    expect(detect_record_anomalies([future], 5, undefined, undefined, now).get(future.id)?.types).toEqual(['missing_punch']);
    const manualOut = row('2024-03-01 17:00:00', { punch: 1, source: 'manual' });
    const closed = [row('2024-03-02 08:00:00', { user_id: '8' }), row('2024-03-02 17:00:00', { user_id: '8', punch: 1 })];
    expect(detect_record_anomalies([manualOut, ...closed], 5, undefined, undefined, local(2024, 3, 9, 0)).size).toBe(0);
  });

  test.each([
    ['', null, 11, false],
    ['2024-03-01 08:00:00', '2024-03-01 17:00:00', 11, false],
    ['not a time', null, 11, false],
    ['2024-03-01 08:00:00', null, -1, false],
    [' 2024-03-01 08:00:00 ', null, 11, true],
    ['2024-03-01T17:00:00+09:00', null, 11, true],
    ['2024-03-01 05:30:00', null, { ...default_business_day }, false],
  ] as const)('session_still_open(%j, %j, window %j) at 08:30 is %s', (checkIn, checkOut, window, open) => {
    expect(session_still_open(checkIn, checkOut, local(2024, 3, 1, 8, 30), window)).toBe(open);
  });
});

describe('late', () => {
  const schedule = { '7|2024-03-01': { startTime: ' 09:00 ', endTime: '17:00' } };
  const now = local(2024, 3, 1, 12, 0);
  test.each([
    ['09:05:00', false],
    ['09:05:01', true],
  ])('check-in %s against 09:00 with grace 5: late %s', (time, late) => {
    const records = [row(`2024-03-01 ${time}`), row('2024-03-01 11:00:00', { punch: 1 })];
    const flags = detect_record_anomalies(records, 5, undefined, schedule, now);
    expect(flags.get(records[0].id)?.late ?? false).toBe(late);
  });

  test('without a schedule map nothing is late; negative grace counts as 0', () => {
    const records = [row('2024-03-01 10:00:00'), row('2024-03-01 11:00:00', { punch: 1 })];
    expect(detect_record_anomalies(records, 5, undefined, undefined, now).size).toBe(0);
    const edge = [row('2024-03-01 09:00:01'), row('2024-03-01 11:00:00', { punch: 1 })];
    expect(detect_record_anomalies(edge, -10, undefined, schedule, now).get(edge[0].id)?.late).toBe(true);
  });

  test('late and missing punch on one record: both kinds in order, counted once', () => {
    const record = row('2024-03-01 09:30:00');
    const flags = detect_record_anomalies([record], 5, undefined, schedule, local(2024, 3, 2, 12, 0));
    expect(flags.get(record.id)?.types).toEqual(['missing_punch', 'late']);
    expect(count_record_anomalies(flags)).toEqual({ late: 1, missing_punch: 1, duplicate: 0, total: 1 });
  });
});

describe('duplicates and counting', () => {
  test('no records: an empty map and zero counts', () => {
    const flags = detect_record_anomalies([]);
    expect(flags.size).toBe(0);
    expect(count_record_anomalies(flags)).toEqual({ late: 0, missing_punch: 0, duplicate: 0, total: 0 });
  });

  test('the same stored punch twice is a duplicate unless one is deleted or the text differs', () => {
    const now = local(2024, 3, 1, 12, 0);
    const out = { punch: 1 };
    const twice = [row('2024-03-01 08:00:00'), row('2024-03-01 17:00:00', out), row('2024-03-01 17:00:00', out)];
    const flags = detect_record_anomalies(twice, 5, undefined, undefined, now);
    expect([...flags.keys()]).toEqual([twice[1].id, twice[2].id]);
    expect(count_record_anomalies(flags).duplicate).toBe(2);

    const deleted = [twice[0], twice[1], { ...twice[2], deleted_at: '2024-03-02 00:00:00' }];
    expect(detect_record_anomalies(deleted, 5, undefined, undefined, now).size).toBe(0);
    const spelled = [twice[0], twice[1], { ...twice[2], timestamp: '2024-03-01T17:00:00' }];
    expect(count_record_anomalies(detect_record_anomalies(spelled, 5, undefined, undefined, now)).duplicate).toBe(0);
    const otherCode = [twice[0], twice[1], { ...twice[2], punch: 0 }];
    expect(count_record_anomalies(detect_record_anomalies(otherCode, 5, undefined, undefined, now)).duplicate).toBe(0);
    // Three copies: each flagged once, the first one too.
    const thrice = [...twice, row('2024-03-01 17:00:00', out)];
    const three = detect_record_anomalies(thrice, 5, undefined, undefined, now);
    expect(count_record_anomalies(three).duplicate).toBe(3);
    expect(three.get(twice[1].id)?.types).toEqual(['duplicate']);
  });

  test('punches sharing a stored time are duplicates only with the same employee and code, in any order', () => {
    const now = local(2024, 3, 9, 12, 0);
    const at = '2024-03-01 17:00:00';
    const rows = [
      row(at, { user_id: '7', punch: 1 }),
      row(at, { user_id: '8', punch: 1 }),
      row(at, { user_id: '7', punch: 0 }),
      row('2024-03-01 08:00:00', { user_id: '8' }),
      row(at, { user_id: '8', punch: 1 }),
      row(at, { user_id: '9', punch: 1 }),
      row(at, { user_id: '7', punch: 1 }),
      row(at, { user_id: '8', punch: 1 }),
      row('2024-03-01T17:00:00', { user_id: '9', punch: 1 }),
      row(at, { user_id: '71', punch: 1 }),
      row(at, { user_id: 71 as unknown as string, punch: 1 }),
      row(at, { user_id: '7|2024-03-01 17:00:00', punch: 1 }),
    ];
    const duplicates = (records: PunchRecord[]) =>
      [...detect_record_anomalies(records, 5, [], undefined, now)].filter(([, flags]) => flags.duplicate).map(([id]) => id);
    const id = (n: number) => rows[n].id;
    expect(duplicates(rows)).toEqual([id(1), id(4), id(0), id(6), id(7), id(9), id(10)]);
    expect(duplicates([...rows].reverse())).toEqual([id(10), id(9), id(7), id(4), id(1), id(6), id(0)]);
  });

  test('punches in the order of their times are flagged as in any other order, a crowd at one time too', () => {
    const now = local(2024, 3, 9, 12, 0);
    const morning = '2024-03-02 08:00:00';
    // Forty at one time, five employees among them twice.
    const crowd = Array.from({ length: 40 }, (_, n) => row('2024-03-01 17:00:00', { user_id: String(100 + (n % 35)), punch: 1 }));
    const newest_first = [
      row(morning),
      row(morning),
      row(morning, { user_id: 7 as unknown as string }),
      row(morning, { punch: 1 }),
      row(morning),
      row('2024-03-01T17:00:00', { user_id: '100', punch: 1 }),
      ...crowd,
      row('2024-03-01 08:00:00', { user_id: '8' }),
      row('2024-03-01 08:00:00', { user_id: '9' }),
      row('2024-03-01 08:00:00', { user_id: '8' }),
    ];
    const flagged = (records: PunchRecord[]) => [...detect_record_anomalies(records, 5, [], undefined, now)].map(([id, flags]) => [id, flags.types]);
    const in_order = flagged(newest_first);
    expect(in_order).toHaveLength(4 + 10 + 2);
    // One punch out of order sends the rest through the other way.
    expect(in_order).toEqual(flagged([...newest_first, row('2030-01-01 00:00:00', { user_id: '999' })]));
    const oldest_first = [...newest_first].reverse();
    expect(flagged(oldest_first)).toEqual(flagged([...oldest_first, row('2000-01-01 00:00:00', { user_id: '999' })]));
  });

  test('given sessions are used as they are', () => {
    const record = row('2024-03-01 08:00:00');
    const sessions = [{ user_id: '7', checkIn: record.timestamp, checkOut: null, totalMinutes: null, sessionDate: '2024-03-01', records: [record], missingOut: true as const }];
    expect(detect_record_anomalies([record], 5, sessions, undefined, local(2024, 3, 5, 0)).get(record.id)?.missingPunch).toBe(true);
    expect(detect_record_anomalies([record], 5, [], undefined, local(2024, 3, 5, 0)).size).toBe(0);
  });

  test('restricting and asking for a missing punch', () => {
    const now = local(2024, 3, 5, 0);
    const records = [row('2024-03-01 08:00:00'), row('2024-03-02 08:00:00', { user_id: '9' }), row('2024-03-03 17:00:00', { punch: 1, source: 'manual' })];
    const flags = detect_record_anomalies(records, 5, undefined, undefined, now);
    expect(count_record_anomalies(flags).total).toBe(2);
    const restricted = restrict_anomalies_to(flags, [records[1], records[2]]);
    expect([...restricted.keys()]).toEqual([records[1].id]);
    expect(has_missing_punch([records[2].id], null, flags)).toBe(false);
    expect(has_missing_punch([records[2].id, records[0].id], undefined, flags)).toBe(true);
    expect(has_missing_punch([], flags.get(records[1].id), new Map())).toBe(true);
  });
});
