// @vitest-environment node
// Planned days longer than 11 hours, from the table the engine's tests share
// (tests/fixtures/planned-days/): each case through the planned-day pairing,
// as written and again with every punch spelt with a "T", on both roads of
// the pairing for what no window holds.
import { afterEach, describe, expect, test } from 'vitest';
import { default_business_day } from './business_day';
import { moduleBytes, readSharedTable } from './golden_cases';
import { pair_records_into_sessions, type PunchRecord } from './pairing';
import { use_session_core_exports, type SessionCoreExports } from './session_core';

afterEach(() => use_session_core_exports(null));

type Case = {
  name: string;
  shift: { start: string; end: string; overnight: boolean; margin: number; break: number };
  date: string;
  punches: string[];
  check_in: string;
  check_out: string;
  minutes: number;
  review: boolean;
};

const cases = readSharedTable('planned-days/long-shifts.json') as Case[];
const spelt_with_t = (timestamp: string) => (timestamp[10] === ' ' ? `${timestamp.slice(0, 10)}T${timestamp.slice(11)}` : timestamp);
const spellings = cases.flatMap((c) => [
  { ...c, spelling: 'a blank' },
  {
    ...c,
    spelling: 'a "T"',
    punches: c.punches.map(spelt_with_t),
    check_in: spelt_with_t(c.check_in),
    check_out: spelt_with_t(c.check_out),
  },
]);

describe('a planned day is measured against its own plan', () => {
  test.each(spellings)('$name, spelt with $spelling', (c) => {
    const rows: PunchRecord[] = c.punches.map((timestamp, at) => ({ id: at + 1, user_id: '7', timestamp, punch: at % 2, device_serial: 'SIM-1', source: 'sync' }));
    const plan = new Map([[`7|${c.date}`, { shiftName: 'Long', startTime: c.shift.start, endTime: c.shift.end, marginMinutes: c.shift.margin, breakMinutes: c.shift.break, roundingRule: 'none' }]]);
    for (const module of [false, true]) {
      if (module) use_session_core_exports(new WebAssembly.Instance(new WebAssembly.Module(moduleBytes), {}).exports as unknown as SessionCoreExports);
      const sessions = pair_records_into_sessions(rows, plan, 0, { ...default_business_day });
      expect(sessions, module ? 'module' : 'script').toHaveLength(1);
      const [session] = sessions;
      expect({
        checkIn: session.checkIn,
        checkOut: session.checkOut,
        totalMinutes: session.totalMinutes,
        sessionDate: session.sessionDate,
        byShift: session.byShift,
        records: session.records.length,
        missingOut: session.missingOut === true,
        review: session.overlong === true,
        needsAdminReview: session.needsAdminReview === true,
      }).toEqual({
        checkIn: c.check_in,
        checkOut: c.check_out,
        totalMinutes: c.minutes,
        sessionDate: c.date,
        byShift: true,
        records: c.punches.length,
        missingOut: false,
        review: c.review,
        needsAdminReview: c.review,
      });
    }
  });
});
