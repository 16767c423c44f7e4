// @vitest-environment jsdom
// The Sessions list of any dates is the list of every day cut to those
// dates: a month of a 24-hour shop (a night guard on 22:00–08:00, an
// evening assistant past midnight with a break, a morning pharmacist, and an
// employee without a plan who works days and late nights) is paired as the
// page pairs it for every filter of a generated table, and each filter's
// sessions must be the sessions of the whole month whose work date it
// holds, with the same punches, times, minutes and shift. The plan comes
// through the page's own read from a calendar that answers only the days
// asked for, as the program does.
import { beforeEach, describe, expect, it } from 'vitest';
import { backend, route_fetch_to_fake_backend } from '../../shell/testing/fake_backend';
import { forget_planned_shifts, planned_shifts_over } from '../../lib/shell/planned_shifts';
import { default_business_day, pair_records_into_sessions, type InterfaceSession } from '../../lib/pairing';
import { add_days } from '../../lib/pairing/timestamps';
import { filter_records_but_dates, type AttendanceRecord } from './filter_records';
import { schedule_range_within } from './ranges';
import { shown_sessions } from './sessions_view';

route_fetch_to_fake_backend();

const month = Array.from({ length: 30 }, (_, day) => `2026-11-${String(day + 1).padStart(2, '0')}`);
const staff = [
  { uid: 1, user_id: '11' },
  { uid: 2, user_id: '12' },
  { uid: 3, user_id: '13' },
  { uid: 4, user_id: '14' },
];
const shifts = [
  { id: 1, name: 'Night', start_time: '22:00', end_time: '08:00', break_minutes: 0 },
  { id: 2, name: 'Evening', start_time: '16:00', end_time: '00:00', break_minutes: 30 },
  { id: 3, name: 'Morning', start_time: '08:00', end_time: '16:00', break_minutes: 30 },
];

// A spread of a few minutes that looks like people punching, the same on every run.
const jitter = (seed: number) => ((seed * 7919) % 13) - 6;
const at = (date: string, clock: string, minutes = 0): string => {
  const [hours, mins] = clock.split(':').map(Number);
  const total = hours * 60 + mins + minutes;
  const day = add_days(date, Math.floor(total / 1440)) as string;
  const within = ((total % 1440) + 1440) % 1440;
  return `${day} ${String(Math.floor(within / 60)).padStart(2, '0')}:${String(within % 60).padStart(2, '0')}:00`;
};

function build_month(): { calendar: object[]; punches: AttendanceRecord[] } {
  const calendar: object[] = [];
  const punches: AttendanceRecord[] = [];
  const add = (user_id: string, timestamp: string) => punches.push({ id: punches.length + 1, user_id, timestamp, punch: 0, deleted_at: null });
  const plan = (uid: number, date: string, shift: (typeof shifts)[number]) =>
    calendar.push({ date, user_id: uid, shift_id: shift.id, name: shift.name, start_time: shift.start_time, end_time: shift.end_time, status: 'scheduled' });
  month.forEach((date, n) => {
    // The night guard: five nights on, two off; the 4th's night ends at 08:04 on the 5th.
    if (n % 7 < 5) {
      plan(1, date, shifts[0]);
      add('11', at(date, '22:00', jitter(n) - 3));
      add('11', at(date, '08:00', 1440 + (date === '2026-11-04' ? 4 : jitter(n + 1))));
    }
    // The evening assistant leaves just after midnight: on the 4th 15:52 to 00:02.
    if (n % 7 !== 5) {
      plan(2, date, shifts[1]);
      add('12', at(date, '16:00', date === '2026-11-04' ? -8 : jitter(n + 2) - 8));
      add('12', at(date, '00:00', 1440 + (date === '2026-11-04' ? 2 : Math.abs(jitter(n + 3)))));
    }
    // The morning pharmacist, with a day off at the weekend and a lunch punch now and then.
    if (n % 7 < 6) {
      plan(3, date, shifts[2]);
      add('13', at(date, '08:00', jitter(n + 4)));
      if (n % 3 === 0) {
        add('13', at(date, '12:00', jitter(n + 5)));
        add('13', at(date, '12:30', jitter(n + 6)));
      }
      add('13', at(date, '16:00', jitter(n + 7)));
    }
    // Without a plan: days, and now and then a late night into the next morning.
    if (n % 4 === 1) {
      add('14', at(date, '20:00', jitter(n + 8)));
      add('14', at(date, '02:00', 1440 + jitter(n + 9)));
    } else if (n % 4 !== 3) {
      add('14', at(date, '09:00', jitter(n + 10)));
      add('14', at(date, '17:00', jitter(n + 11)));
    }
  });
  // A check-in never closed, on the last night of the month.
  add('11', at('2026-11-30', '21:58'));
  return { calendar, punches };
}

const { calendar, punches } = build_month();
const bounds = { first: punches.map((p) => p.timestamp.slice(0, 10)).sort()[0], last: punches.map((p) => p.timestamp.slice(0, 10)).sort().at(-1) as string };
const settings = { ...default_business_day };
const now = new Date('2026-12-15T12:00:00');

// The page's Sessions for the dates: the plan it reads for them, its pairing
// of the live punches by that plan, and the sessions it lists.
async function page_sessions(from: string, to: string): Promise<InterfaceSession<AttendanceRecord>[]> {
  forget_planned_shifts();
  const range = schedule_range_within(from, to, bounds, now);
  const plan = range === null ? new Map() : await planned_shifts_over(range, staff);
  const live = pair_records_into_sessions(punches, plan, 0, settings);
  const shown = filter_records_but_dates(punches, { terminal: '', trash: 'active', search: '', quick: [], review: 'all' }, new Map(), new Map());
  return shown_sessions(live, shown, { from, to }, 'active', plan, 0, settings);
}

// What a row of the list shows of a session.
const row = (session: InterfaceSession) => ({
  user_id: session.user_id,
  date: session.sessionDate,
  check_in: session.checkIn,
  check_out: session.checkOut,
  minutes: session.totalMinutes,
  shift: session.scheduled?.shiftName ?? null,
  punches: session.records.map((record) => record.id),
  missing: [session.missingIn ?? false, session.missingOut ?? false],
});

const filters: Array<[string, string]> = [
  ...month.map((date): [string, string] => [date, date]),
  ...month.filter((_, n) => n % 3 === 0).map((date): [string, string] => [date, add_days(date, 2) as string]),
  ...month.filter((_, n) => n % 5 === 1).map((date): [string, string] => [date, '']),
  ...month.filter((_, n) => n % 5 === 3).map((date): [string, string] => ['', date]),
  ['2026-11-01', '2026-11-30'],
];

describe('the Sessions list of chosen dates', () => {
  beforeEach(() => {
    backend.reset();
    backend.shifts = calendar;
    backend.shift_rules = shifts.map((shift) => ({ id: shift.id, tolerance_minutes: 60, break_deduction_mins: shift.break_minutes, rounding_rule: 'none' }));
  });

  it('lists the night of the 4th and the evening past its midnight on the 4th, with their shifts, and not on the 5th', async () => {
    const of_the_4th = (await page_sessions('2026-11-04', '2026-11-04')).map(row);
    expect(of_the_4th.find((session) => session.user_id === '11')).toMatchObject({ shift: 'Night', check_out: '2026-11-05 08:04:00', missing: [false, false] });
    expect(of_the_4th.find((session) => session.user_id === '12')).toMatchObject({
      shift: 'Evening',
      check_in: '2026-11-04 15:52:00',
      check_out: '2026-11-05 00:02:00',
      minutes: 7 * 60 + 40,
    });
    for (const to of ['2026-11-05', '']) {
      const from_the_5th = (await page_sessions('2026-11-05', to)).map(row);
      expect(from_the_5th.filter((session) => session.date < '2026-11-05')).toEqual([]);
      expect(from_the_5th.filter((session) => session.user_id === '11' && session.date === '2026-11-05')).toMatchObject([{ shift: 'Night', missing: [false, false] }]);
    }
  });

  it.each(filters)('from %s to %s lists the whole month\'s sessions of those dates', async (from, to) => {
    const whole = (await page_sessions('', '')).map(row);
    const expected = whole.filter((session) => (from === '' || session.date >= from) && (to === '' || session.date <= to));
    expect(expected.length).toBeGreaterThan(0);
    expect((await page_sessions(from, to)).map(row)).toEqual(expected);
  });
});
