import { describe, expect, it } from 'vitest';
import { conflicts_by_cell } from '../../lib/scheduling';
import { Brush, sweep_click_guard_ms } from './brush.svelte';
import { conflict_entries, leave_by_date, offered_suggestion, on_leave_in } from './planning_view';
import { day, fake_backend, scheduler_on } from './scheduler_fixture';

const amal = { uid: 1, name: 'Amal', user_id: '101' };
const basem = { uid: 2, name: 'Basem', user_id: '102' };
const at = (userId: number, date: string) => ({ userId, date });
const names = (scheduler: Awaited<ReturnType<typeof scheduler_on>>['scheduler'], userId: number) =>
  scheduler.dates.map((date) => scheduler.cell_at(at(userId, date))?.name ?? '?');

// Amal: a Monday template and a stored Wednesday; Basem: nothing.
async function week() {
  const fake = fake_backend();
  fake.rows.push(day(1, '2025-03-03'), day(1, '2025-03-05', { name: 'Evening', source: 'assignment', override_id: 9 }));
  return scheduler_on(fake, [amal, basem]);
}

describe('the sweep', () => {
  it('stamps only the brush row, skips a filled day, and writes once per stamped day', async () => {
    const { scheduler } = await week();
    const brush = new Brush(scheduler);
    expect(brush.arm(at(1, '2025-03-03'))).toBe('armed');
    expect(brush.begin_sweep(at(2, '2025-03-04'))).toBe(false);
    expect(brush.begin_sweep(at(1, '2025-03-04'))).toBe(true);
    for (const date of ['2025-03-05', '2025-03-06', '2025-03-04', '2025-03-07']) brush.sweep_over(at(1, date));
    brush.sweep_over(at(2, '2025-03-07'));
    expect(scheduler.undo_stack).toHaveLength(1);
    // Nothing is pending until the release.
    expect(scheduler.pending_count).toBe(0);

    const { stamped } = brush.end_sweep(1000);
    expect(stamped.map((s) => s.date)).toEqual(['2025-03-04', '2025-03-06', '2025-03-07']);
    expect(names(scheduler, 1)).toEqual(['Morning', 'Morning', 'Evening', 'Morning', 'Morning', '', '']);
    expect(names(scheduler, 2).every((name) => name === '')).toBe(true);
    expect([...scheduler.pending_writes.keys()]).toEqual(['1|2025-03-04', '1|2025-03-06', '1|2025-03-07']);
    expect(scheduler.pending_writes.get('1|2025-03-06')).toMatchObject({ name: 'Morning', startTime: '08:00', status: 'scheduled' });
    expect(scheduler.pending_deletes.size).toBe(0);
  });

  it('drops its snapshot when it stamped nothing', async () => {
    const { scheduler } = await week();
    const brush = new Brush(scheduler);
    brush.arm(at(1, '2025-03-03'));
    // The picked-up day was cleared while the brush was held.
    scheduler.remove_day(at(1, '2025-03-03'));
    const pending = new Map(scheduler.pending_writes);
    expect(brush.begin_sweep(at(1, '2025-03-04'))).toBe(true);
    brush.sweep_over(at(1, '2025-03-06'));
    expect(scheduler.undo_stack).toHaveLength(2);
    expect(brush.end_sweep(100)).toEqual({ stamped: [], snapshot: null });
    expect(scheduler.undo_stack).toHaveLength(1);
    expect(scheduler.pending_writes).toEqual(pending);
    expect(brush.sweeping).toBe(false);
  });

  it.each([
    [0, true],
    [sweep_click_guard_ms - 1, true],
    [sweep_click_guard_ms, false],
    [1000, false],
  ])('a click %i ms after the release is ignored: %s', async (after, ignored) => {
    const { scheduler } = await week();
    const brush = new Brush(scheduler);
    expect(brush.click_ignored(0)).toBe(false);
    brush.arm(at(1, '2025-03-03'));
    brush.begin_sweep(at(1, '2025-03-04'));
    brush.end_sweep(5000);
    expect(brush.click_ignored(5000 + after)).toBe(ignored);
  });

  it('ignores an empty day as a source, and a reload disarms a source that emptied', async () => {
    const { scheduler } = await week();
    const brush = new Brush(scheduler);
    expect(brush.arm(at(1, '2025-03-04'))).toBe('ignored');
    brush.arm(at(1, '2025-03-03'));
    expect(brush.reaches(at(1, '2025-03-04'))).toBe(true);
    expect(brush.reaches(at(2, '2025-03-04'))).toBe(false);
    expect(brush.reaches(at(1, '2025-03-05'))).toBe(false);
    scheduler.remove_day(at(1, '2025-03-03'));
    await scheduler.load_week();
    expect(brush.source).toBeNull();
  });
});

describe('stamping by click, assigning and moving', () => {
  it('stamps a click with one snapshot and reports nothing stamped on a filled day', async () => {
    const { scheduler } = await week();
    expect(scheduler.stamp_days(at(1, '2025-03-03'), [at(1, '2025-03-05')])).toEqual({ stamped: [], snapshot: null });
    expect(scheduler.undo_stack).toHaveLength(0);
    const { stamped, snapshot } = scheduler.stamp_days(at(1, '2025-03-03'), [at(1, '2025-03-08')]);
    expect(stamped).toEqual([at(1, '2025-03-08')]);
    expect(snapshot).toBe(scheduler.undo_stack.at(-1)!.id);
    expect(scheduler.pending_writes.get('1|2025-03-08')?.name).toBe('Morning');
  });

  it('assigns a catalogue shift once, keeping the day status, and refuses what is missing', async () => {
    const { scheduler } = await week();
    const late = { shiftId: 4, name: 'Late', color: 'warning', startTime: '14:00', endTime: '22:00' };
    expect(scheduler.assign(at(2, '2025-03-04'), undefined)).toEqual({ kind: 'none' });
    expect(scheduler.assign(at(7, '2025-03-04'), late)).toEqual({ kind: 'none' });
    expect(scheduler.assign(at(2, '2025-03-04'), late).kind).toBe('assigned');
    expect(scheduler.assign(at(2, '2025-03-04'), late)).toEqual({ kind: 'already' });
    expect(scheduler.undo_stack).toHaveLength(1);
    expect(scheduler.pending_writes.get('2|2025-03-04')).toEqual({ ...at(2, '2025-03-04'), ...late, status: 'scheduled', note: '' });
    scheduler.cells = scheduler.cells.map((cell) => (cell.userId === 1 && cell.date === '2025-03-05' ? { ...cell, status: 'confirmed', note: 'cover' } : cell));
    scheduler.assign(at(1, '2025-03-05'), late);
    expect(scheduler.pending_writes.get('1|2025-03-05')).toMatchObject({ shiftId: 4, status: 'confirmed', note: 'cover' });
  });

  it('a drag from a day holding a pending write over a stored assignment drops that write', async () => {
    const { scheduler } = await week();
    scheduler.assign(at(1, '2025-03-05'), { shiftId: 4, name: 'Late', color: 'warning', startTime: '14:00', endTime: '22:00' });
    expect(scheduler.pending_writes.has('1|2025-03-05')).toBe(true);
    // The stored row behind the Wednesday is still id 9 until published.
    scheduler.cells = scheduler.cells.map((cell) => (cell.userId === 1 && cell.date === '2025-03-05' ? { ...cell, overrideId: 9 } : cell));
    const snapshot = scheduler.move(at(1, '2025-03-05'), at(2, '2025-03-06'));
    expect(snapshot).not.toBeNull();
    expect(scheduler.pending_writes.has('1|2025-03-05')).toBe(false);
    expect(scheduler.pending_writes.get('2|2025-03-06')?.name).toBe('Late');
    expect([...scheduler.pending_deletes]).toEqual([9]);
    expect(scheduler.cell_at(at(1, '2025-03-05'))?.name).toBe('');
    expect(scheduler.move(at(1, '2025-03-05'), at(1, '2025-03-06'))).toBeNull();
  });

  it('moving a template day blanks its source', async () => {
    const { scheduler } = await week();
    scheduler.move(at(1, '2025-03-03'), at(1, '2025-03-04'));
    expect(scheduler.pending_writes.get('1|2025-03-03')).toMatchObject({ shiftId: null, name: '', startTime: '' });
    expect(scheduler.pending_writes.get('1|2025-03-04')?.name).toBe('Morning');
  });
});

describe('the conflicts panel', () => {
  it('lists each employee with conflicts; a dismissal hides the days it saw while their shifts stay as they were', async () => {
    const fake = fake_backend();
    fake.rows.push(
      day(1, '2025-03-03', { start_time: '22:00', end_time: '06:00' }),
      day(1, '2025-03-04', { start_time: '05:00', end_time: '13:00' }),
      day(2, '2025-03-03'),
    );
    const { scheduler } = await scheduler_on(fake, [amal, basem]);
    const entries_now = () => conflict_entries(scheduler.employees, scheduler.cells, conflicts_by_cell(scheduler.cells, 40), scheduler.dismissed_conflicts);
    expect(entries_now().map((e) => [e.employee.name, e.conflicts, e.dates, e.hours])).toEqual([['Amal', ['overlap'], ['2025-03-03', '2025-03-04'], 16]]);
    expect(conflict_entries(scheduler.employees, scheduler.cells, conflicts_by_cell(scheduler.cells, 15), new Map()).map((e) => e.conflicts)).toEqual([['overlap', 'hours']]);

    scheduler.dismiss_conflicts(1, ['2025-03-03', '2025-03-04']);
    expect(entries_now()).toEqual([]);
    // The week loaded again, and another employee's day changed: still hidden.
    await scheduler.load_week();
    scheduler.save_day(at(2, '2025-03-05'), { payload: { shiftId: null, name: 'Late', color: 'info', startTime: '12:00', endTime: '20:00' }, status: 'scheduled', note: '' });
    expect(entries_now()).toEqual([]);
    // A new conflict day shows the employee again with that day alone.
    scheduler.stamp_days(at(1, '2025-03-04'), [at(1, '2025-03-05')]);
    expect(entries_now()[0].dates).toEqual(['2025-03-05']);
    // A dismissed day whose shift changed shows again.
    scheduler.save_day(at(1, '2025-03-04'), { payload: { shiftId: null, name: 'Early', color: 'primary', startTime: '04:00', endTime: '12:00' }, status: 'scheduled', note: '' });
    expect(entries_now()[0].dates).toEqual(['2025-03-04', '2025-03-05']);
  });
});

describe('the pool leave marks', () => {
  const dates = ['2025-03-03', '2025-03-04', '2025-03-05'];
  it.each([
    ['covering two days', { user_id: 1, start_date: '2025-03-02', end_date: '2025-03-04' }, ['2025-03-03', '2025-03-04']],
    ['one day', { user_id: 1, start_date: '2025-03-05', end_date: '2025-03-05' }, ['2025-03-05']],
    ['outside the week', { user_id: 1, start_date: '2025-03-10', end_date: '2025-03-12' }, []],
    ['without a start', { user_id: 1, start_date: '', end_date: '2025-03-04' }, []],
    ['without an end', { user_id: 1, start_date: '2025-03-03' }, []],
    ['ending before it starts', { user_id: 1, start_date: '2025-03-05', end_date: '2025-03-03' }, []],
  ])('a request %s', (_, request, marked) => {
    const sets = leave_by_date([request], dates);
    expect(dates.filter((date) => sets.get(date)!.has(1))).toEqual(marked);
    expect(on_leave_in(sets, 1)).toBe(marked.length > 0);
    expect(on_leave_in(sets, 2)).toBe(false);
  });
});

describe('the offered suggestion', () => {
  it('offers the usual shift, but not one that would pass the weekly cap', async () => {
    const fake = fake_backend();
    fake.rows.push(day(1, '2025-02-24', { name: 'Evening', start_time: '16:00', end_time: '23:00' }));
    for (const date of ['2025-03-04', '2025-03-05', '2025-03-06', '2025-03-07']) fake.rows.push(day(1, date));
    const { scheduler } = await scheduler_on(fake);
    const offered = (cap: number) => offered_suggestion(scheduler.cells, scheduler.history, at(1, '2025-03-03'), [], cap);
    expect(offered(40)?.name).toBe('Evening');
    expect(offered(38)).toBeNull();
    expect(offered_suggestion(scheduler.cells, scheduler.history, at(1, '2025-03-04'), [], 40)).toBeNull();
  });
});
