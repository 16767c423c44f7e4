import { describe, expect, it } from 'vitest';
import { day, evening, fake_backend, morning, scheduler_on } from './scheduler_fixture';
import { choose_shift, form_payload, open_edit_form } from './edit_form';
import { catalogue_input, new_catalogue_form, overnight_suffix, preview_percent, with_time } from './catalogue_form';

describe('loading a week', () => {
  it('asks for 63 days of history and drops a late answer for an earlier week', async () => {
    const fake = fake_backend();
    fake.rows.push(day(1, '2025-03-03'), day(1, '2025-03-10', { name: 'Late' }));
    const { scheduler } = await scheduler_on(fake);
    expect(fake.calls).toEqual(['calendar 2024-12-30 2025-03-09']);

    fake.state.hold_calendar = [];
    const first = scheduler.load_week();
    scheduler.move_week(1);
    const second = scheduler.load_week();
    await Promise.resolve();
    const [older, newer] = fake.state.hold_calendar;
    newer.release();
    await second;
    older.release();
    await first;
    expect(scheduler.cell_at({ userId: 1, date: '2025-03-10' })?.name).toBe('Late');
    expect(scheduler.cells.map((c) => c.date)[0]).toBe('2025-03-10');
  });

  it('loads nothing without employees', async () => {
    const { scheduler, fake } = await scheduler_on(fake_backend(), []);
    expect(fake.calls).toEqual([]);
    expect(scheduler.cells).toEqual([]);
  });
});

describe('pending changes and publishing', () => {
  it('sends deletes before writes, and a failed third write keeps writes three on pending', async () => {
    const fake = fake_backend();
    fake.rows.push(day(1, '2025-03-03', { source: 'assignment', override_id: 7 }));
    const { scheduler } = await scheduler_on(fake);
    for (const date of ['2025-03-04', '2025-03-05', '2025-03-06', '2025-03-07']) {
      scheduler.save_day({ userId: 1, date }, { payload: morning, status: 'scheduled', note: '' });
    }
    scheduler.remove_day({ userId: 1, date: '2025-03-03' });
    fake.state.fail_write_at = 3;
    fake.calls.length = 0;
    const outcome = await scheduler.publish();
    expect(outcome.ok).toBe(false);
    expect(fake.calls.slice(0, 4)).toEqual(['delete 7', 'write 1 2025-03-04', 'write 1 2025-03-05', 'write 1 2025-03-06']);
    expect([...scheduler.pending_writes.keys()]).toEqual(['1|2025-03-06', '1|2025-03-07']);
    expect(scheduler.pending_deletes.size).toBe(0);
    expect(scheduler.publishing).toBeNull();
  });

  it('tells each employee and day a publish or a weekly series changed, once stored', async () => {
    const fake = fake_backend();
    fake.rows.push(day(2, '2025-03-03', { source: 'assignment', override_id: 7 }));
    const { scheduler } = await scheduler_on(fake, [
      { uid: 1, name: 'Amal', user_id: '101' },
      { uid: 2, name: 'Badr', user_id: '102' },
    ]);
    scheduler.save_day({ userId: 1, date: '2025-03-05' }, { payload: morning, status: 'scheduled', note: '' });
    scheduler.remove_day({ userId: 2, date: '2025-03-03' });
    expect(fake.changed).toEqual([]);
    await scheduler.publish();
    expect(fake.changed).toEqual([
      [
        { userId: 1, from: '2025-03-05' },
        { userId: 2, from: '2025-03-03' },
      ],
    ]);
    await scheduler.save_series({ userId: 1, date: '2025-03-06' }, { payload: evening, status: 'scheduled', note: '' }, null);
    expect(fake.changed[1]).toEqual([{ userId: 1, from: '2025-03-06' }]);
  });

  it('keeps a write replaced while publishing', async () => {
    const { scheduler, fake } = await scheduler_on();
    const at = { userId: 1, date: '2025-03-04' };
    scheduler.save_day(at, { payload: morning, status: 'scheduled', note: '' });
    fake.state.on_write = () => {
      fake.state.on_write = null;
      scheduler.add_changes({ writes: [{ ...at, ...evening, status: 'scheduled', note: '' }], deletes: [] });
    };
    await scheduler.publish();
    expect(scheduler.pending_writes.get('1|2025-03-04')?.name).toBe('Evening');
  });

  it('removing a day drops its pending write, so publishing leaves it empty', async () => {
    const { scheduler, fake } = await scheduler_on();
    const at = { userId: 1, date: '2025-03-04' };
    scheduler.save_day(at, { payload: morning, status: 'scheduled', note: '' });
    expect(scheduler.remove_day(at)).not.toBeNull();
    // Only the blank day is left to write: the shift never reaches the store.
    expect([...scheduler.pending_writes.values()].map((w) => [w.name, w.startTime, w.shiftId])).toEqual([['', '', null]]);
    await scheduler.publish();
    expect(fake.saved.map((w) => [w.date, w.name])).toEqual([['2025-03-04', '']]);
    expect(scheduler.cell_at(at)?.name).toBe('');
  });

  it('survives a week change and a reload', async () => {
    const { scheduler } = await scheduler_on();
    scheduler.save_day({ userId: 1, date: '2025-03-04' }, { payload: evening, status: 'scheduled', note: '' });
    scheduler.move_week(1);
    await scheduler.load_week();
    scheduler.move_week(-1);
    await scheduler.load_week();
    expect(scheduler.cell_at({ userId: 1, date: '2025-03-04' })?.name).toBe('Evening');
  });
});

describe('undo', () => {
  it('keeps twenty snapshots of twenty-one', async () => {
    const { scheduler } = await scheduler_on();
    for (let i = 0; i < 21; i++) scheduler.save_day({ userId: 1, date: '2025-03-04' }, { payload: { ...morning, name: `S${i}` }, status: 'scheduled', note: '' });
    expect(scheduler.undo_stack).toHaveLength(20);
    expect(scheduler.undo_stack[0].id).toBe(2);
  });

  it("refuses an older notification's Undo and undoes the newest", async () => {
    const { scheduler } = await scheduler_on();
    const first = scheduler.save_day({ userId: 1, date: '2025-03-04' }, { payload: morning, status: 'scheduled', note: '' })!;
    const second = scheduler.save_day({ userId: 1, date: '2025-03-05' }, { payload: morning, status: 'scheduled', note: '' })!;
    expect(scheduler.undo(first)).toBe('unavailable');
    expect(scheduler.undo(second)).toBe('undone');
    expect(scheduler.cell_at({ userId: 1, date: '2025-03-05' })?.name).toBe('');
    expect([...scheduler.pending_writes.keys()]).toEqual(['1|2025-03-04']);
  });

  it('has nothing to undo after publishing', async () => {
    const { scheduler } = await scheduler_on();
    const id = scheduler.save_day({ userId: 1, date: '2025-03-04' }, { payload: morning, status: 'scheduled', note: '' })!;
    await scheduler.publish();
    expect(scheduler.undo()).toBe('nothing');
    expect(scheduler.undo(id)).toBe('unavailable');
  });

  it('undoing a change of another week reloads the shown week quietly', async () => {
    const { scheduler, fake } = await scheduler_on();
    scheduler.save_day({ userId: 1, date: '2025-03-04' }, { payload: morning, status: 'scheduled', note: '' });
    scheduler.move_week(1);
    await scheduler.load_week();
    fake.calls.length = 0;
    expect(scheduler.undo()).toBe('undone');
    expect(scheduler.pending_count).toBe(0);
    expect(fake.calls).toEqual(['calendar 2025-01-06 2025-03-16']);
    expect(scheduler.week_start).toBe('2025-03-10');
  });
});

describe('series', () => {
  it('stores no end for an until date before the day, and deletes the day override', async () => {
    const fake = fake_backend();
    fake.rows.push(day(1, '2025-03-04', { source: 'assignment', override_id: 9 }));
    const { scheduler } = await scheduler_on(fake);
    fake.calls.length = 0;
    await scheduler.save_series({ userId: 1, date: '2025-03-04' }, { payload: evening, status: 'scheduled', note: '' }, '2025-03-01');
    expect(fake.calls.slice(0, 2)).toEqual(['delete 9', 'template 1 2025-03-04 null']);
  });
});

describe('the edit form on opening', () => {
  const empty = { userId: 1, date: '2025-03-03', shiftId: null, name: '', color: 'muted', startTime: '', endTime: '', source: 'default' as const, status: 'scheduled', note: '', overrideId: null };
  const template = { id: 3, user_id: 1, day_of_week: 0, shift_id: null, name: 'Tpl', color: 'success', start_time: '09:00', end_time: '17:00', effective_from: '2025-01-06', effective_to: null };
  const active = [{ id: 5, name: 'Late', color: 'warning', start_time: '14:00', end_time: '22:00' }];
  const cases = [
    { what: 'a shift', cell: { ...empty, ...evening, source: 'assignment' as const, overrideId: 4 }, templates: [], suggestion: null, name: 'Evening', choice: 'custom', repeat: 'once' },
    { what: 'an assignment over a template', cell: { ...empty, ...evening, source: 'assignment' as const }, templates: [template], suggestion: null, name: 'Evening', choice: 'custom', repeat: 'weekly' },
    { what: 'a catalogue shift', cell: { ...empty, shiftId: 5, name: 'Late', color: 'warning', startTime: '14:00', endTime: '22:00', source: 'assignment' as const }, templates: [], suggestion: null, name: 'Late', choice: 'def:5', repeat: 'once' },
    { what: 'a template in effect', cell: empty, templates: [template], suggestion: morning, name: 'Tpl', choice: 'custom', repeat: 'weekly' },
    { what: 'a suggestion', cell: empty, templates: [], suggestion: morning, name: 'Morning', choice: 'custom', repeat: 'weekly' },
    { what: 'nothing', cell: empty, templates: [], suggestion: null, name: '', choice: 'custom', repeat: 'weekly' },
  ];
  it.each(cases)('from $what', ({ cell, templates, suggestion, name, choice, repeat }) => {
    const form = open_edit_form(cell, templates, suggestion, active);
    expect([form.name, form.choice, form.repeat]).toEqual([name, choice, repeat]);
  });

  it('starts a blank day as custom 08:00-16:00 "primary"', () => {
    const form = open_edit_form(empty, [], null, active);
    expect([form.startTime, form.endTime, form.color, form.status]).toEqual(['08:00', '16:00', 'primary', 'scheduled']);
  });

  it('fills from a catalogue shift and saves a nameless custom shift as unnamed', () => {
    const form = choose_shift(open_edit_form(empty, [], null, active), 'def:5', active);
    expect(form_payload(form, 'Untitled shift')).toEqual({ shiftId: 5, name: 'Late', color: 'warning', startTime: '14:00', endTime: '22:00' });
    expect(form_payload({ ...form, choice: 'custom', name: ' ' }, 'Untitled shift')?.name).toBe('Untitled shift');
    expect(form_payload({ ...form, choice: 'off' }, 'Untitled shift')).toBeNull();
  });
});

describe('the catalogue form', () => {
  it.each([
    [15, 25],
    [30, 30],
    [45, 30],
    [0, 0],
  ])('draws %i minutes at %i %% of the preview bar', (minutes, percent) => {
    expect(preview_percent(minutes)).toBe(percent);
  });

  it('turns overnight on for 22:00 then 06:00', () => {
    let form = new_catalogue_form(2);
    form = with_time(form, 'end_time', '23:00');
    form = with_time(form, 'start_time', '20:00');
    expect(form.is_overnight).toBe(false);
    form = with_time(form, 'start_time', '22:00');
    form = with_time(form, 'end_time', '06:00');
    expect(form.is_overnight).toBe(true);
    expect(overnight_suffix(form)).toBe(' (+1d)');
  });

  // Typing a time passes through others: the switch follows the times each
  // step, so only an owner's own hand keeps it on for equal times.
  it.each([
    ['start later than the end turns it on', false, '18:00', '13:00', 'end_time', true],
    ['start earlier than the end turns it off', true, '18:00', '23:00', 'end_time', false],
    ['a start moved before the end turns it off', true, '07:00', '16:00', 'start_time', false],
    ['equal times keep it on', true, '09:00', '09:00', 'end_time', true],
    ['equal times keep it off', false, '09:00', '09:00', 'start_time', false],
    ['an end not read yet keeps it on', true, '18:00', '', 'end_time', true],
    ['a start not read yet keeps it off', false, '', '06:00', 'start_time', false],
  ] as const)('%s', (_case, overnight, start_time, end_time, changed, expected) => {
    const form = { ...new_catalogue_form(0), start_time, end_time, is_overnight: overnight };
    const value = changed === 'start_time' ? start_time : end_time;
    expect(with_time(form, changed, value).is_overnight).toBe(expected);
  });

  it('types an 18:00 to 23:00 shift through 13:00 and leaves it on the same day', () => {
    let form = with_time(new_catalogue_form(0), 'start_time', '18:00');
    for (const step of ['', '13:00', '23:00']) form = with_time(form, 'end_time', step);
    expect(form.is_overnight).toBe(false);
    expect(overnight_suffix(form)).toBe('');
  });

  it('starts with grace 5 and 15, target 1 and the next order, and refuses an empty name', () => {
    const form = new_catalogue_form(3);
    expect([form.grace_period_in_mins, form.grace_period_out_mins, form.target, form.sort_order]).toEqual([5, 15, 1, 3]);
    expect(catalogue_input({ ...form, name: '  ' })).toBeNull();
    expect(catalogue_input({ ...form, name: ' Night ', target: -2 })).toMatchObject({ name: 'Night', target: 0 });
  });

  // The fields' own ranges hold whatever was typed: a sign, an exponent, a fraction.
  it.each([
    ['grace_period_in_mins', -5, 0],
    ['grace_period_in_mins', 1e21, 60],
    ['grace_period_in_mins', 7.6, 8],
    ['grace_period_out_mins', 999, 60],
    ['break_deduction_mins', -30, 0],
    ['break_deduction_mins', 500, 180],
    ['min_shift_hours', 30, 24],
    ['min_shift_hours', 7.5, 7.5],
    ['target', 1e21, 99],
    ['target', Number.NaN, 0],
  ] as const)('saves %s typed as %d as %d', (field, typed, saved) => {
    const form = { ...new_catalogue_form(0), name: 'Night', [field]: typed };
    expect(catalogue_input(form)?.[field]).toBe(saved);
  });
});
