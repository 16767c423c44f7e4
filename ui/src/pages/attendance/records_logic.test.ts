import { describe, expect, it } from 'vitest';
import type { AnomalyMap } from '../../lib/anomalies';
import type { HoursDay, HoursSummaryUser } from '../../lib/commands';
import { minutes_text } from '../../lib/hours';
import { default_business_day, pair_records_into_sessions, type InterfaceSession } from '../../lib/pairing';
import { record_csv } from './export_csv';
import { filter_records, type AttendanceRecord, type RecordFilters } from './filter_records';
import { flatten_groups, group_rows, initially_collapsed, next_sort, sort_records } from './grouping';
import { period_range } from './period';
import { default_prefs, parse_prefs, read_prefs, write_prefs } from './prefs';
import { schedule_range, summary_range } from './ranges';
import { all_picked, click_row, empty_selection, ids_of_rows, selectable_rows, shrink_to_visible, toggle_all } from './selection';
import {
  day_is_inconsistent,
  punched_employees,
  read_summary_day,
  session_minutes,
  summary_is_usable,
  SummaryDays,
  type SummaryDay,
} from './summary';
import { awaits_review, session_rows, shown_sessions } from './sessions_view';
import { punch_types } from './type_labels';

describe('parse_prefs', () => {
  const fresh = { ...default_prefs, quickFilter: [] };
  it.each([
    ['no entry', null, fresh],
    ['not JSON', '{viewMode:', fresh],
    ['an array', '["records"]', fresh],
    ['a number', '7', fresh],
    ['a bad view mode with an ascending sort', '{"viewMode":"grid","sortDir":"asc"}', { ...fresh, sortDir: 'asc' }],
    ['the hours view', '{"viewMode":"hours"}', { ...fresh, viewMode: 'hours' }],
    [
      'kinds of a stored list kept in order',
      '{"quickFilter":["duplicate","bogus","late",3,"duplicate"]}',
      { ...fresh, quickFilter: ['duplicate', 'late'] },
    ],
    ['a quick filter that is no list', '{"quickFilter":"late"}', fresh],
    [
      'every key allowed',
      '{"viewMode":"records","groupBy":"user","sortKey":"name","sortDir":"asc","activePreset":"today","quickFilter":[],"statusFilter":"excused"}',
      { viewMode: 'records', groupBy: 'user', sortKey: 'name', sortDir: 'asc', activePreset: 'today', quickFilter: [], statusFilter: 'excused' },
    ],
  ])('%s', (_name, text, expected) => {
    expect(parse_prefs(text)).toEqual(expected);
  });

  it('reads back what it wrote, and a storage that throws gives defaults', () => {
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
    write_prefs({ ...fresh, viewMode: 'records', quickFilter: ['late'] }, storage);
    expect(read_prefs(storage)).toEqual({ ...fresh, viewMode: 'records', quickFilter: ['late'] });
    const broken = { getItem: () => { throw new Error('denied'); } };
    expect(read_prefs(broken)).toEqual(fresh);
  });
});

describe('period_range', () => {
  it.each([
    ['today', new Date(2025, 0, 31, 9), { from: '2025-01-31', to: '2025-01-31' }],
    ['this week from a Friday at a month end', new Date(2025, 0, 31, 9), { from: '2025-01-27', to: '2025-02-02' }],
    ['this week on a Sunday across a year end', new Date(2024, 11, 29, 23), { from: '2024-12-23', to: '2024-12-29' }],
    ['this week on a Tuesday after a year end', new Date(2025, 0, 1, 0, 30), { from: '2024-12-30', to: '2025-01-05' }],
    ['this month in February of a leap year', new Date(2024, 1, 10), { from: '2024-02-01', to: '2024-02-29' }],
    ['last month from January', new Date(2025, 0, 15), { from: '2024-12-01', to: '2024-12-31' }],
    ['all', new Date(2025, 0, 15), { from: '', to: '' }],
  ] as const)('%s', (name, now, expected) => {
    const preset = name.startsWith('this week') ? 'this_week' : name.startsWith('this month') ? 'this_month' : name.startsWith('last month') ? 'last_month' : name === 'all' ? 'all' : 'today';
    expect(period_range(preset, now)).toEqual(expected);
  });
});

const punch = (id: number, user_id: string, timestamp: string, extra: Partial<AttendanceRecord> = {}): AttendanceRecord => ({
  id,
  user_id,
  timestamp,
  punch: 0,
  device_serial: 'A1',
  approved: 0,
  deleted_at: null,
  ...extra,
});

describe('filter_records', () => {
  const records = [
    punch(1, '7', '2025-03-01 08:00:00'),
    punch(2, '7', '2025-03-10T17:30:00'),
    punch(3, '8', '2025-03-10 23:59:59', { device_serial: 'B2', approved: 1 }),
    punch(4, '8', '2025-03-11 00:00:00', { deleted_at: '2025-03-12 10:00:00' }),
    punch(5, '9', '2025-02-28 08:00:00', { approved: -2 }),
  ];
  const names = new Map([
    ['7', 'Salma Haddad'],
    ['8', 'Omar Said'],
  ]);
  const flags: AnomalyMap = new Map([[3, { types: ['late'], late: true, missingPunch: false, duplicate: false }]]);
  const none: RecordFilters = { terminal: '', trash: 'active', search: '', from: '', to: '', quick: [], review: 'all' };
  const ids = (filters: Partial<RecordFilters>) => filter_records(records, { ...none, ...filters }, names, flags).map((r) => r.id);

  it.each([
    ['nothing chosen: the live punches', {}, [1, 2, 3, 5]],
    ['a "T" punch on the last day of the range is kept', { from: '2025-03-01', to: '2025-03-10' }, [1, 2, 3]],
    ['a reversed range filters no dates', { from: '2025-03-10', to: '2025-03-01' }, [1, 2, 3, 5]],
    ['only a start', { from: '2025-03-10' }, [2, 3]],
    ['terminal', { terminal: 'B2' }, [3]],
    ['deleted only', { trash: 'deleted' }, [4]],
    ['live and deleted', { trash: 'all' }, [1, 2, 3, 4, 5]],
    ['name, ignoring case', { search: 'sALMA' }, [1, 2]],
    ['employee number', { search: '9' }, [5]],
    ['like-pattern characters match only themselves', { search: '%_' }, []],
    ['a date as the page shows it, both spellings of the day', { search: '10/03/2025' }, [2, 3]],
    ['a date with one-digit day and month', { search: ' 1/3/2025 ' }, [1]],
    ['a date as stored', { search: '2025-02-28' }, [5]],
    ['a date in the trash', { search: '11/03/2025', trash: 'deleted' }, [4]],
    ['a date the month does not have', { search: '30/02/2025' }, []],
    ['a chosen anomaly', { quick: ['late', 'duplicate'] }, [3]],
    ['a review flag', { review: 'deducted' }, [5]],
  ] as const)('%s', (_name, filters, expected) => {
    expect(ids(filters as Partial<RecordFilters>)).toEqual(expected);
  });
});

// A day as a reply without `settled` gives it, unless a case sets it.
const day = (over: Partial<HoursDay>): HoursDay => ({
  date: '2025-03-10',
  clock_in: '2025-03-10 09:00:00',
  clock_out: '2025-03-10 17:00:00',
  hours: 8,
  minutes: 480,
  overnight: false,
  late: false,
  late_minutes: 0,
  early_leave: false,
  leave_early_minutes: 0,
  missing_punch: false,
  overtime_minutes: 0,
  scheduled: null,
  record_ids: [1, 2],
  is_unscheduled: true,
  needs_admin_review: false,
  review_status: null,
  expected_minutes: 0,
  actual_minutes: 480,
  missing_minutes: 0,
  expected_source: '',
  short_time: false,
  pending_minutes: 0,
  ...over,
}) as HoursDay;

describe('the hours summary consistency test', () => {
  it.each([
    ['two punches, both times, 0 h', day({ minutes: 0 }), true],
    ['one punch, a missing time, 2 h', day({ record_ids: [1], clock_out: null, minutes: 120 }), true],
    ['two punches, both times, 8 h', day({}), false],
    ['two punches with a missing punch and 0 h', day({ minutes: 0, missing_punch: true }), false],
    ['one punch, a missing time, 0 h', day({ record_ids: [1], clock_out: null, minutes: 0 }), false],
    // Its minutes wait for review: not counted yet, but there.
    ['two punches, both times, 0 h and 12 h 30 m awaiting review', day({ minutes: 0, actual_minutes: 0, pending_minutes: 750 }), false],
    ['one punch, a missing time, 12 h 30 m awaiting review', day({ record_ids: [1], clock_out: null, minutes: 0, pending_minutes: 750 }), true],
    // The engine's word decides where it is given: a settled day stands, one
    // that is not is rebuilt however it reads.
    ['two punches, both times, 0 h, settled (the lunch half of a split day less its break)', day({ minutes: 0, settled: true }), false],
    ['one punch, a missing time, 2 h, settled', day({ record_ids: [1], clock_out: null, minutes: 120, settled: true }), false],
    ['one punch, a missing time, 0 h, not settled (a check-out stored after the calculation)', day({ record_ids: [1], clock_out: null, minutes: 0, missing_punch: true, settled: false }), true],
    ['two punches, both times, 8 h, not settled (its shift changed since)', day({ settled: false }), true],
  ])('%s', (_name, value, inconsistent) => {
    expect(day_is_inconsistent(value)).toBe(inconsistent);
  });

  const user = (days: HoursDay[]): HoursSummaryUser =>
    ({ user_id: '7', name: 'Salma', days, total_minutes: 0, total_hours: 0, total_overtime_minutes: 0, days_present: 0, days_late: 0, days_incomplete: 0, days_scheduled: 0, avg_hours: null, total_pending_minutes: 0 });

  it('keeps a summary only when it reaches the last day and is consistent', () => {
    expect(summary_is_usable([user([day({})])], '2025-03-10')).toBe(true);
    expect(summary_is_usable([user([day({})])], '2025-03-11')).toBe(false);
    expect(summary_is_usable([user([day({}), day({ date: '2025-03-11', minutes: 0 })])], '2025-03-11')).toBe(false);
  });

  // A sync stored a month of punches for "8" and "9" while "7" already had
  // its sessions derived up to the last day: the engine has not seen the others.
  it('rebuilds a summary that lacks an employee who punched in the range', () => {
    const range = { from: '2025-03-01', to: '2025-03-10' };
    const punches = [
      { user_id: '7', timestamp: '2025-03-10 08:00:00' },
      { user_id: '8', timestamp: '2025-03-04 08:00:00' },
      { user_id: '9', timestamp: '2025-03-05 08:00:00', deleted_at: '2025-03-06 10:00:00' },
      { user_id: '9', timestamp: '2025-02-28 08:00:00' },
      { user_id: '404', timestamp: '2025-03-05 08:00:00' },
    ];
    const register = [{ user_id: '7' }, { user_id: '8' }, { user_id: '9' }];
    const punched = punched_employees(punches, register, range);
    // Deleted, out of range or unknown to the register: not counted.
    expect([...punched].sort()).toEqual(['7', '8']);
    expect(summary_is_usable([user([day({})])], range.to, punched)).toBe(false);
    expect(summary_is_usable([user([day({})]), { ...user([day({ date: '2025-03-04' })]), user_id: '8' }], range.to, punched)).toBe(true);
    // Listed without a day is still missing.
    expect(summary_is_usable([user([day({})]), { ...user([]), user_id: '8' }], range.to, punched)).toBe(false);
  });

  // A day whose punches no run has seen: no session holds them, so no times
  // and no minutes, only its punches and the engine's word that it is stale.
  const unseen = (date: string) =>
    day({ date, clock_in: null, clock_out: null, hours: null, minutes: null, actual_minutes: 0, record_ids: [31, 32], settled: false });
  // March 1-15 is paid and frozen: no run writes there, so its stale days
  // are shown as they are and never rebuilt.
  const march_frozen = { covers: (date: string) => date >= '2025-03-01' && date <= '2025-03-15' };
  it.each([
    ['a day no run has seen, within the range', [day({ settled: true }), unseen('2025-03-04')], '2025-03-10', null, false],
    ['a day no run has seen, on the last day', [day({ settled: true, date: '2025-03-04' }), unseen('2025-03-10')], '2025-03-10', null, false],
    ['a day no run has seen, in a finalized period', [day({ settled: true }), unseen('2025-03-04')], '2025-03-10', march_frozen, true],
    ['a stale shift day in a finalized period', [day({ settled: false })], '2025-03-10', march_frozen, true],
    ['a day no run has seen after the finalized period', [day({ date: '2025-03-20', settled: true }), unseen('2025-03-16')], '2025-03-20', march_frozen, false],
    ['every day settled', [day({ settled: true })], '2025-03-10', march_frozen, true],
  ] as const)('%s', (_name, days, to, finalized, usable) => {
    expect(summary_is_usable([user([...days])], to, ['7'], finalized)).toBe(usable);
  });

  it('reads a rejected day as neither missing nor short, and an open one as in progress', () => {
    const now = new Date(2025, 2, 10, 12);
    const open = day({ clock_out: null, minutes: null, missing_punch: true, missing_minutes: 60, short_time: true });
    expect(read_summary_day(open, now, 11)).toEqual({ missing_punch: false, in_progress: true, missing_minutes: 0, short_time: false });
    expect(read_summary_day(open, new Date(2025, 2, 11, 12), 11)).toEqual({ missing_punch: true, in_progress: false, missing_minutes: 60, short_time: true });
    expect(read_summary_day({ ...open, review_status: 'REJECTED' }, new Date(2025, 2, 11, 12), 11)).toEqual({
      missing_punch: false,
      in_progress: false,
      missing_minutes: 0,
      short_time: false,
    });
  });
});

describe('summary_day_of', () => {
  const users: HoursSummaryUser[] = [
    { user_id: '7', name: 'A', days: [day({ record_ids: [1, 2] }), day({ date: '2025-03-11', record_ids: [5, 6] })] },
    { user_id: '8', name: 'B', days: [day({ record_ids: [3, 4] }), day({ record_ids: [9, 10, 11] })] },
  ] as HoursSummaryUser[];
  const days = new SummaryDays(users, new Date('2025-03-20T12:00:00Z'), default_business_day);
  const session = (user_id: unknown, sessionDate: string, ids: number[]) =>
    ({ user_id, sessionDate, records: ids.map((id) => ({ id })) }) as unknown as InterfaceSession;
  it.each([
    ['its employee, date and punches', session('7', '2025-03-10', [1, 2]), '7', [1, 2]],
    ['a numeric employee number', session(8, '2025-03-10', [3, 4]), '8', [3, 4]],
    ['the second day of the same date by its punches', session('8', '2025-03-10', [9, 10]), '8', [9, 10, 11]],
    ['the first and last punch of a longer session', session('8', '2025-03-10', [9, 10, 11]), '8', [9, 10, 11]],
    ['another date of the same employee', session('7', '2025-03-11', [5, 6]), '7', [5, 6]],
    ['none for punches the day does not hold', session('7', '2025-03-10', [1, 3]), null, null],
    ['none for another employee', session('9', '2025-03-10', [1, 2]), null, null],
    ['none for another date', session('7', '2025-03-12', [1, 2]), null, null],
  ] as const)('%s', (_name, of, user_id, record_ids) => {
    const found = days.day_of(of);
    expect(found && { user_id: found.user_id, record_ids: found.record_ids }).toEqual(user_id === null ? null : { user_id, record_ids });
  });
});

describe('session_minutes', () => {
  const both = { checkIn: '2025-03-10 09:00:00', checkOut: '2025-03-10 17:00:00' };
  const single = { checkIn: '2025-03-10 09:00:00', checkOut: null };
  it.each([
    ["the summary's minutes when they fit the span", both, 470, day({ minutes: 450 }), 450],
    ['the span when the summary exceeds it', both, 470, day({ minutes: 500 }), 470],
    ['the span when the summary day has a missing punch', { ...both, totalMinutes: 0 }, 0, day({ minutes: 450, missing_punch: true }), 480],
    ['the span when the pairing has no minutes and no day', both, null, null, 480],
    ['the span when the pairing has 0', both, 0, null, 480],
    ["the pairing's minutes otherwise", both, 470, null, 470],
    ['none without both punches when the day misses a punch', single, 30, day({ missing_punch: true, minutes: 90 }), null],
    ["the summary's minutes without both punches", single, 30, day({ minutes: 90 }), 90],
    ["the pairing's minutes without both punches and no day", single, 30, null, 30],
    ['none at all', single, null, null, null],
  ] as const)('%s', (_name, times, pairing, summary, expected) => {
    expect(session_minutes({ ...times, totalMinutes: pairing }, summary)).toBe(expected);
  });

  it.each([
    ["a planned day's 0 (a break as long as the day) stays 0", 0, null, 0],
    ["the summary's minutes when they fit", 0, day({ minutes: 450 }), 450],
    ['the span when the planned day has no minutes', null, null, 480],
  ] as const)('%s', (_name, pairing, summary, expected) => {
    expect(session_minutes({ ...both, totalMinutes: pairing, byShift: true }, summary)).toBe(expected);
  });
});

describe('a session over 11 hours awaits review', () => {
  it.each([
    ['not over 11 hours', false, null, false],
    ['with no day of the engine yet', true, null, true],
    ['on a day the engine approved without review', true, day({ review_status: 'APPROVED', needs_admin_review: false }), true],
    ['on a day waiting for review', true, day({ review_status: 'PENDING', needs_admin_review: true }), true],
    ['no longer once approved after review', true, day({ review_status: 'APPROVED', needs_admin_review: true }), false],
    ['no longer once modified', true, day({ review_status: 'MODIFIED', needs_admin_review: true }), false],
    ['no longer once rejected', true, day({ review_status: 'REJECTED', needs_admin_review: true }), false],
    ['never inside a finalized period', true, day({ review_status: 'PENDING', needs_admin_review: true, finalized_period: { name: '', start_date: '2025-03-01', end_date: '2025-03-31' } }), false],
  ] as const)('%s', (_name, overlong, summary, expected) => {
    expect(awaits_review(overlong ? { overlong: true } : {}, summary)).toBe(expected);
  });
});

describe('minutes_text', () => {
  it.each([
    [450, '7h 30m'],
    [479.6, '8h 0m'],
    [0, '0h 0m'],
    [59.5, '1h 0m'],
    [1505, '25h 5m'],
  ])('%s → %s', (minutes, text) => {
    expect(minutes_text(minutes)).toBe(text);
  });
});

const session = (records: AttendanceRecord[]): InterfaceSession<AttendanceRecord> => ({
  user_id: records[0].user_id,
  checkIn: records[0].timestamp,
  checkOut: records.length > 1 ? records[records.length - 1].timestamp : null,
  totalMinutes: null,
  sessionDate: records[0].timestamp.slice(0, 10),
  records,
});

const no_dates = { from: '', to: '' };

describe('punch_types', () => {
  it('reads the last punch of a closed session as a check-out, a lone manual check-out as its own type', () => {
    const types = punch_types([
      session([punch(1, '7', '2025-03-10 09:00:00'), punch(2, '7', '2025-03-10 12:00:00'), punch(3, '7', '2025-03-10 17:00:00', { punch: 0 })]),
      session([punch(4, '8', '2025-03-10 17:00:00', { punch: 1, source: 'manual' })]),
      session([punch(5, '9', '2025-03-10 09:00:00', { punch: 0, source: 'manual' })]),
      session([punch(6, '9', '2025-03-11 09:00:00', { punch: 0 })]),
    ]);
    expect(Object.fromEntries(types)).toEqual({ 1: 'in', 2: 'in', 3: 'out', 4: 'out', 5: 'in', 6: 'in' });
  });

  it('calls a check-in still waiting for its check-out a check-in, whatever code the terminal sent', () => {
    const rows = [
      punch(11, '7', '2025-03-10 08:00:00'),
      punch(12, '7', '2025-03-10 17:00:00', { punch: 1 }),
      punch(13, '8', '2025-03-10 09:00:00'),
      punch(14, '9', '2025-03-10 10:00:00', { punch: 1 }),
      punch(15, '10', '2025-03-10 07:00:00'),
      punch(16, '10', '2025-03-10 12:00:00', { punch: 1 }),
      punch(17, '10', '2025-03-10 20:00:00'),
    ];
    const types = punch_types(pair_records_into_sessions(rows));
    expect(Object.fromEntries(types)).toEqual({ 11: 'in', 12: 'out', 13: 'in', 14: 'in', 15: 'in', 16: 'out', 17: 'in' });
  });
});

describe('sorting and grouping', () => {
  const names = new Map([
    ['7', 'salma'],
    ['8', 'Amal'],
  ]);
  const records = [punch(1, '7', '2025-03-10 09:00:00'), punch(2, '8', '2025-03-11 09:00:00'), punch(3, '9', '2025-03-09 09:00:00')];

  it('sorts by time text or by name ignoring case, else the number', () => {
    expect(sort_records(records, 'timestamp', 'desc', names).map((r) => r.id)).toEqual([2, 1, 3]);
    expect(sort_records(records, 'name', 'asc', names).map((r) => r.id)).toEqual([3, 2, 1]);
    expect(next_sort({ key: 'timestamp', direction: 'desc' }, 'name')).toEqual({ key: 'name', direction: 'asc' });
    expect(next_sort({ key: 'name', direction: 'asc' }, 'timestamp')).toEqual({ key: 'timestamp', direction: 'desc' });
    expect(next_sort({ key: 'name', direction: 'asc' }, 'name')).toEqual({ key: 'name', direction: 'desc' });
  });

  it('orders stored times by their moment in either spelling', () => {
    const mixed = [punch(1, '7', '2025-03-10 17:00:00'), punch(2, '7', '2025-03-10T08:00:00'), punch(3, '8', '2025-03-10T12:00:00'), punch(4, '8', '2025-03-10 09:00:00')];
    expect(sort_records(mixed, 'timestamp', 'asc', names).map((r) => r.id)).toEqual([2, 4, 3, 1]);
    expect(sort_records(mixed, 'timestamp', 'desc', names).map((r) => r.id)).toEqual([1, 3, 4, 2]);
    expect(sort_records(mixed, 'name', 'asc', names).map((r) => r.id)).toEqual([4, 3, 2, 1]);
    const sessions = [session([mixed[1]]), session([mixed[3]]), session([mixed[2]])];
    expect(shown_sessions(sessions, mixed, no_dates, 'active', new Map(), 0, { ...default_business_day }).map((s) => s.checkIn)).toEqual([
      '2025-03-10T12:00:00',
      '2025-03-10 09:00:00',
      '2025-03-10T08:00:00',
    ]);
  });

  it.each([
    ['row numbers', [1, 2, 3, 4]],
    ['numbers far apart', [7, 50_000_000, 3, 9_007_199_254_740_991]],
    ['a zero and a fraction', [0, 2.5, 3, 4]],
  ])('shows a session when one of its punches is shown, with ids as %s', (_kind, ids) => {
    const [a, b, c, d] = ids.map((id, n) => punch(id, '7', `2025-03-1${n} 09:00:00`));
    const sessions = [session([a, b]), session([c]), session([d])];
    const shown = (records: ReturnType<typeof punch>[]) =>
      shown_sessions(sessions, records, no_dates, 'active', new Map(), 0, { ...default_business_day }).map((s) => s.records.map((r) => r.id));
    expect(shown([b, d])).toEqual([[d.id], [a.id, b.id]]);
    expect(shown([c])).toEqual([[c.id]]);
    expect(shown([])).toEqual([]);
    // A shown punch of no session shows none.
    expect(shown([punch(Math.max(...ids) + 1, '7', '2025-03-10 09:00:00')])).toEqual([]);
  });

  it('opens only the first group', () => {
    const groups = group_rows(records, 'user', (r) => r.user_id, (r) => r.timestamp.slice(0, 10), names);
    expect(groups.map((g) => g.label)).toEqual(['salma', 'Amal', '9']);
    const collapsed = initially_collapsed(groups);
    const flat = flatten_groups(groups, collapsed, true);
    expect(flat.map((row) => (row.kind === 'group' ? `g${row.group.key}` : row.item.id))).toEqual(['g7', 1, 'g8', 'g9']);
  });
});

describe('selection', () => {
  const rows = [1, 2, 3, 4, 5].map((id) => ({ key: id, ids: [id] }));
  const ids = (s: { ids: Set<number> }) => [...s.ids].sort();

  it('a first Shift+click toggles its row; the next picks the range from it, either way', () => {
    let s = click_row(empty_selection(), rows, 2, true);
    expect(ids(s)).toEqual([2]);
    s = click_row(s, rows, 4, true);
    expect(ids(s)).toEqual([2, 3, 4]);
    s = click_row(s, rows, 1, true);
    expect(ids(s)).toEqual([1, 2, 3, 4]);
  });

  it('a plain click toggles, a session toggles all its punches', () => {
    const sessions = [{ key: 10, ids: [10, 11] }, { key: 12, ids: [12] }];
    let s = click_row(empty_selection(), sessions, 10, false);
    expect(ids(s)).toEqual([10, 11]);
    s = click_row(s, sessions, 10, false);
    expect(ids(s)).toEqual([]);
  });

  it('rows pick live punches only: a record its own, a session all of its live ones', () => {
    const record = (id: number, deleted_at: string | null = null) => ({ id, deleted_at }) as unknown as AttendanceRecord;
    const records = [record(5), record(6, '2025-03-10 10:00:00'), record(7)];
    const sessions = [{ records: [record(1), record(2, '2025-03-10 10:00:00')] }, { records: [record(3, 'x')] }, { records: [record(4)] }] as unknown as InterfaceSession<AttendanceRecord>[];
    expect(selectable_rows(true, records, sessions)).toEqual([{ key: 5, ids: [5] }, { key: 7, ids: [7] }]);
    const rows = selectable_rows(false, records, sessions);
    expect(rows).toEqual([{ key: 1, ids: [1] }, { key: 3, ids: [] }, { key: 4, ids: [4] }]);
    expect([...ids_of_rows(rows)]).toEqual([1, 4]);
  });

  it.each([
    ['nothing shown', [], [], false],
    ['nothing picked', [1, 2], [], false],
    ['some picked', [1, 2, 3], [1, 3], false],
    ['as many picked, not the same', [1, 2], [1, 9], false],
    ['all picked', [1, 2], [2, 1], true],
    ['all picked and more', [1, 2], [1, 2, 9], true],
  ])('the header box is ticked when all is picked: %s', (_name, visible, picked, ticked) => {
    expect(all_picked({ ids: new Set(picked), anchor: null }, new Set(visible))).toBe(ticked);
  });

  it('shrinks when a filter hides rows, and the header box picks or clears all', () => {
    const s = toggle_all(empty_selection(), [1, 2, 3]);
    expect(ids(s)).toEqual([1, 2, 3]);
    expect(ids(shrink_to_visible(s, new Set([2, 3, 4])))).toEqual([2, 3]);
    expect(ids(toggle_all(s, [1, 2, 3]))).toEqual([]);
  });
});

describe('the date ranges asked of the backend', () => {
  const now = new Date(2025, 5, 15, 12);
  const punches = [{ timestamp: '2021-01-05 08:00:00' }, { timestamp: '2025-06-10T09:00:00' }];
  it('falls back to the punches and cuts the schedule map to 732 days', () => {
    expect(summary_range('', '', punches, now)).toEqual({ from: '2021-01-05', to: '2025-06-10' });
    expect(schedule_range('', '', punches, now)).toEqual({ from: '2023-06-09', to: '2025-06-10' });
    expect(summary_range('', '', [], now)).toEqual({ from: '2023-06-14', to: '2025-06-15' });
  });

  // A from date after the to date stops the dates filtering: every record is
  // shown, so the plan and the totals are read over the records' own dates,
  // as with no dates at all.
  const month = [{ timestamp: '2026-11-01 08:00:00' }, { timestamp: '2026-12-01T17:00:00' }];
  it.each([
    ['reversed', '2026-11-05', '2026-11-01', { from: '2026-11-01', to: '2026-12-01' }],
    ['no dates', '', '', { from: '2026-11-01', to: '2026-12-01' }],
    ['one day', '2026-11-05', '2026-11-05', { from: '2026-11-05', to: '2026-11-05' }],
    ['from only', '2026-11-05', '', { from: '2026-11-05', to: '2026-12-01' }],
    ['to only', '', '2026-11-03', { from: '2026-11-01', to: '2026-11-03' }],
    ['ordered', '2026-11-01', '2026-11-05', { from: '2026-11-01', to: '2026-11-05' }],
  ])('reads the plan and the totals of a %s range over the dates that filter', (_, from, to, range) => {
    expect(schedule_range(from, to, month, now)).toEqual(range);
    expect(summary_range(from, to, month, now)).toEqual(range);
  });
});

describe('record_csv', () => {
  it('quotes every field and guards a formula in a name', () => {
    expect(record_csv([{ timestamp: '2025-03-10 09:00:00', user_id: '7', name: '=cmd|"x"', type: 'Clock In' }], ['Time', 'No', 'Name', 'Type'])).toBe(
      '"Time","No","Name","Type"\n"2025-03-10 09:00:00","7","\'=cmd|""x""","Clock In"',
    );
  });
});

describe('the summary day of a session', () => {
  const users = [
    { user_id: '7', name: 'A', days: [
      day({ date: '2025-03-10', record_ids: [1, 2] }),
      day({ date: '2025-03-10', record_ids: [3, 4, 5, 6] }),
      day({ date: '2025-03-11', record_ids: [7, 8] }),
    ] },
    { user_id: '8', name: 'B', days: [day({ date: '2025-03-10', record_ids: [9, 10] })] },
    { user_id: 70, name: 'C', days: [day({ date: '2025-03-10', record_ids: [11] })] },
  ] as unknown as HoursSummaryUser[];
  const summary = new SummaryDays(users, new Date(2025, 5, 1), default_business_day);
  const days = users.flatMap((user) => summary.of_employee(user.user_id));
  const session = (user_id: string, date: string, ids: number[]) =>
    ({ user_id, sessionDate: date, records: ids.map((id) => ({ id, user_id, timestamp: '', punch: 0 })) }) as unknown as InterfaceSession;
  it.each([
    ['its own pair', session('7', '2025-03-10', [1, 2]), 0],
    ['a longer day by its first and last punch', session('7', '2025-03-10', [3, 5, 6]), 1],
    ['a day that lacks one of its punches', session('7', '2025-03-10', [1, 4]), null],
    ['the same punches on another date', session('7', '2025-03-11', [1, 2]), null],
    ['another employee on the same date', session('8', '2025-03-10', [1, 2]), null],
    ['an employee number the summary gave as a number', session('70', '2025-03-10', [11]), 4],
    ['an employee without a summary', session('9', '2025-03-10', [1]), null],
  ])('%s', (_name, given, expected) => {
    expect(summary.day_of(given)).toBe(expected === null ? null : days[expected]);
  });
});

describe('session rows', () => {
  const users = [
    { user_id: '7', name: 'A', days: [
      day({ date: '2025-03-10', record_ids: [1, 2], minutes: 450 }),
      day({ date: '2025-03-11', record_ids: [3, 4], minutes: 500, scheduled: { name: 'Early' } as HoursDay['scheduled'] }),
    ] },
  ] as HoursSummaryUser[];
  const summary = new SummaryDays(users, new Date(2025, 5, 1), default_business_day);
  const days = summary.of_employee('7');
  const sessions = [
    session([punch(1, '7', '2025-03-10 09:00:00'), punch(2, '7', '2025-03-10 17:00:00', { punch: 1 })]),
    session([punch(3, '7', '2025-03-11 09:00:00'), punch(4, '7', '2025-03-11 17:00:00', { punch: 1 })]),
    session([punch(5, '7', '2025-03-12 09:00:00')]),
  ];

  // The summary's look-up, counting the sessions asked of it.
  function counted(): { day_of: (session: InterfaceSession) => SummaryDay | null; lookups: () => number } {
    let lookups = 0;
    return { day_of: (session) => (lookups++, summary.day_of(session)), lookups: () => lookups };
  }

  it("looks up a row's day only when it is read, once", () => {
    const { day_of, lookups } = counted();
    const rows = session_rows(sessions, () => day_of, () => 'Planned');
    expect(lookups()).toBe(0);
    expect(rows[1].minutes).toBe(session_minutes(sessions[1], days[1]));
    expect(rows[1].day).toBe(days[1]);
    expect(rows[1].shift).toBe('Early');
    expect(lookups()).toBe(1);
  });

  it('reads a summary that arrives after the row was built, and its minutes and shift with it', () => {
    let current = new SummaryDays([], new Date(2025, 5, 1), default_business_day).day_of;
    const rows = session_rows(sessions.slice(0, 2), () => current, () => 'Planned');
    const read = () => rows.map((row) => ({ day: row.day, minutes: row.minutes, shift: row.shift }));
    expect(read()).toEqual([
      { day: null, minutes: 480, shift: 'Planned' },
      { day: null, minutes: 480, shift: 'Planned' },
    ]);
    current = summary.day_of;
    expect(read()).toEqual([
      { day: days[0], minutes: 450, shift: 'Planned' },
      { day: days[1], minutes: 480, shift: 'Early' },
    ]);
  });

  it.each([
    ['a session with its summary day', 0],
    ['a session whose day names the shift', 1],
    ['a session the summary does not hold', 2],
  ])('%s reads what the summary and the pairing give', (_name, at) => {
    const found = summary.day_of(sessions[at]);
    const { day_of } = counted();
    const [row] = session_rows([sessions[at]], () => day_of, () => 'Planned');
    expect({ key: row.key, day: row.day, minutes: row.minutes, shift: row.shift, deleted: row.deleted }).toEqual({
      key: sessions[at].records[0].id,
      day: found,
      minutes: session_minutes(sessions[at], found),
      shift: found?.scheduled?.name || 'Planned',
      deleted: false,
    });
  });
});
