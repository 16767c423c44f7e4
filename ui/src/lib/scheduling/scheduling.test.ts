// @vitest-environment node
import { describe, expect, test } from 'vitest';
import {
  shows_shift,
  changes_for_move,
  changes_for_removal,
  changes_for_stamp,
  conflict_label_suffix,
  conflicts_by_cell,
  day_name_keys,
  empty_cell,
  first_weekday,
  grid_neighbour,
  is_weekend_day,
  move_cell,
  set_cell_shift,
  shift_conflicts_for_user,
  shift_duration_minutes,
  simulate_move,
  stamp_cells,
  week_dates,
  week_start_date,
  weekday_index,
  weekly_hours_cap,
  type ScheduleCell,
} from './index';

const shift = (userId: number, date: string, startTime: string, endTime: string, extra: Partial<ScheduleCell> = {}): ScheduleCell => ({
  ...empty_cell(userId, date),
  shiftId: 1,
  name: 'Morning',
  color: 'primary',
  startTime,
  endTime,
  source: 'template',
  ...extra,
});

describe('calendar', () => {
  test('2025-01-01 in both layouts', () => {
    expect(weekday_index('2025-01-01')).toBe(2);
    expect(week_start_date('2025-01-01', first_weekday(false))).toBe('2024-12-30');
    const rtl = week_dates(week_start_date('2025-01-01', first_weekday(true)));
    expect(rtl).toEqual(['2024-12-28', '2024-12-29', '2024-12-30', '2024-12-31', '2025-01-01', '2025-01-02', '2025-01-03']);
    expect(rtl.map((date) => day_name_keys[weekday_index(date)].slice('scheduler.'.length))).toEqual(['sat', 'sun', 'mon', 'tue', 'wed', 'thu', 'fri']);
    // A daylight-saving week keeps seven distinct dates.
    expect(week_dates('2024-03-09')[2]).toBe('2024-03-11');
  });

  test.each([
    ['2025-01-03', 'ar', true],
    ['2025-01-03', 'en', false],
    ['2025-01-04 10:00:00', 'ar', true],
    ['2025-01-05', 'ar', false],
    ['2025-01-05', 'en', true],
  ])('%s is a weekend day in %s: %s', (date, language, weekend) => {
    expect(is_weekend_day(date, language)).toBe(weekend);
  });

  test('grid neighbours stay inside the grid', () => {
    expect(grid_neighbour(0, 0, 'right', 2, 7)).toEqual({ row: 0, column: 1 });
    expect(grid_neighbour(0, 0, 'up', 2, 7)).toBeNull();
    expect(grid_neighbour(1, 6, 'down', 2, 7)).toBeNull();
    expect(grid_neighbour(1, 6, 'left', 2, 7)).toEqual({ row: 1, column: 5 });
  });

  test.each([
    ['22:00', '06:00', 480],
    ['09:00', '09:00', 1440],
    ['09:00', '17:30', 510],
  ])('%s to %s lasts %i minutes', (start, end, minutes) => {
    expect(shift_duration_minutes(start, end)).toBe(minutes);
  });
});

describe('conflicts', () => {
  test.each([
    ['05:00', ['overlap']],
    ['06:00', []],
  ])('Monday night shift and Tuesday from %s', (tuesdayStart, conflicts) => {
    const cells = [shift(1, '2025-03-03', '22:00', '06:00'), shift(1, '2025-03-04', tuesdayStart, '13:00')];
    expect(shift_conflicts_for_user(cells, 1, 40)).toEqual(conflicts);
  });

  test('40 hours is within the cap, 48 is not; every shift cell carries it', () => {
    const days = ['2025-03-03', '2025-03-04', '2025-03-05', '2025-03-06', '2025-03-07', '2025-03-08'];
    const five = days.slice(0, 5).map((date) => shift(1, date, '09:00', '17:00'));
    expect(shift_conflicts_for_user(five, 1, 40)).toEqual([]);
    const six = [...five, shift(1, days[5], '09:00', '17:00'), empty_cell(1, '2025-03-09'), shift(2, days[0], '09:00', '17:00')];
    const byCell = conflicts_by_cell(six, weekly_hours_cap(0));
    expect([...byCell.keys()]).toEqual(days.map((date) => `1|${date}`));
    expect(byCell.get('1|2025-03-08')).toEqual(['hours']);
    // A shift without a readable end adds no hours.
    expect(shift_conflicts_for_user([...five, shift(1, days[5], '09:00', '')], 1, 40)).toEqual([]);
  });

  test('label suffixes and the cap setting', () => {
    const t = (key: string) => `<${key}>`;
    expect(conflict_label_suffix(['overlap', 'hours'], t)).toBe('<scheduler.conflict.suffix_both>');
    expect(conflict_label_suffix(['overlap'], t)).toBe('<scheduler.conflict.suffix_overlap>');
    expect(conflict_label_suffix(['hours'], t)).toBe('<scheduler.conflict.suffix_hours>');
    expect(conflict_label_suffix(undefined, t)).toBe('');
    expect([weekly_hours_cap(null), weekly_hours_cap(-1), weekly_hours_cap(48)]).toEqual([40, 40, 48]);
  });

  test('simulating a move reports the target employee after it', () => {
    const cells = [shift(1, '2025-03-03', '09:00', '17:00'), empty_cell(2, '2025-03-03'), shift(2, '2025-03-04', '09:00', '17:00')];
    const result = simulate_move(cells, { userId: 1, date: '2025-03-03' }, { userId: 2, date: '2025-03-03' }, 12);
    expect(result.conflicts).toEqual(['hours']);
    expect(result.weeklyHours).toBe(16);
  });
});

describe('edits and their changes', () => {
  const monday = { userId: 1, date: '2025-03-03' };
  const tuesday = { userId: 1, date: '2025-03-04' };

  test('moving a template shift writes the target and a blank off day at the source', () => {
    const cells = [shift(1, monday.date, '09:00', '17:00', { note: 'n' }), empty_cell(1, tuesday.date)];
    const moved = move_cell(cells, monday, tuesday);
    expect(moved[1]).toMatchObject({ name: 'Morning', source: 'assignment', overrideId: null, note: 'n' });
    expect(moved[0]).toEqual(empty_cell(1, monday.date));
    expect(changes_for_move(cells, monday, tuesday)).toEqual({
      writes: [
        { ...tuesday, shiftId: 1, name: 'Morning', color: 'primary', startTime: '09:00', endTime: '17:00', status: 'scheduled', note: 'n' },
        { ...monday, shiftId: null, name: '', color: 'muted', startTime: '', endTime: '', status: 'scheduled', note: '' },
      ],
      deletes: [],
    });
  });

  test('moving an assigned shift deletes its assignment; nothing moves from an empty cell or onto itself', () => {
    const cells = [shift(1, monday.date, '09:00', '17:00', { overrideId: 44, source: 'assignment' }), empty_cell(1, tuesday.date)];
    const change = changes_for_move(cells, monday, tuesday);
    expect(change.deletes).toEqual([44]);
    expect(change.writes).toHaveLength(1);
    expect(changes_for_move(cells, tuesday, monday)).toEqual({ writes: [], deletes: [] });
    expect(changes_for_move(cells, monday, monday)).toEqual({ writes: [], deletes: [] });
    expect(changes_for_move(cells, monday, { userId: 9, date: monday.date })).toEqual({ writes: [], deletes: [] });
  });

  test('clearing a day', () => {
    expect(changes_for_removal(empty_cell(1, monday.date))).toEqual({ writes: [], deletes: [] });
    expect(changes_for_removal(shift(1, monday.date, '09:00', '17:00', { overrideId: 5 }))).toEqual({ writes: [], deletes: [5] });
    expect(changes_for_removal(shift(1, monday.date, '09:00', '17:00')).writes[0]).toMatchObject({ shiftId: null, name: '', status: 'scheduled' });
  });

  test('stamping skips days that hold a shift and days that do not exist', () => {
    const dates = ['2025-03-03', '2025-03-04', '2025-03-05', '2025-03-06'];
    const cells = [shift(1, dates[0], '09:00', '17:00'), empty_cell(1, dates[1]), shift(1, dates[2], '10:00', '18:00', { name: 'Late' }), empty_cell(1, dates[3])];
    const targets = [...dates.slice(1), '2025-03-07'].map((date) => ({ userId: 1, date }));
    const result = stamp_cells(cells, monday, targets);
    expect(result.stamped.map((t) => t.date)).toEqual(['2025-03-04', '2025-03-06']);
    expect(result.skipped.map((t) => t.date)).toEqual(['2025-03-05', '2025-03-07']);
    expect(result.cells[2].name).toBe('Late');
    expect(changes_for_stamp(cells, monday, targets).writes.map((w) => w.date)).toEqual(['2025-03-04', '2025-03-06']);
    expect(stamp_cells(cells, tuesday, targets).stamped).toEqual([]);
  });

  test('setting a shift: unchanged when the same, scheduled when it was empty', () => {
    const cells = [shift(1, monday.date, '09:00', '17:00', { status: 'confirmed', overrideId: 3 }), empty_cell(1, tuesday.date)];
    const same = { shiftId: 1, name: 'Morning', color: 'primary', startTime: '09:00', endTime: '17:00' };
    expect(set_cell_shift(cells, 1, monday.date, same)).toEqual(cells);
    const evening = { ...same, shiftId: 2, name: 'Evening' };
    expect(set_cell_shift(cells, 1, monday.date, evening)[0]).toMatchObject({ name: 'Evening', status: 'confirmed', overrideId: null, source: 'assignment' });
    expect(set_cell_shift(cells, 1, tuesday.date, evening)[1]).toMatchObject({ status: 'scheduled' });
  });
});

describe('shows_shift', () => {
  test.each([
    [{ name: 'Morning', startTime: '' }, true],
    [{ name: '', startTime: '09:00' }, true],
    [{ name: '', startTime: '' }, false],
  ])('%j → %s', (cell, shown) => {
    expect(shows_shift(cell)).toBe(shown);
  });
});
