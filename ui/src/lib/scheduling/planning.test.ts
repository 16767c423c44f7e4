// @vitest-environment node
import { describe, expect, test } from 'vitest';
import {
  apply_pending_changes,
  capacity_rows,
  cells_from_calendar,
  empty_cell,
  filter_pool,
  series_template_input,
  suggest_shift_for_cell,
  suggestion_would_conflict,
  template_in_effect,
  type CatalogueShift,
  type ScheduleCell,
  type ShiftCalendarDay,
  type ShiftPayload,
} from './index';

const morning: ShiftPayload = { shiftId: 1, name: 'Morning', color: 'success', startTime: '08:00', endTime: '16:00' };
const evening: ShiftPayload = { shiftId: 2, name: 'Evening', color: 'info', startTime: '16:00', endTime: '00:00' };
const cell = (userId: number, date: string, payload = morning, extra: Partial<ScheduleCell> = {}): ScheduleCell => ({
  ...empty_cell(userId, date),
  ...payload,
  source: 'assignment',
  ...extra,
});
const catalogue: CatalogueShift[] = [
  { id: 2, name: 'Evening', color: 'info', start_time: '16:00', end_time: '00:00', target: 1, sort_order: 2 },
  { id: 1, name: 'Early', color: 'success', start_time: '07:00', end_time: '15:00', target: 2, sort_order: 1 },
];

describe('cells from the calendar', () => {
  const day = (date: string, extra: Partial<ShiftCalendarDay>): ShiftCalendarDay => ({
    date, user_id: 1, shift_id: 1, name: 'Morning', color: 'success', start_time: '08:00', end_time: '16:00',
    status: 'scheduled', source: 'assignment', note: null, override_id: 7, ...extra,
  });
  test('rows become cells; a blank off day and a missing row are empty', () => {
    const rows = [day('2025-03-03', {}), day('2025-03-04', { shift_id: null, name: '', start_time: '', end_time: '' })];
    const cells = cells_from_calendar(['2025-03-03', '2025-03-04', '2025-03-05'], [{ uid: 1 }], rows);
    expect(cells[0]).toMatchObject({ shiftId: 1, note: '', overrideId: 7, source: 'assignment' });
    expect(cells[1]).toEqual(empty_cell(1, '2025-03-04'));
    expect(cells[2]).toEqual(empty_cell(1, '2025-03-05'));
    const pending = new Map([['1|2025-03-05', { userId: 1, date: '2025-03-05', ...evening, status: 'scheduled', note: 'x' }]]);
    const withLeave = [{ ...cells[0], approvedLeave: true }, cells[1], cells[2]];
    const applied = apply_pending_changes(withLeave, pending, new Set([7]));
    expect(applied[0]).toEqual({ ...empty_cell(1, '2025-03-03'), approvedLeave: true });
    expect(applied[2]).toMatchObject({ name: 'Evening', note: 'x', source: 'assignment' });
  });

  test('approved leave marks the covered days of its own employee, both ends included', () => {
    const dates = ['2025-03-03', '2025-03-04', '2025-03-05', '2025-03-06'];
    const rows = [day('2025-03-04', {}), day('2025-03-05', { shift_id: null, name: '', start_time: '', end_time: '' })];
    const leave = [
      { user_id: 1, start_date: '2025-03-04', end_date: '2025-03-05' },
      { user_id: 2, start_date: '2025-02-20', end_date: '2025-03-03' },
      // An end before its start covers nothing.
      { user_id: 2, start_date: '2025-03-06', end_date: '2025-03-05' },
    ];
    const cells = cells_from_calendar(dates, [{ uid: 1 }, { uid: 2 }], rows, leave);
    const marked = cells.filter((c) => c.approvedLeave === true).map((c) => `${c.userId}|${c.date}`);
    expect(marked).toEqual(['1|2025-03-04', '1|2025-03-05', '2|2025-03-03']);
    // The shift under the leave stays; a blank off day under it is still empty.
    expect(cells[1]).toMatchObject({ shiftId: 1, overrideId: 7, approvedLeave: true });
    expect(cells[2]).toEqual({ ...empty_cell(1, '2025-03-05'), approvedLeave: true });
    expect(cells_from_calendar(dates, [{ uid: 1 }], rows).some((c) => 'approvedLeave' in c)).toBe(false);
    // The mark survives pending writes and deletes.
    const pending = new Map([['1|2025-03-05', { userId: 1, date: '2025-03-05', ...evening, status: 'scheduled', note: '' }]]);
    const applied = apply_pending_changes(cells, pending, new Set([7]));
    expect(applied[1]).toEqual({ ...empty_cell(1, '2025-03-04'), approvedLeave: true });
    expect(applied[2]).toMatchObject({ name: 'Evening', approvedLeave: true });
  });
});

describe('capacity', () => {
  test('shifts in catalogue order; custom shifts never count', () => {
    const cells = [cell(1, '2025-03-03'), cell(2, '2025-03-03'), cell(3, '2025-03-03', { ...morning, shiftId: null })];
    const rows = capacity_rows(cells, ['2025-03-03'], catalogue);
    expect(rows.map((r) => r.shift.id)).toEqual([1, 2]);
    expect(rows[0].days[0]).toMatchObject({ filled: 2, target: 2, met: true });
    expect(rows[1].days[0]).toMatchObject({ filled: 0, target: 1, met: false });
  });
});

describe('suggestion', () => {
  const mondays = ['2025-02-03', '2025-02-10', '2025-02-17', '2025-02-24', '2025-03-03', '2025-03-10'];
  test('equal counts on the weekday go to the one seen latest, refreshed from the catalogue', () => {
    const history = [
      cell(1, mondays[0], evening), cell(1, mondays[1], morning), cell(1, mondays[2], evening),
      cell(1, mondays[3], morning), cell(1, mondays[4], morning), cell(1, mondays[5], evening),
      cell(1, '2025-03-11', morning), cell(1, '2025-03-12', morning),
    ];
    expect(suggest_shift_for_cell([], history, 1, '2025-03-17', catalogue)).toEqual({
      payload: { shiftId: 2, name: 'Evening', color: 'info', startTime: '16:00', endTime: '00:00' }, source: 'history',
    });
    const custom = { shiftId: null, name: 'Stock', color: 'muted', startTime: '06:00', endTime: '10:00' };
    const week = [cell(1, '2025-03-19', morning), cell(1, '2025-03-18', custom), empty_cell(1, '2025-03-17')];
    expect(suggest_shift_for_cell(week, [], 1, '2025-03-17', catalogue)).toEqual({ payload: custom, source: 'week' });
    expect(suggest_shift_for_cell([], [], 1, '2025-03-17', catalogue)).toBeNull();
  });

  test('on equal weekday counts the latest date decides, not the order the rows come in', () => {
    // Morning is met first and last; Evening holds the latest Monday.
    const history = [
      cell(1, mondays[0], morning), cell(1, mondays[5], evening), cell(1, mondays[1], evening),
      cell(1, mondays[3], evening), cell(1, mondays[2], morning), cell(1, mondays[4], morning),
    ];
    expect(suggest_shift_for_cell([], history, 1, '2025-03-17', catalogue)?.payload.shiftId).toBe(2);
  });

  test('a suggestion over the weekly cap or onto a held day is not offered', () => {
    const week = ['2025-03-17', '2025-03-18', '2025-03-19', '2025-03-20', '2025-03-21'].map((d) => cell(1, d));
    const cells = [...week, empty_cell(1, '2025-03-22')];
    expect(suggestion_would_conflict(cells, 1, '2025-03-22', morning, 40)).toBe(true);
    expect(suggestion_would_conflict(cells, 1, '2025-03-22', morning, 48)).toBe(false);
    expect(suggestion_would_conflict(cells, 1, '2025-03-21', morning, 48)).toBe(true);
    expect(suggestion_would_conflict(cells, 1, '2025-03-23', morning, 48)).toBe(true);
  });
});

describe('templates and the pool', () => {
  const template = { user_id: 1, day_of_week: 0, shift_id: 1, effective_from: '2025-03-03', effective_to: null as string | null };
  test.each([
    ['2025-02-24', null, false],
    ['2025-03-10', null, true],
    ['2025-03-10', '2025-03-09', false],
    ['2025-03-09', '2025-03-09', false],
  ])('a Monday template from 2025-03-03 on %s (until %s) applies: %s', (date, until, applies) => {
    expect(template_in_effect([{ ...template, effective_to: until }], 1, date) !== null).toBe(applies);
  });

  test('the latest start wins, then the first listed; series input for off', () => {
    const a = { ...template, id: 1 };
    const b = { ...template, id: 2, effective_from: '2025-03-05' };
    const c = { ...template, id: 3, effective_from: '2025-03-05' };
    expect(template_in_effect([a, b, c], 1, '2025-03-10')?.id).toBe(2);
    expect(series_template_input(1, '2025-03-10', null, null)).toEqual({
      user_id: 1, day_of_week: 0, shift_id: null, name: '', color: 'muted', start_time: '', end_time: '', effective_from: '2025-03-10', effective_to: null,
    });
    expect(series_template_input(1, '2025-03-11', morning, '2025-06-30')).toMatchObject({ day_of_week: 1, shift_id: 1, start_time: '08:00', effective_to: '2025-06-30' });
  });

  test('pool search by name, uid or terminal number', () => {
    const pool = [{ uid: 12, name: 'Alice Smith', user_id: 'A7' }, { uid: 3, name: 'Bob', user_id: '99' }];
    expect(filter_pool(pool, '  ').map((e) => e.uid)).toEqual([12, 3]);
    expect(filter_pool(pool, 'SMITH').map((e) => e.uid)).toEqual([12]);
    expect(filter_pool(pool, '12').map((e) => e.uid)).toEqual([12]);
    expect(filter_pool(pool, 'a7').map((e) => e.uid)).toEqual([12]);
    expect(filter_pool(pool, '9').map((e) => e.uid)).toEqual([3]);
  });
});
