// @vitest-environment node
// A bakery's planned days: an early shift 04:00–12:00, a late one
// 12:00–20:00 and a night baker 22:00–06:00, paired by each shift's window
// as the engine pairs them, on both roads of the pairing for what no window
// holds, and with the shop's default business day.
import { afterEach, describe, expect, test } from 'vitest';
import { default_business_day } from './business_day';
import { moduleBytes } from './golden_cases';
import { pair_records_into_sessions, type InterfaceSession, type PunchRecord, type ScheduleEntry } from './pairing';
import { shift_time_seconds } from './scheduled_pairing';
import { use_session_core_exports, type SessionCoreExports } from './session_core';

afterEach(() => use_session_core_exports(null));

function load_module(): void {
  use_session_core_exports(new WebAssembly.Instance(new WebAssembly.Module(moduleBytes), {}).exports as unknown as SessionCoreExports);
}

const early: ScheduleEntry = { shiftName: 'Early', startTime: '04:00', endTime: '12:00', marginMinutes: 60, breakMinutes: 0, roundingRule: 'none' };
const late: ScheduleEntry = { shiftName: 'Late', startTime: '12:00', endTime: '20:00', marginMinutes: 60, breakMinutes: 0, roundingRule: 'none' };
const night: ScheduleEntry = { shiftName: 'Night', startTime: '22:00', endTime: '06:00', marginMinutes: 60, breakMinutes: 0, roundingRule: 'none' };

type Punch = string | [string, Partial<PunchRecord>];
type Case = {
  name: string;
  plan: Record<string, ScheduleEntry>;
  punches: Punch[];
  // check-in, check-out, minutes, session date, the punches' places, then "shift" when paired by a window
  sessions: [string | null, string | null, number | null, string, number[], ('shift' | 'review')?][];
};

const cases: Case[] = [
  {
    name: 'an early worker on two days: each day 04:02 to 12:02, never noon to the next morning',
    plan: { '2026-12-14': early, '2026-12-15': early },
    punches: ['2026-12-14 04:02:00', '2026-12-14 12:02:00', '2026-12-15 04:02:00', '2026-12-15 12:02:00'],
    sessions: [
      ['2026-12-14 04:02:00', '2026-12-14 12:02:00', 480, '2026-12-14', [0, 1], 'shift'],
      ['2026-12-15 04:02:00', '2026-12-15 12:02:00', 480, '2026-12-15', [2, 3], 'shift'],
    ],
  },
  {
    name: 'the same days spelt with a "T" and a blank',
    plan: { '2026-12-14': early, '2026-12-15': early },
    punches: ['2026-12-14T04:02:00', '2026-12-14 12:02:40', '2026-12-15 04:02:00', '2026-12-15T12:01:59'],
    sessions: [
      ['2026-12-14T04:02:00', '2026-12-14 12:02:40', 480, '2026-12-14', [0, 1], 'shift'],
      ['2026-12-15 04:02:00', '2026-12-15T12:01:59', 479, '2026-12-15', [2, 3], 'shift'],
    ],
  },
  {
    name: 'the night baker 21:58 to 06:03 on two nights, each dated the evening it began',
    plan: { '2026-12-14': night, '2026-12-15': night },
    punches: ['2026-12-14 21:58:10', '2026-12-15 06:03:05', '2026-12-15T21:57:00', '2026-12-16T06:01:00'],
    sessions: [
      ['2026-12-14 21:58:10', '2026-12-15 06:03:05', 484, '2026-12-14', [0, 1], 'shift'],
      ['2026-12-15T21:57:00', '2026-12-16T06:01:00', 484, '2026-12-15', [2, 3], 'shift'],
    ],
  },
  {
    name: 'a late shift, and the shift\'s break taken off its whole minutes',
    plan: { '2026-12-14': { ...late, breakMinutes: 30 } },
    punches: ['2026-12-14 11:58:59', '2026-12-14 13:05:00', '2026-12-14 20:05:58'],
    sessions: [['2026-12-14 11:58:59', '2026-12-14 20:05:58', 456, '2026-12-14', [0, 1, 2], 'shift']],
  },
  {
    name: 'a break longer than the day leaves 0 minutes, not the span',
    plan: { '2026-12-14': { ...late, breakMinutes: 600 } },
    punches: ['2026-12-14 12:00:00', '2026-12-14 20:00:00'],
    sessions: [['2026-12-14 12:00:00', '2026-12-14 20:00:00', 0, '2026-12-14', [0, 1], 'shift']],
  },
  {
    name: 'lone punches fall on the side of the window\'s middle; a hand-entered one says its own side',
    plan: { '2026-12-14': early, '2026-12-15': early, '2026-12-16': early },
    punches: ['2026-12-14 04:02:00', '2026-12-15 12:02:00', ['2026-12-16 05:00:00', { punch: 1, device_serial: 'MANUAL', source: 'manual' }]],
    sessions: [
      ['2026-12-14 04:02:00', null, null, '2026-12-14', [0], 'shift'],
      [null, '2026-12-15 12:02:00', null, '2026-12-15', [1], 'shift'],
      [null, '2026-12-16 05:00:00', null, '2026-12-16', [2], 'shift'],
    ],
  },
  {
    name: 'a punch inside two windows goes to the nearer middle, the earlier day on a tie',
    plan: { '2026-12-14': night, '2026-12-15': early },
    // Monday's night window runs to 07:00 with its middle at 02:00; Tuesday's
    // early one from 03:00 with its middle at 08:00.
    punches: ['2026-12-14 22:00:00', '2026-12-15 05:00:00', '2026-12-15 05:03:00', '2026-12-15 12:00:00'],
    sessions: [
      ['2026-12-14 22:00:00', '2026-12-15 05:00:00', 420, '2026-12-14', [0, 1], 'shift'],
      ['2026-12-15 05:03:00', '2026-12-15 12:00:00', 417, '2026-12-15', [2, 3], 'shift'],
    ],
  },
  {
    name: 'a punch within 120 s of the one before is in no session',
    plan: { '2026-12-14': early },
    punches: ['2026-12-14 04:02:00', '2026-12-14 04:03:30', '2026-12-14 12:02:00'],
    sessions: [['2026-12-14 04:02:00', '2026-12-14 12:02:00', 480, '2026-12-14', [0, 2], 'shift']],
  },
  {
    name: 'punches outside every window pair by the business day, without a shift',
    plan: { '2026-12-14': early },
    punches: ['2026-12-14 04:02:00', '2026-12-14 12:02:00', '2026-12-14 14:00:00', '2026-12-14 17:00:00'],
    sessions: [
      ['2026-12-14 04:02:00', '2026-12-14 12:02:00', 480, '2026-12-14', [0, 1], 'shift'],
      ['2026-12-14 14:00:00', '2026-12-14 17:00:00', 180, '2026-12-14', [2, 3]],
    ],
  },
  {
    name: 'a cancelled day plans no shift',
    plan: { '2026-12-14': { ...early, status: 'cancelled' } },
    punches: ['2026-12-14 09:00:00', '2026-12-14 17:00:00'],
    sessions: [['2026-12-14 09:00:00', '2026-12-14 17:00:00', 480, '2026-12-14', [0, 1]]],
  },
  {
    name: 'the margin is the shift\'s own: none leaves an early punch outside',
    plan: { '2026-12-14': { ...early, marginMinutes: 0 } },
    punches: ['2026-12-14 03:55:00', '2026-12-14 12:00:00'],
    sessions: [
      ['2026-12-14 03:55:00', null, null, '2026-12-13', [0]],
      [null, '2026-12-14 12:00:00', null, '2026-12-14', [1], 'shift'],
    ],
  },
  {
    name: 'the shift\'s rounding picks the side of a lone punch, never its time',
    plan: { '2026-12-14': { ...early, roundingRule: '15m' }, '2026-12-15': early },
    // Both windows' middle is 08:00; 08:07 rounds to 08:00 on the first day only.
    punches: ['2026-12-14 08:07:00', '2026-12-15 08:07:00'],
    sessions: [
      ['2026-12-14 08:07:00', null, null, '2026-12-14', [0], 'shift'],
      [null, '2026-12-15 08:07:00', null, '2026-12-15', [1], 'shift'],
    ],
  },
  {
    name: 'a planned day past its plan and an hour keeps its check-out and minutes and awaits review',
    plan: { '2026-12-14': { ...early, startTime: '05:00', endTime: '17:00' } },
    punches: ['2026-12-14 04:30:00', '2026-12-14 17:45:00'],
    sessions: [['2026-12-14 04:30:00', '2026-12-14 17:45:00', 795, '2026-12-14', [0, 1], 'review']],
  },
];

let next_id = 1;

function rows_of(punches: Punch[], user_id = '7'): PunchRecord[] {
  return punches.map((punch, at) => {
    const [timestamp, extra] = typeof punch === 'string' ? [punch, {}] : punch;
    return { id: next_id++, user_id, timestamp, punch: at % 2, device_serial: 'SIM-1', source: 'sync', ...extra };
  });
}

function plan_of(days: Record<string, ScheduleEntry>, user_id = '7'): Map<string, ScheduleEntry> {
  return new Map(Object.entries(days).map(([date, entry]) => [`${user_id}|${date}`, entry]));
}

const shape = (sessions: InterfaceSession[], rows: PunchRecord[]) =>
  sessions.map((s) => {
    const row: unknown[] = [s.checkIn, s.checkOut, s.totalMinutes, s.sessionDate, s.records.map((r) => rows.findIndex((row) => row.id === r.id))];
    if (s.overlong) row.push('review');
    else if (s.byShift) row.push('shift');
    return row;
  });

describe('a planned day pairs by its shift\'s window', () => {
  test.each(cases)('$name, on both roads', ({ plan, punches, sessions }) => {
    const rows = rows_of(punches);
    // A colleague without a plan pairs by the business day as before.
    const other = rows_of(['2026-12-14 09:00:00', '2026-12-14 17:00:00'], '8');
    for (const module of [false, true]) {
      if (module) load_module();
      const paired = pair_records_into_sessions([...other, ...rows], plan_of(plan), 0, { ...default_business_day });
      expect(shape(paired.filter((s) => s.user_id === '7'), rows), module ? 'module' : 'script').toEqual(sessions);
      expect(shape(paired.filter((s) => s.user_id === '8'), other)).toEqual([['2026-12-14 09:00:00', '2026-12-14 17:00:00', 480, '2026-12-14', [0, 1]]]);
      const own = paired.filter((s) => s.user_id === '7');
      for (const session of own) {
        expect(session.missingIn === true).toBe(session.checkIn === null);
        expect(session.missingOut === true).toBe(session.checkIn !== null && session.checkOut === null);
        if (session.byShift) expect(session.scheduled).toBe(plan[session.sessionDate]);
      }
      // The caller's rows stay as they were handed over.
      expect(rows.map((r) => r.timestamp)).toEqual(punches.map((p) => (typeof p === 'string' ? p : p[0])));
    }
  });

  test('workspace rounding leaves a planned day\'s times alone', () => {
    const rows = rows_of(['2026-12-14 04:07:00', '2026-12-14 12:08:00']);
    const [session] = pair_records_into_sessions(rows, plan_of({ '2026-12-14': early }), 15, { ...default_business_day });
    expect(session).toMatchObject({ checkIn: '2026-12-14 04:07:00', checkOut: '2026-12-14 12:08:00', totalMinutes: 481, byShift: true });
    expect(session.records).toEqual(rows);
  });

  test.each([
    ['04:00', 14_400],
    ['4:00', 14_400],
    ['22:00:30', 79_230],
    ['22:00:xx', 79_200],
    ['22:00:60', null],
    ['24:00', null],
    ['', null],
    ['0400', null],
    [null, null],
  ])('the shift time %s reads as %s seconds', (text, seconds) => {
    expect(shift_time_seconds(text)).toBe(seconds);
  });

  test('a day whose shift times do not read pairs by the business day', () => {
    const rows = rows_of(['2026-12-14 09:00:00', '2026-12-14 17:00:00']);
    const paired = pair_records_into_sessions(rows, plan_of({ '2026-12-14': { ...early, startTime: '4 o\'clock' } }), 0, { ...default_business_day });
    expect(shape(paired, rows)).toEqual([['2026-12-14 09:00:00', '2026-12-14 17:00:00', 480, '2026-12-14', [0, 1]]]);
  });
});

describe('a session without a shift over 11 hours awaits review', () => {
  const cases: [string, string[], boolean][] = [
    ['Monday noon to Tuesday 04:02, one business day (16 h)', ['2026-12-14 12:02:00', '2026-12-15 04:02:00'], true],
    ['Saturday 08:02 to Sunday 04:02 (20 h)', ['2026-12-19 08:02:00', '2026-12-20T04:02:00'], true],
    ['exactly 11 hours', ['2026-12-14 08:00:00', '2026-12-14 19:00:00'], false],
    ['11 hours and a second', ['2026-12-14 08:00:00', '2026-12-14T19:00:01'], true],
    ['a plain day', ['2026-12-14 09:00:00', '2026-12-14 17:00:00'], false],
  ];
  test.each(cases)('%s, on both roads', (_, punches, review) => {
    const rows = rows_of(punches);
    for (const module of [false, true]) {
      if (module) load_module();
      const [session, ...rest] = pair_records_into_sessions(rows, new Map(), 0, { ...default_business_day });
      expect(rest).toHaveLength(0);
      expect(session.checkOut).toBe(punches[1]);
      expect(session.overlong === true, module ? 'module' : 'script').toBe(review);
      expect(session.needsAdminReview === true).toBe(review);
    }
  });
});
