import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PendingReviewSession, ReviewAction } from '../../lib/commands';
import { set_language } from '../../lib/i18n';
import type { InterfaceSession } from '../../lib/pairing';
import {
  approvable_hours_counts,
  clock_minutes_text,
  day_approval_state,
  day_needs_attention,
  day_status,
  find_interface_session_for_day,
  find_review_session_for_day,
  shift_variance_text,
  type PunchMap,
} from './hours';
import { HoursActions, type HoursBackend } from './hours_actions.svelte';
import { hours_column_keys, hours_csv, hours_csv_header_keys } from './hours_export';
import { hours_day, hours_user, summary_day } from './hours_fixture';

const punch_map = (entries: Array<[number, number, string?]>): PunchMap =>
  new Map(entries.map(([id, approved, user_id = '7']) => [id, { approved, user_id }]));

const morning = { shift_id: 1, name: 'Morning', color: 'primary', start_time: '08:00', end_time: '16:00', scheduled_hours: 8, status: 'scheduled', source: 'template' };

afterEach(() => {
  vi.useRealTimers();
  set_language('en');
});

describe('shift_variance_text', () => {
  it.each<[number | null, number, string | null]>([
    [495, 8, 'attendance.hours.variance.on_track'],
    [496, 8, 'attendance.hours.variance.over'],
    [464, 8, 'attendance.hours.variance.under'],
    [465, 8, 'attendance.hours.variance.on_track'],
    [null, 8, null],
    [480, 0, null],
  ])('%s minutes against %s h', (minutes, hours, key) => {
    expect(shift_variance_text({ minutes, scheduled: { ...morning, scheduled_hours: hours } })).toBe(key);
  });

  it('says nothing for a day without a shift', () => {
    expect(shift_variance_text({ minutes: 480, scheduled: null })).toBeNull();
  });
});

describe('day_approval_state', () => {
  it.each<[string, Array<[number, number]>, number[], string | null]>([
    ['no records', [], [], null],
    ['all approved', [[1, 1], [2, 1]], [1, 2], 'approved'],
    ['all excused, one id twice', [[1, -1]], [1, 1], 'excused'],
    ['deducted', [[1, -2]], [1], 'deducted'],
    ['approved and excused', [[1, 1], [2, -1]], [1, 2], 'mixed'],
    ['one unreviewed', [[1, 1], [2, 0]], [1, 2], 'unreviewed'],
    ['one not loaded', [[1, 1]], [1, 2], 'unreviewed'],
  ])('%s', (_case, flags, ids, state) => {
    expect(day_approval_state(punch_map(flags), ids)).toBe(state);
  });
});

const february = { name: '', start_date: '2026-02-01', end_date: '2026-02-28' };
const closed_february = { kind: 'badge', key: 'attendance.hours.status.closed', values: { period: '01/02/2026 → 28/02/2026' } };

describe('day_status', () => {
  const punches = punch_map([[1, 1], [2, -1]]);
  it.each<[string, Parameters<typeof summary_day>[1], Parameters<typeof summary_day>[2], object]>([
    ['in progress comes first', { review_status: 'REJECTED' }, { in_progress: true }, { kind: 'badge', key: 'attendance.hours.status.in_progress' }],
    ['rejected', { review_status: 'REJECTED', is_unscheduled: true }, {}, { kind: 'badge', key: 'attendance.hours.status.rejected' }],
    ['unscheduled and pending', { is_unscheduled: true, review_status: 'PENDING' }, {}, { kind: 'review', key: 'attendance.hours.status.unscheduled' }],
    ['pending review', { review_status: 'PENDING' }, {}, { kind: 'review', key: 'attendance.hours.status.review' }],
    ['unscheduled, approved', { is_unscheduled: true, review_status: 'APPROVED' }, {}, { kind: 'badge', key: 'attendance.hours.status.auto' }],
    ['reviewed and approved', { needs_admin_review: true, review_status: 'APPROVED' }, {}, { kind: 'badge', key: 'attendance.approved' }],
    ['approved and excused punches', {}, {}, { kind: 'approve' }],
    ['no records', { record_ids: [] }, {}, { kind: 'none' }],
    // A finalized period is paid and closed: nothing on its days can be decided.
    ['pending in a finalized period', { review_status: 'PENDING', finalized_period: february }, {}, closed_february],
    ['unscheduled in a finalized period', { is_unscheduled: true, review_status: 'PENDING', finalized_period: february }, {}, closed_february],
    ['punches to approve in a finalized period', { record_ids: [3], finalized_period: { name: 'Feb', start_date: '2026-02-01', end_date: '2026-02-28' } }, {}, { kind: 'badge', key: 'attendance.hours.status.closed', values: { period: 'Feb' } }],
  ])('%s', (_case, change, reading, status) => {
    expect(day_status(summary_day('7', change, reading), punches)).toMatchObject(status);
  });

  it('a closed day is not marked for attention', () => {
    expect(day_needs_attention(summary_day('7', { review_status: 'PENDING', finalized_period: february }))).toBe(false);
    expect(day_needs_attention(summary_day('7', { review_status: 'PENDING' }))).toBe(true);
  });
});

describe('approvable_hours_counts', () => {
  it('counts only days with hours and the employees who have one', () => {
    const summary = [
      hours_user('7', 'Amal', [hours_day({ record_ids: [1, 2] }), hours_day({ date: '2026-03-03', hours: null, minutes: null, record_ids: [3] })]),
      hours_user('8', 'Basem', [hours_day({ hours: null, minutes: null, record_ids: [4] })]),
      hours_user('9', 'Dina', [hours_day({ record_ids: [5, 6, 7] })]),
    ];
    expect(approvable_hours_counts(summary)).toEqual({ days: 2, employees: 2, records: 5 });
  });
});

describe('find_review_session_for_day', () => {
  const day = { date: '2026-03-02', record_ids: [11, 12] };
  const punches = punch_map([[11, 0, '7'], [12, 0, '7']]);
  const session = (id: number, change: Partial<PendingReviewSession> = {}): PendingReviewSession => ({
    id,
    user_id: '7',
    work_date: '2026-03-02',
    punch_in_id: 11,
    punch_out_id: 12,
    review_status: 'PENDING',
    ...change,
  });
  it.each<[string, PendingReviewSession[], PunchMap, number | null]>([
    ['one candidate with the day punches', [session(1)], punches, 1],
    ['one candidate without punch ids', [session(1, { punch_in_id: null, punch_out_id: null })], punches, 1],
    ['one candidate rebuilt onto another punch', [session(1, { punch_out_id: 99 })], punches, null],
    ['another employee or date is no candidate', [session(1, { user_id: '8' }), session(2, { work_date: '2026-03-03' })], punches, null],
    ['two candidates, one holds the punches', [session(1, { punch_in_id: null, punch_out_id: null }), session(2, { punch_out_id: null })], punches, 2],
    ['two candidates both matching', [session(1, { punch_out_id: null }), session(2, { punch_in_id: null })], punches, null],
    ['the day punches are not loaded', [session(1)], punch_map([]), null],
  ])('%s', (_case, sessions, map, found) => {
    expect(find_review_session_for_day(sessions, day, map)?.id ?? null).toBe(found);
  });
});

describe('find_interface_session_for_day', () => {
  it('picks the session of the employee and date that holds one of the day punches', () => {
    const make = (user_id: string, date: string, ids: number[]) =>
      ({ user_id, sessionDate: date, checkIn: null, checkOut: null, totalMinutes: null, records: ids.map((id) => ({ id, user_id, timestamp: '', punch: 0 })) }) as InterfaceSession;
    const sessions = [make('8', '2026-03-02', [11]), make('7', '2026-03-01', [11]), make('7', '2026-03-02', [30]), make('7', '2026-03-02', [12, 13])];
    expect(find_interface_session_for_day(sessions, '7', { date: '2026-03-02', record_ids: [11, 12] })).toBe(sessions[3]);
    expect(find_interface_session_for_day(sessions, '7', { date: '2026-03-02', record_ids: [40] })).toBeNull();
  });
});

describe('hours CSV and time card figures', () => {
  it('quotes every field, doubles inner quotes and guards formulas', () => {
    const summary = [hours_user('7', 'Amal "Mimi"', [hours_day()]), hours_user('8', '=cmd', [hours_day({ hours: null, minutes: null, missing_punch: true, clock_out: null, late: true, scheduled: morning })])];
    const days = (user_id: string) => summary.find((user) => user.user_id === user_id)!.days.map((day) => summary_day(user_id, day));
    const { text, rows } = hours_csv(summary, days, ['Name', 'User ID']);
    expect(rows).toBe(2);
    expect(text.split('\n')).toEqual([
      '"Name","User ID"',
      '"Amal ""Mimi""","7","2026-03-02","2026-03-02 08:00:00","2026-03-02 15:30:00","7.50","8.00","30","","","","",""',
      `"'=cmd","8","2026-03-02","2026-03-02 08:00:00","","","8.00","30","","Morning","yes","yes",""`,
    ]);
  });

  it('keeps its twelve columns in their order and writes the minutes awaiting review last, out of the hours', () => {
    expect(hours_csv_header_keys.slice(0, 12)).toEqual([...hours_column_keys, 'attendance.anomaly.late', 'attendance.hours.incomplete']);
    expect(hours_csv_header_keys[12]).toBe('attendance.hours.col.pending');
    const waiting = { date: '2026-03-03', hours: 0, minutes: 0, actual_minutes: 0, pending_minutes: 750, expected_minutes: 0, missing_minutes: 0, short_time: false, review_status: 'PENDING', is_unscheduled: true };
    const summary = [hours_user('7', 'Amal', [hours_day({ ...waiting }), hours_day({ hours: 8, minutes: 480, actual_minutes: 480, missing_minutes: 0, short_time: false })])];
    const { text } = hours_csv(summary, () => summary[0].days.map((day) => summary_day('7', day)), ['Name']);
    const cells = text.split('\n').slice(1).map((line) => line.slice(1, -1).split('","'));
    expect(cells.map((row) => [row[5], row[12]])).toEqual([
      ['0.00', '750'],
      ['8.00', ''],
    ]);
    expect(cells.every((row) => row.length === 13)).toBe(true);
  });

  it.each<[string, Partial<Parameters<typeof hours_day>[0]>, string]>([
    ['an unscheduled day the engine counts whole', { expected_minutes: 0, actual_minutes: 480, minutes: 480, overtime_minutes: 480, is_unscheduled: true }, ''],
    ['a day with no expectation at all', { expected_minutes: undefined, actual_minutes: 480, minutes: 480, overtime_minutes: 480 }, ''],
    ['a scheduled day worked an hour longer', { expected_minutes: 480, actual_minutes: 540, minutes: 540, overtime_minutes: 60, scheduled: morning }, '60'],
    ['a day with a missing punch', { expected_minutes: 480, actual_minutes: 540, minutes: 540, overtime_minutes: 60, missing_punch: true }, ''],
  ])('writes the overtime the time card shows for %s', (_, change, overtime) => {
    const summary = [hours_user('7', 'Amal', [hours_day(change)])];
    const { text } = hours_csv(summary, () => summary[0].days.map((day) => summary_day('7', day)), ['Name']);
    expect(text.split('\n')[1].split(',')[8]).toBe(`"${overtime}"`);
  });

  it.each<[number, string]>([
    [450, '07:30'],
    [0, '00:00'],
    [599.7, '10:00'],
  ])('%s minutes print as %s', (minutes, text) => {
    expect(clock_minutes_text(minutes)).toBe(text);
  });
});

function fake_backend(change: Partial<HoursBackend> = {}) {
  const calls: string[] = [];
  const toasts: Array<{ message: string; type?: string; action?: { run: () => unknown } }> = [];
  const backend: HoursBackend = {
    set_flags: vi.fn(async (ids: number[], flag: number) => {
      calls.push(`set ${ids.join(',')}=${flag}`);
      return ids.length;
    }),
    restore_flags: vi.fn(async (changes) => {
      calls.push(`restore ${changes.map((c: { id: number; approved: number }) => `${c.id}=${c.approved}`).join(',')}`);
      return changes.length;
    }),
    pending_sessions: vi.fn(async () => []),
    shift_defs: vi.fn(async () => []),
    review: vi.fn(async (id: number, action: ReviewAction) => {
      calls.push(`review ${id} ${JSON.stringify(action)}`);
    }),
    recalculate: vi.fn(async (request) => {
      calls.push(`recalculate ${request.userId} ${request.fromDate}..${request.toDate}`);
    }),
    save_csv: vi.fn(async () => '/tmp/hours.csv'),
    notify: (message, type, _duration, action) => {
      toasts.push({ message, type, action });
    },
    print: vi.fn(),
    ...change,
  };
  return { backend, calls, toasts };
}

describe('HoursActions', () => {
  const summary = [
    hours_user('7', 'Amal', [hours_day({ record_ids: [1, 2] }), hours_day({ date: '2026-03-03', hours: null, minutes: null, record_ids: [3] })]),
    hours_user('8', 'Basem', [hours_day({ hours: null, minutes: null, record_ids: [4] })]),
  ];
  function page_of(flags: Map<number, number>, change: object = {}) {
    const reloads: number[] = [];
    const page = {
      summary: () => summary,
      days_of: () => [],
      punches: () => new Map([...flags].map(([id, approved]) => [id, { approved, user_id: '7' }])),
      mark: (changes: ReadonlyArray<{ id: number; approved: number }>) => changes.forEach((c) => flags.set(c.id, c.approved)),
      interface_sessions: () => [],
      reload: () => reloads.push(1),
      modify: vi.fn(),
      ...change,
    };
    return { page, reloads };
  }

  it('approve all arms with its counts, then approves only days with hours, and Undo restores each flag', async () => {
    vi.useFakeTimers();
    const flags = new Map([[1, -1], [2, 0], [3, 0], [4, 0]]);
    const { backend, calls, toasts } = fake_backend();
    const actions = new HoursActions(page_of(flags).page, backend);
    await actions.approve_all();
    expect(actions.armed).toBe(true);
    expect(actions.approve_all_label()).toBe('Confirm: approve 1 day(s) for 1 employee(s)');
    expect(calls).toEqual([]);
    await actions.approve_all();
    expect(actions.armed).toBe(false);
    expect(calls).toEqual(['set 1,2=1']);
    expect(toasts.at(-1)?.message).toBe('Approved 2 complete shifts');
    expect([...flags]).toEqual([[1, 1], [2, 1], [3, 0], [4, 0]]);
    await toasts.at(-1)?.action?.run();
    expect(calls.at(-1)).toBe('restore 1=-1,2=0');
    expect(flags.get(1)).toBe(-1);
  });

  it('lets the arming lapse after six seconds', async () => {
    vi.useFakeTimers();
    const { backend, calls } = fake_backend();
    const actions = new HoursActions(page_of(new Map()).page, backend);
    await actions.approve_all();
    vi.advanceTimersByTime(6001);
    expect(actions.armed).toBe(false);
    await actions.approve_all();
    expect(calls).toEqual([]);
  });

  it('changes nothing locally when the approval fails', async () => {
    const flags = new Map([[1, 0], [2, 0]]);
    const { backend, toasts } = fake_backend({ set_flags: async () => Promise.reject(new Error('disk I/O error')) });
    const actions = new HoursActions(page_of(flags).page, backend);
    await actions.approve_day(summary_day('7', { record_ids: [1, 2] }));
    expect([...flags.values()]).toEqual([0, 0]);
    expect(toasts.at(-1)).toMatchObject({ type: 'error', message: 'disk I/O error' });
    expect(actions.busy).toBe(false);
  });

  it('a rebuilt session opens no dialog and says so', async () => {
    const { backend, toasts } = fake_backend({
      pending_sessions: async () => [{ id: 5, user_id: '7', work_date: '2026-03-02', punch_in_id: 1, punch_out_id: 99, review_status: 'PENDING' }],
    });
    const actions = new HoursActions(page_of(new Map([[1, 0], [2, 0]])).page, backend);
    await actions.open_review(summary_day('7', { review_status: 'PENDING' }));
    expect(actions.review_open).toBe(false);
    expect(toasts.at(-1)).toMatchObject({ type: 'error', message: 'This attendance session changed or no longer exists. Refresh and try again.' });
  });

  it('submits a decision, recalculates that employee and day, and reloads; a failed recalculation only warns', async () => {
    const { backend, calls, toasts } = fake_backend({
      pending_sessions: async () => [{ id: 5, user_id: '7', work_date: '2026-03-02', punch_in_id: 1, punch_out_id: 2, review_status: 'PENDING' }],
      recalculate: async (request) => {
        calls.push(`recalculate ${request.userId} ${request.fromDate}..${request.toDate}`);
        throw new Error('busy');
      },
    });
    const { page, reloads } = page_of(new Map([[1, 0], [2, 0]]));
    const actions = new HoursActions(page, backend);
    await actions.open_review(summary_day('7', { review_status: 'PENDING' }));
    expect(actions.review_open).toBe(true);
    await actions.submit_review('assign_shift', { shift_id: 3, notes: 'ok' });
    expect(calls).toEqual(['review 5 {"action":"assign_shift","shift_id":3,"notes":"ok"}', 'recalculate 7 2026-03-02..2026-03-02']);
    expect(toasts.map((toast) => [toast.type, toast.message])).toEqual([
      ['warning', 'The edit was saved, but attendance totals could not refresh: busy'],
      ['success', 'Shift assigned'],
    ]);
    expect(actions.review_open).toBe(false);
    expect(actions.saving).toBe(false);
    expect(reloads).toEqual([1]);
  });

  it('leaves the review for the correction of the day\'s own session, or says it is gone', async () => {
    const { backend, toasts } = fake_backend({
      pending_sessions: async () => [{ id: 5, user_id: '7', work_date: '2026-03-02', punch_in_id: 1, punch_out_id: 2, review_status: 'PENDING' }],
    });
    const session = { user_id: '7', sessionDate: '2026-03-02', checkIn: null, checkOut: null, totalMinutes: null, records: [{ id: 2, user_id: '7', timestamp: '', punch: 1 }] };
    let sessions: InterfaceSession[] = [session];
    const { page } = page_of(new Map([[1, 0], [2, 0]]), { interface_sessions: () => sessions });
    const actions = new HoursActions(page, backend);
    await actions.open_review(summary_day('7', { review_status: 'PENDING' }));
    actions.modify_from_review();
    expect(page.modify).toHaveBeenCalledWith(session);
    expect([actions.review_open, actions.review_session]).toEqual([false, null]);

    sessions = [];
    await actions.open_review(summary_day('7', { review_status: 'PENDING' }));
    actions.modify_from_review();
    expect(page.modify).toHaveBeenCalledTimes(1);
    expect(actions.review_open).toBe(true);
    expect(toasts.at(-1)?.message).toBe('This attendance session changed or no longer exists. Refresh and try again.');
  });

  it('keeps the dialog open when the decision fails', async () => {
    const { backend, toasts } = fake_backend({
      pending_sessions: async () => [{ id: 5, user_id: '7', work_date: '2026-03-02', punch_in_id: 1, punch_out_id: 2, review_status: 'PENDING' }],
      review: async () => Promise.reject('Attendance review session changed or no longer exists'),
    });
    const actions = new HoursActions(page_of(new Map([[1, 0], [2, 0]])).page, backend);
    await actions.open_review(summary_day('7', { review_status: 'PENDING' }));
    await actions.submit_review('approve', {});
    expect(actions.review_open).toBe(true);
    expect(actions.saving).toBe(false);
    expect(toasts.at(-1)?.type).toBe('error');
  });
});
