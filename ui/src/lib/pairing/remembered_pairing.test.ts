// A pairing handed out again only for the same rows by the same plan and
// settings, holding the caller's own rows.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as pairing from './pairing';
import { forget_remembered_pairings, pair_records_remembered } from './remembered_pairing';
import { keep_unchanged_anomalies, type AnomalyMap } from '../anomalies';

vi.mock('./pairing', async (original) => {
  const actual = await original<typeof import('./pairing')>();
  return { ...actual, pair_records_into_sessions: vi.fn(actual.pair_records_into_sessions) };
});

const pairings = () => vi.mocked(pairing.pair_records_into_sessions).mock.calls.length;
const rows = () => [
  { id: 1, user_id: '9', timestamp: '2026-11-03 09:00:00', punch: 0, source: 'device', note: 'a' },
  { id: 2, user_id: '9', timestamp: '2026-11-03 17:00:00', punch: 1, source: 'device', note: 'b' },
  { id: 3, user_id: '7', timestamp: '2026-11-03 08:00:00', punch: 0, source: 'device', note: 'c' },
];
const plan = new Map([['9|2026-11-03', { startTime: '08:00', endTime: '16:00' }]]);

beforeEach(() => forget_remembered_pairings());

describe('a remembered pairing', () => {
  it('is handed to another read of the same rows with that read\'s own rows', () => {
    const shell = rows();
    const first = pair_records_remembered(shell, plan);
    const page = rows();
    const before = pairings();
    const again = pair_records_remembered(page, plan);
    expect(pairings()).toBe(before);
    expect(again).toEqual(pairing.pair_records_into_sessions(page, plan));
    expect(again.flatMap((session) => session.records).every((record) => !shell.includes(record))).toBe(true);
    // Both reads keep theirs: going back and forth pairs nothing.
    expect(pair_records_remembered(shell.filter(() => true), plan)).toBe(first);
    expect(pair_records_remembered([...page], plan)).toBe(again);
    expect(pairings()).toBe(before + 1);
  });

  it('is not pushed out by pairings of nothing', () => {
    pair_records_remembered(rows(), plan);
    pair_records_remembered([], plan);
    pair_records_remembered([], new Map());
    const before = pairings();
    pair_records_remembered(rows(), plan);
    expect(pairings()).toBe(before);
  });

  it('keeps the times the rounding gave the rows', () => {
    pair_records_remembered(rows(), plan, 5);
    const page = rows();
    expect(pair_records_remembered(page, plan, 5)).toEqual(pairing.pair_records_into_sessions(page, plan, 5));
  });

  // Ids are found again by the place they stand at, whatever their shape.
  it.each([
    ['ids far apart', [1_000_000_000, 7, 2_000_000_000]],
    ['an id of zero', [0, 1, 2]],
    ['ids that are not whole numbers', [1.5, -2, 3]],
  ])('is handed out again, the same, for rows with %s', (_, ids) => {
    const with_ids = () => rows().map((row, i) => ({ ...row, id: ids[i] }));
    pair_records_remembered(with_ids(), plan);
    const page = with_ids();
    const before = pairings();
    const again = pair_records_remembered(page, plan);
    expect(pairings()).toBe(before);
    expect(again).toEqual(pairing.pair_records_into_sessions(page, plan));
  });

  it.each([
    ['a moved punch', (r: ReturnType<typeof rows>) => [{ ...r[0], timestamp: '2026-11-03 09:30:00' }, r[1], r[2]], plan, 0, null],
    ['another punch code', (r: ReturnType<typeof rows>) => [r[0], { ...r[1], punch: 0 }, r[2]], plan, 0, null],
    ['another source', (r: ReturnType<typeof rows>) => [r[0], { ...r[1], source: 'manual' }, r[2]], plan, 0, null],
    ['another order', (r: ReturnType<typeof rows>) => [r[2], r[0], r[1]], plan, 0, null],
    ['one punch fewer', (r: ReturnType<typeof rows>) => r.slice(1), plan, 0, null],
    ['another plan', (r: ReturnType<typeof rows>) => r, new Map(plan), 0, null],
    ['another rounding', (r: ReturnType<typeof rows>) => r, plan, 5, null],
    ['other settings', (r: ReturnType<typeof rows>) => r, plan, 0, { business_day_start: '06:00' }],
  ])('is made again for %s', (_, change, schedule, rounding, settings) => {
    pair_records_remembered(rows(), plan);
    const before = pairings();
    pair_records_remembered(change(rows()), schedule, rounding, settings as never);
    expect(pairings()).toBe(before + 1);
  });
});

describe('flags found again', () => {
  const flags = (kinds: string[][]): AnomalyMap =>
    new Map(kinds.map((types, i) => [i + 1, { types, late: false, missingPunch: false, duplicate: false }] as never));

  it.each([
    ['the same flags', [['late'], ['duplicate']], true],
    ['one flag more', [['late'], ['duplicate'], ['missing_punch']], false],
    ['another kind', [['late'], ['missing_punch']], false],
    ['a second kind on one punch', [['late', 'duplicate'], ['duplicate']], false],
  ])('keep the earlier map for %s', (_, next, kept) => {
    const earlier = flags([['late'], ['duplicate']]);
    expect(keep_unchanged_anomalies(earlier, flags(next)) === earlier).toBe(kept);
  });
});
