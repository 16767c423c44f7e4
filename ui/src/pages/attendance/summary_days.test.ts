// The summary read in one pass against the several passes it replaced: every
// answer the page takes from it is the same over a table of summaries.
import { describe, expect, it } from 'vitest';
import { has_missing_punch, type AnomalyFlags, type AnomalyMap, type OpenSessionWindow } from '../../lib/anomalies';
import type { HoursDay, HoursSummaryUser } from '../../lib/commands';
import { default_business_day, type InterfaceSession, type PunchRecord } from '../../lib/pairing';
import { approvable_hours_counts } from './hours';
import { hours_day } from './hours_fixture';
import { day_is_inconsistent, punched_employees, read_summary_day, summary_is_usable, SummaryDays, type SummaryDay } from './summary';

// The earlier passes, kept here as the reference.
const reference = {
  days: (users: readonly HoursSummaryUser[], now: Date, window: OpenSessionWindow): SummaryDay[] =>
    users.flatMap((user) => user.days.map((day) => ({ ...day, user_id: user.user_id, reading: read_summary_day(day, now, window) }))),
  day_of(session: InterfaceSession, days: readonly SummaryDay[]): SummaryDay | null {
    const records = session.records;
    const ids = records.length > 2 ? [records[0].id, records[records.length - 1].id] : records.map((record) => record.id);
    return days.find((day) => String(day.user_id) === String(session.user_id) && day.date === session.sessionDate && ids.every((id) => day.record_ids.includes(id))) ?? null;
  },
  of_employee: (days: readonly SummaryDay[], user_id: string) => days.filter((day) => day.user_id === user_id),
  exception_ids(records: readonly PunchRecord[], days: readonly SummaryDay[], flags: AnomalyMap): Set<number> {
    const ids = new Set<number>();
    for (const day of days) if (day.reading.missing_punch || has_missing_punch(day.record_ids, null, flags)) for (const id of day.record_ids) ids.add(id);
    for (const record of records) if (flags.get(record.id)?.missingPunch) ids.add(record.id);
    return ids;
  },
  usable(users: readonly HoursSummaryUser[], to: string, punched: Iterable<string>): boolean {
    const days = users.flatMap((user) => user.days);
    if (!days.some((day) => day.date >= to) || days.some(day_is_inconsistent)) return false;
    const covered = new Set(users.filter((user) => user.days.length > 0).map((user) => String(user.user_id)));
    for (const user_id of punched) if (!covered.has(user_id)) return false;
    return true;
  },
  punched(punches: readonly { user_id: unknown; timestamp: unknown; deleted_at?: unknown }[], employees: readonly { user_id?: unknown }[], range: { from: string; to: string }) {
    const known = new Set(employees.map((employee) => String(employee.user_id ?? '')));
    const punched = new Set<string>();
    for (const punch of punches) {
      const date = String(punch.timestamp ?? '').slice(0, 10);
      const user_id = String(punch.user_id ?? '');
      if (!punch.deleted_at && date >= range.from && date <= range.to && known.has(user_id)) punched.add(user_id);
    }
    return punched;
  },
  approvable(summary: readonly HoursSummaryUser[]) {
    let days = 0;
    let employees = 0;
    let records = 0;
    for (const user of summary) {
      const complete = user.days.filter((day) => day.hours !== null && day.hours !== undefined);
      days += complete.length;
      if (complete.length > 0) employees += 1;
      records += complete.reduce((total, day) => total + day.record_ids.length, 0);
    }
    return { days, employees, records };
  },
};

let next_id = 1;
const day = (date: string, over: Partial<HoursDay> = {}): HoursDay =>
  hours_day({ date, clock_in: `${date} 09:00:00`, clock_out: `${date} 17:00:00`, hours: 8, minutes: 480, record_ids: [next_id++, next_id++], review_status: null, short_time: false, missing_minutes: 0, ...over });
const user = (user_id: unknown, days: HoursDay[]) => ({ user_id, name: `N${String(user_id)}`, days, total_minutes: 0, total_hours: 0 }) as unknown as HoursSummaryUser;

const now = new Date(2025, 2, 12, 12);
const summaries: [string, HoursSummaryUser[]][] = [
  ['none', []],
  ['an employee without days', [user('3', [])]],
  [
    'varied days',
    [
      user('7', [
        day('2025-03-10'),
        day('2025-03-10', { minutes: 30.5, hours: 0.5 }),
        day('2025-03-11', { clock_out: null, missing_punch: true, minutes: null, hours: null }),
        day('2025-03-12', { clock_out: null, minutes: null, hours: null }),
        day('2025-03-11', { review_status: 'REJECTED', missing_punch: true }),
        day('2025-03-09', { short_time: true, missing_minutes: 40, record_ids: [900, 901, 902] }),
      ]),
      user(8, [day('2025-03-10', { clock_in: null, missing_punch: true, minutes: 0 }), day('2025-03-12', { minutes: undefined as unknown as null })]),
      user('8', [day('2025-03-10')]),
      user('9', []),
    ],
  ],
];
const windows: [string, OpenSessionWindow][] = [
  ['the business day', default_business_day],
  ['a window of hours', 14],
  ['no window', 0],
];

const session = (user_id: unknown, sessionDate: string, ids: number[]) =>
  ({ user_id, sessionDate, records: ids.map((id) => ({ id })) }) as unknown as InterfaceSession;

function flags_of(missing: number[], other: number[]): AnomalyMap {
  const map: AnomalyMap = new Map();
  for (const id of missing) map.set(id, { missingPunch: true, types: ['missing_punch'] } as unknown as AnomalyFlags);
  for (const id of other) map.set(id, { late: true, types: ['late'] } as unknown as AnomalyFlags);
  return map;
}

describe('the summary read in one pass', () => {
  describe.each(summaries)('%s', (_name, users) => {
    const all_ids = users.flatMap((entry) => entry.days.flatMap((entry_day) => entry_day.record_ids));
    describe.each(windows)('over %s', (_window_name, window) => {
      const old_days = reference.days(users, now, window);
      const days = new SummaryDays(users, now, window);

      it('gives the same days of each employee and the same total', () => {
        for (const user_id of ['7', '8', '9', '3', '404', 8 as unknown as string]) {
          expect(days.of_employee(user_id)).toEqual(reference.of_employee(old_days, user_id));
        }
        expect(days.minutes).toBe(old_days.reduce((total, entry) => total + Number(entry.minutes ?? 0), 0));
      });

      it("finds the same day for every day's punches and for punches of no day", () => {
        const asked = [
          ...old_days.map((entry) => session(entry.user_id, entry.date, entry.record_ids)),
          ...old_days.map((entry) => session(String(entry.user_id), entry.date, entry.record_ids.slice(0, 1))),
          session('7', '2025-03-10', [1, 4]),
          session('7', '2025-03-13', [1, 2]),
          session('404', '2025-03-10', [1]),
          session('8', '2025-03-10', []),
        ];
        for (const given of asked) expect(days.day_of(given)).toEqual(reference.day_of(given, old_days));
      });

      it.each([
        ['no flags', [], []],
        ['a flag that is not a missing punch', [], [1, 5]],
        ['missing punches flagged', [2, 900], [5]],
        ['a flagged punch in no day', [5000], []],
      ])('gives the same exceptions with %s', (_flags_name, missing, other) => {
        const flags = flags_of(missing, other);
        const records = [...all_ids, 5000, 5001].map((id) => ({ id }) as PunchRecord);
        for (const shown of [records, records.slice(0, 3), []]) {
          const sorted = (set: Set<number>) => [...set].sort((a, b) => a - b);
          expect(sorted(days.exception_ids(shown, flags))).toEqual(sorted(reference.exception_ids(shown, old_days, flags)));
        }
      });
    });

    it('is usable, punched and approvable alike', () => {
      const punches = [
        { user_id: '7', timestamp: '2025-03-10 08:00:00' },
        { user_id: '7', timestamp: '2025-02-10 08:00:00' },
        { user_id: 8, timestamp: '2025-03-04 08:00:00' },
        { user_id: '9', timestamp: '2025-03-05 08:00:00', deleted_at: '2025-03-06 10:00:00' },
        { user_id: '9', timestamp: '2025-03-15 08:00:00' },
        { user_id: '404', timestamp: '2025-03-05 08:00:00' },
        { user_id: '3', timestamp: null },
      ];
      const register = [{ user_id: '7' }, { user_id: '8' }, { user_id: '9' }, { user_id: '3' }];
      for (const range of [
        { from: '2025-03-01', to: '2025-03-12' },
        { from: '2025-03-01', to: '2025-03-20' },
        { from: '2025-01-01', to: '2025-03-09' },
      ]) {
        const punched = punched_employees(punches, register, range);
        expect([...punched].sort()).toEqual([...reference.punched(punches, register, range)].sort());
        for (const listed of [[], [...punched], ['7'], ['3']]) {
          expect(summary_is_usable(users, range.to, listed)).toBe(reference.usable(users, range.to, listed));
        }
      }
      expect(approvable_hours_counts(users)).toEqual(reference.approvable(users));
    });
  });
});
