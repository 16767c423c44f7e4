import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge } from './testing/fake_bridge';

const bridge = vi.hoisted(() => ({ current: null as null | { invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown> } }));
vi.mock('../../lib/transport', () => ({ invoke: (name: string, args?: Record<string, unknown>) => bridge.current!.invoke(name, args) }));

import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import { load_app_settings, save_app_settings, settings_fallbacks, type AppSettings } from '../../lib/workspace_settings.svelte';
import { SettingsForm } from './settings_form.svelte';

let fake: FakeBridge;
let notes: Array<[string, string]>;
let received: AppSettings[];

function new_form(): SettingsForm {
  const form = new SettingsForm({
    load: load_app_settings,
    save: save_app_settings,
    notify: (text, kind) => notes.push([kind, text]),
    error_text: error_message_text,
    translate,
  });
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
});
afterEach(() => vi.useRealTimers());

describe('the Settings page form', () => {
  it.each([
    ['a window of 60 hours', { unscheduled_max_window_hours: 60 }, 'unscheduled_max_window_hours', 48],
    ['a safety cap of 60 hours', { auto_checkout_hours: 60 }, 'auto_checkout_hours', 48],
    ['an overtime threshold of 0', { overtime_threshold: 0 }, 'overtime_threshold', 8],
    ['an unknown time format', { time_format: 'x' }, 'time_format', '12h'],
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

  it.each([
    [1000, 720],
    [7.4, 7],
    [-5, 0],
  ])('saves a capture buffer typed as %s as %s; other values as typed', async (typed, saved) => {
    const form = await opened({});
    await edit(form, { capture_buffer_minutes: typed, late_grace_minutes: 500, max_loan_net_pct: 250 });
    await vi.advanceTimersByTimeAsync(600);
    expect(fake.writes).toHaveLength(1);
    expect(fake.writes[0]).toMatchObject({ capture_buffer_minutes: saved, late_grace_minutes: 500, max_loan_net_pct: 250 });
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
    expect(fake.writes).toEqual([]);
    await edit(form, { shift_start: ' 07:30 ' });
    await vi.advanceTimersByTimeAsync(600);
    expect(form.shift_start_invalid).toBe(false);
    expect(fake.writes).toHaveLength(1);
  });

  it('marks both shop hours when one is not a time of day', async () => {
    const form = await opened({});
    await edit(form, { shop_close_time: '24:00' });
    await form.save(true);
    expect(form.shop_hours_invalid).toBe(true);
    expect(notes).toEqual([['error', 'Enter valid opening and closing times.']]);
    expect(fake.writes).toEqual([]);
  });

  it('shows the NOT NULL text for an emptied weekly cap, keeps the stored row, and saves with the next change', async () => {
    const form = await opened({ weekly_hours_cap: 44 });
    await edit(form, { weekly_hours_cap: null as unknown as number });
    await vi.advanceTimersByTimeAsync(600);
    expect(notes).toEqual([['error', 'NOT NULL constraint failed: app_settings.weekly_hours_cap']]);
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
