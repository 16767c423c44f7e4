import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from './testing/fake_bridge';

const bridge = vi.hoisted(() => ({ current: null as null | { invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown> } }));
vi.mock('../../lib/transport', () => ({ invoke: (name: string, args?: Record<string, unknown>) => bridge.current!.invoke(name, args) }));

import { translate } from '../../lib/i18n';
import { settings_fallbacks, type AppSettings } from '../../lib/workspace_settings.svelte';
import type { SettingsForm } from './settings_form.svelte';
import { form_noting } from './testing/notes_form';

let fake: FakeBridge;
let notes: Array<[string, string]>;
let received: AppSettings[];
// Which controls the page shows; every one unless a case lays the page out.
let on_screen: (column: keyof AppSettings, values: AppSettings) => boolean;

function new_form(): SettingsForm {
  const form = form_noting(notes, (column, values) => on_screen(column, values));
  form.onsave = (row) => received.push(row);
  return form;
}

async function opened(row: Partial<AppSettings> | null): Promise<SettingsForm> {
  fake.row = row === null ? null : { ...settings_fallbacks, ...row };
  const form = new_form();
  await form.load();
  return form;
}

async function edit(form: SettingsForm, change: Partial<AppSettings>): Promise<void> {
  Object.assign(form.values, change);
  form.edited();
}

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeBridge();
  bridge.current = fake;
  notes = [];
  received = [];
  on_screen = () => true;
});
afterEach(() => vi.useRealTimers());

describe('the Settings page form', () => {
  it.each([
    ['a window of 60 hours', { unscheduled_max_window_hours: 60 }, 'unscheduled_max_window_hours', 48],
    ['a safety cap of 60 hours', { auto_checkout_hours: 60 }, 'auto_checkout_hours', 48],
    ['an overtime threshold of 0', { overtime_threshold: 0 }, 'overtime_threshold', 8],
    ['an unknown time format', { time_format: 'x' }, 'time_format', '12h'],
    // Numbers past their range open held to it.
    ['an overtime threshold of 0.5', { overtime_threshold: 0.5 }, 'overtime_threshold', 1],
    ['an overtime threshold of 30', { overtime_threshold: 30 }, 'overtime_threshold', 24],
    ['a weekly cap of 200', { weekly_hours_cap: 200 }, 'weekly_hours_cap', 168],
    ['a loan share of 250', { max_loan_net_pct: 250 }, 'max_loan_net_pct', 100],
    ['a loan share of -5', { max_loan_net_pct: -5 }, 'max_loan_net_pct', 0],
    ['a late grace of 500', { late_grace_minutes: 500 }, 'late_grace_minutes', 60],
    ['an early-leave grace of 61', { early_leave_grace_minutes: 61 }, 'early_leave_grace_minutes', 60],
    ['a capture buffer of 1000', { capture_buffer_minutes: 1000 }, 'capture_buffer_minutes', 720],
    ['a capture buffer of -5', { capture_buffer_minutes: -5 }, 'capture_buffer_minutes', 0],
    ['a window of 0 hours', { unscheduled_max_window_hours: 0 }, 'unscheduled_max_window_hours', 1],
    ['a shortest session of 0', { unscheduled_min_session_minutes: 0 }, 'unscheduled_min_session_minutes', 1],
    ['a safety cap of 0.5 hours', { auto_checkout_hours: 0.5 }, 'auto_checkout_hours', 1],
    ['a lunch deduction of 500', { lunch_deduction_minutes: 500 }, 'lunch_deduction_minutes', 120],
    ['a merge gap of 0', { merge_gap_minutes: 0 }, 'merge_gap_minutes', 1],
    ['a merge gap of 1000', { merge_gap_minutes: 1000 }, 'merge_gap_minutes', 240],
  ] as const)('opens %s as the guarded value and writes it back once', async (_, stored, column, shown) => {
    const form = await opened(stored);
    expect(form.values[column]).toBe(shown);
    expect(fake.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes).toHaveLength(1);
    expect(fake.writes[0][column]).toBe(shown);
    expect(received.at(-1)?.[column]).toBe(shown);
    await vi.advanceTimersByTimeAsync(5000);
    expect(fake.writes).toHaveLength(1);
  });

  it('writes nothing when the stored row already passes the guards, or there is none', async () => {
    for (const row of [null, { app_title: 'Shop' }]) {
      await opened(row);
      await vi.advanceTimersByTimeAsync(3000);
    }
    expect(fake.writes).toEqual([]);
  });

  it('saves a capture buffer typed as 7.4 as 7', async () => {
    const form = await opened({});
    await edit(form, { capture_buffer_minutes: 7.4 });
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes.map((row) => row.capture_buffer_minutes)).toEqual([7]);
  });

  // Every number field of the page with its range, as the page states it.
  const ranges = [
    ['capture_buffer_minutes', 'Capture buffer (minutes)', 0, 720, 15],
    ['weekly_hours_cap', 'Weekly hours cap', 1, 168, 1],
    ['overtime_threshold', 'Overtime after (hours a day)', 1, 24, 0.5],
    ['max_loan_net_pct', 'Loan deduction limit (% of net pay)', 0, 100, 5],
    ['late_grace_minutes', 'Late arrival grace (minutes)', 0, 60, 1],
    ['early_leave_grace_minutes', 'Early leave grace (minutes)', 0, 60, 1],
    ['unscheduled_max_window_hours', 'Longest session (hours)', 1, 48, 0.5],
    ['unscheduled_min_session_minutes', 'Shortest session (minutes)', 1, 120, 1],
    ['auto_checkout_hours', 'Automatic check-out after (hours)', 1, 48, 0.5],
    ['lunch_deduction_minutes', 'Lunch deduction (minutes)', 0, 120, 5],
    ['merge_gap_minutes', 'Merge gap (minutes)', 1, 240, 5],
  ] as const;
  const typed_values = ranges.flatMap(([column, label, min, max, step]) => [
    [column, label, min, max, 'below', min - step, false],
    [column, label, min, max, 'at the lower end', min, true],
    [column, label, min, max, 'at the upper end', max, true],
    [column, label, min, max, 'above', max + step, false],
  ] as const);

  it.each(typed_values)('%s typed %s (%s..%s) %s, as %s: saved %s', async (column, label, min, max, _, typed, saved) => {
    const stored = min === typed ? max : min;
    const form = await opened({ [column]: stored });
    await edit(form, { [column]: typed });
    await vi.advanceTimersByTimeAsync(600);
    if (saved) {
      expect(fake.writes.map((row) => row[column])).toEqual([typed]);
      expect(form.range_refused).toEqual([]);
      return;
    }
    // Held at the stored value, the row is as it was: nothing to write.
    expect(fake.writes).toEqual([]);
    expect(form.range_refused).toEqual([column]);
    expect(notes).toEqual([]);
    await form.save(true);
    expect(fake.writes.map((row) => row[column])).toEqual([stored]);
    expect(notes).toEqual([['error', `${label}: enter a number from ${min} to ${max}.`]]);
    // Brought back inside, the mark goes at once and the value is saved.
    await edit(form, { [column]: (min + max) / 2 });
    expect(form.range_refused).toEqual([]);
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes.map((row) => row[column])).toEqual([stored, (min + max) / 2]);
  });

  it('refuses an overtime threshold typed as 0 or -8 and keeps the stored 8, saving the title beside it', async () => {
    const form = await opened({ overtime_threshold: 8, app_title: 'Shop' });
    for (const typed of [0, -8]) {
      await edit(form, { overtime_threshold: typed, app_title: `Shop ${typed}` });
      await vi.advanceTimersByTimeAsync(600);
      await form.save(true);
    }
    expect(fake.writes.map((row) => [row.overtime_threshold, row.app_title])).toEqual([
      [8, 'Shop 0'],
      [8, 'Shop 0'],
      [8, 'Shop -8'],
      [8, 'Shop -8'],
    ]);
    expect(fake.row?.overtime_threshold).toBe(8);
    expect(form.range_refused).toEqual(['overtime_threshold']);
  });

  it('marks every field out of its range at once, and an out-of-range field with a bad shift start too', async () => {
    const form = await opened({});
    await edit(form, { merge_gap_minutes: 0, late_grace_minutes: 61, shift_start: '25:00' });
    await vi.advanceTimersByTimeAsync(600);
    expect(form.range_refused).toEqual(['late_grace_minutes', 'merge_gap_minutes']);
    expect(form.shift_start_invalid).toBe(true);
    await edit(form, { late_grace_minutes: 5 });
    expect(form.range_refused).toEqual(['merge_gap_minutes']);
    expect(fake.writes).toEqual([]);
  });

  it('gives one write 600 ms after the last of a burst of keys, then the marker for 2500 ms', async () => {
    const form = await opened({});
    for (const title of ['M', 'Mo', 'Mor']) {
      await edit(form, { app_title: title });
      await vi.advanceTimersByTimeAsync(400);
    }
    expect(fake.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(fake.writes.map((row) => row.app_title)).toEqual(['Mor']);
    expect(form.saved_marker).toBe(true);
    expect(notes).toEqual([]);
    await vi.advanceTimersByTimeAsync(2000);
    await edit(form, { app_title: 'Morv' });
    await vi.advanceTimersByTimeAsync(600);
    // The second save restarted the marker's 2500 ms.
    await vi.advanceTimersByTimeAsync(2000);
    expect(form.saved_marker).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(form.saved_marker).toBe(false);
  });

  it.each(['24:00', '9:00', '', '09:60'])('refuses and marks a shift start of "%s"; an explicit save also notifies', async (text) => {
    const form = await opened({});
    await edit(form, { shift_start: text, app_title: 'New' });
    await vi.advanceTimersByTimeAsync(600);
    expect(form.shift_start_invalid).toBe(true);
    expect(notes).toEqual([]);
    await form.save(true);
    expect(notes).toEqual([['error', 'Shift start must be a valid time (HH:MM)']]);
    expect(fake.writes.map((row) => [row.shift_start, row.app_title])).toEqual([
      ['09:00', 'New'],
      ['09:00', 'New'],
    ]);
    await edit(form, { shift_start: ' 07:30 ' });
    await vi.advanceTimersByTimeAsync(600);
    expect(form.shift_start_invalid).toBe(false);
    expect(fake.writes.map((row) => row.shift_start)).toEqual(['09:00', '09:00', ' 07:30 ']);
  });

  // Typed back to the stored value, the row is as stored and no save runs:
  // the mark must go with the edit itself.
  it.each([
    ['the shift start', { shift_start: '07:30' }, { shift_start: '7:3' }, 'shift_start_invalid'],
    ['the opening hour', { shop_open_time: '09:00' }, { shop_open_time: '9' }, 'shop_hours_invalid'],
    ['the closing hour', { shop_close_time: '23:00' }, { shop_close_time: '23:0' }, 'shop_hours_invalid'],
  ] as const)('%s typed wrong and then as stored loses its mark at once, writing nothing', async (_, stored, wrong, mark) => {
    const form = await opened(stored);
    await edit(form, wrong);
    await vi.advanceTimersByTimeAsync(600);
    expect(form[mark]).toBe(true);
    await edit(form, stored);
    expect(form[mark]).toBe(false);
    await vi.advanceTimersByTimeAsync(600);
    expect(form[mark]).toBe(false);
    expect(fake.writes).toEqual([]);
    expect(notes).toEqual([]);
  });

  it('keeps the shop hours marked while either still does not read', async () => {
    const form = await opened({ shop_open_time: '09:00', shop_close_time: '23:00' });
    await edit(form, { shop_open_time: '9', shop_close_time: '23' });
    await vi.advanceTimersByTimeAsync(600);
    await edit(form, { shop_open_time: '09:00' });
    expect(form.shop_hours_invalid).toBe(true);
    await edit(form, { shop_close_time: '22:00' });
    expect(form.shop_hours_invalid).toBe(false);
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes.map((row) => [row.shop_open_time, row.shop_close_time])).toEqual([['09:00', '22:00']]);
  });

  it('marks both shop hours when one is not a time of day', async () => {
    const form = await opened({});
    await edit(form, { shop_close_time: '24:00' });
    await form.save(true);
    expect(form.shop_hours_invalid).toBe(true);
    expect(notes).toEqual([['error', 'Enter valid opening and closing times.']]);
    expect(fake.writes.map((row) => row.shop_close_time)).toEqual(['04:00']);
  });

  it('refuses an emptied weekly cap beside the field, keeps the stored row, and saves with the next change', async () => {
    const form = await opened({ weekly_hours_cap: 44 });
    await edit(form, { weekly_hours_cap: null as unknown as number });
    await vi.advanceTimersByTimeAsync(600);
    expect(form.range_refused).toEqual(['weekly_hours_cap']);
    expect(notes).toEqual([]);
    expect(fake.writes).toEqual([]);
    expect(fake.row?.weekly_hours_cap).toBe(44);
    expect(form.saving).toBe(false);
    await edit(form, { weekly_hours_cap: 45 });
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes.map((row) => row.weekly_hours_cap)).toEqual([45]);
  });

  it('resets every field but the time format to its default, and saves', async () => {
    const form = await opened({ time_format: '24h', app_title: 'Shop', late_grace_minutes: 3, merge_gap_minutes: 30, staffing_night: 5 });
    form.reset();
    expect(form.values).toEqual({ ...settings_fallbacks, time_format: '24h' });
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes).toEqual([{ ...settings_fallbacks, time_format: '24h', staffing_night: 5 }]);
  });

  it('saves explicitly with the notification, and a failure shows the mapped text', async () => {
    const form = await opened({});
    await edit(form, { app_title: 'Now' });
    await form.save(true);
    expect(notes).toEqual([['success', 'Settings saved']]);
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes).toHaveLength(1);
    fake.answers.set('plugin:sql|execute', () => {
      throw 'database is locked';
    });
    await edit(form, { app_title: 'Later' });
    await vi.advanceTimersByTimeAsync(600);
    expect(notes.at(-1)).toEqual(['error', translate('error.database_busy')]);
  });
});

describe('a field the page cannot save as typed', () => {
  const merge_gap_refusal = 'Merge gap (minutes): enter a number from 1 to 240.';

  it.each([
    ['a merge gap of 0', { merge_gap_minutes: 0 }, { merge_gap_minutes: 45 }, ['merge_gap_minutes']],
    ['an emptied weekly cap', { weekly_hours_cap: null as unknown as number }, { weekly_hours_cap: 44 }, ['weekly_hours_cap']],
    ['a late grace of 61 and an overtime threshold of 0', { late_grace_minutes: 61, overtime_threshold: 0 }, { late_grace_minutes: 5, overtime_threshold: 9 }, ['overtime_threshold', 'late_grace_minutes']],
    ['a shift start of "25:00"', { shift_start: '25:00' }, { shift_start: '07:00' }, []],
    // The closing time that reads is saved; only the one that does not is held.
    ['a closing time of "24:00" beside an opening time of "10:00"', { shop_open_time: '10:00', shop_close_time: '24:00' }, { shop_open_time: '10:00', shop_close_time: '02:00' }, []],
  ] as const)('%s is held at its stored value while the title beside it is saved', async (_, typed, held, marked) => {
    const form = await opened({ merge_gap_minutes: 45, weekly_hours_cap: 44, late_grace_minutes: 5, overtime_threshold: 9, shift_start: '07:00', shop_close_time: '02:00' });
    await edit(form, { ...typed, app_title: 'Corner Bakery' });
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes).toHaveLength(1);
    expect(fake.writes[0]).toMatchObject({ ...held, app_title: 'Corner Bakery' });
    expect(received).toEqual(fake.writes);
    // The marks stay beside the fields, and the typed values in them.
    expect(form.range_refused).toEqual(marked);
    expect(form.shift_start_invalid).toBe('shift_start' in typed);
    expect(form.shop_hours_invalid).toBe('shop_close_time' in typed);
    expect(form.values).toMatchObject(typed);
    expect(notes).toEqual([]);
  });

  it('merge gap typed 0, pairing then turned off, the title changed on another tab: the switch and the title are stored, the gap is named once', async () => {
    let tab = 'policies';
    on_screen = (column, values) => tab === 'policies' && (column !== 'merge_gap_minutes' || values.unscheduled_pairing_enabled === 1);
    const form = await opened({ merge_gap_minutes: 45 });
    await edit(form, { merge_gap_minutes: 0 });
    await vi.advanceTimersByTimeAsync(600);
    // On screen: the mark beside the field says it, and nothing differs to write.
    expect(form.range_refused).toEqual(['merge_gap_minutes']);
    expect(notes).toEqual([]);
    expect(fake.writes).toEqual([]);

    await edit(form, { unscheduled_pairing_enabled: 0 });
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes.map((row) => [row.unscheduled_pairing_enabled, row.merge_gap_minutes])).toEqual([[0, 45]]);
    expect(notes).toEqual([['error', merge_gap_refusal]]);

    tab = 'general';
    await edit(form, { app_title: 'Corner Bakery' });
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.row).toMatchObject({ app_title: 'Corner Bakery', unscheduled_pairing_enabled: 0, merge_gap_minutes: 45 });
    expect(form.range_refused).toEqual(['merge_gap_minutes']);
    // Named once while it stays out of sight, not at every later save.
    await edit(form, { app_subtitle: 'Since 1990' });
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes).toHaveLength(3);
    expect(notes).toHaveLength(1);

    // Seen again, then hidden again: named again.
    tab = 'policies';
    await edit(form, { unscheduled_pairing_enabled: 1 });
    await vi.advanceTimersByTimeAsync(600);
    expect(notes).toHaveLength(1);
    await edit(form, { unscheduled_pairing_enabled: 0 });
    await vi.advanceTimersByTimeAsync(600);
    expect(notes).toEqual([['error', merge_gap_refusal], ['error', merge_gap_refusal]]);

    await edit(form, { unscheduled_pairing_enabled: 1, merge_gap_minutes: 30 });
    expect(form.range_refused).toEqual([]);
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.row).toMatchObject({ unscheduled_pairing_enabled: 1, merge_gap_minutes: 30 });
  });

  it.each([
    ['a shift start', { shift_start: '9:00' }, 'Shift start must be a valid time (HH:MM)'],
    ['shop hours', { shop_open_time: '' }, 'Enter valid opening and closing times.'],
  ] as const)('%s that cannot be read as a time: named when its tab is not shown, and held', async (_, typed, text) => {
    on_screen = () => false;
    const form = await opened({ shift_start: '07:00', shop_open_time: '08:00' });
    await edit(form, { ...typed, app_title: 'Corner Bakery' });
    await vi.advanceTimersByTimeAsync(600);
    expect(notes).toEqual([['error', text]]);
    expect(fake.row).toMatchObject({ shift_start: '07:00', shop_open_time: '08:00', app_title: 'Corner Bakery' });
  });

  it('an explicit save names every refused field, on screen or not, and saves the rest without "Settings saved"', async () => {
    const form = await opened({ merge_gap_minutes: 45, late_grace_minutes: 5 });
    await edit(form, { merge_gap_minutes: 0, late_grace_minutes: 61, shift_start: '9:00', app_title: 'Now' });
    await form.save(true);
    expect(notes).toEqual([
      ['error', 'Shift start must be a valid time (HH:MM)'],
      ['error', 'Late arrival grace (minutes): enter a number from 0 to 60.'],
      ['error', merge_gap_refusal],
    ]);
    expect(fake.writes).toHaveLength(1);
    expect(fake.writes[0]).toMatchObject({ merge_gap_minutes: 45, late_grace_minutes: 5, shift_start: '09:00', app_title: 'Now' });
    expect(form.saved_marker).toBe(false);
  });
});
