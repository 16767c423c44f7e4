import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
let rows: Array<Record<string, unknown>> = [];
let execute_answer: () => unknown = () => [1, 1];

vi.mock('./transport', () => ({
  invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    calls.push({ name, args });
    if (name === 'get_db_path') return '/data/attendance.db';
    if (name === 'plugin:sql|load') return 'sqlite:/data/attendance.db';
    if (name === 'plugin:sql|select') return rows;
    if (name === 'plugin:sql|execute') return execute_answer();
    throw `no fake for ${name}`;
  }),
}));

import { time_text } from './i18n';
import {
  load_app_settings,
  save_app_settings,
  set_workspace_settings,
  settings_fallbacks,
  settings_page_values,
  settings_save_values,
  workspace_settings_store,
  type AppSettings,
} from './workspace_settings.svelte';

const columns = Object.keys(settings_fallbacks);
const sql_calls = (kind: string) => calls.filter((call) => call.name === `plugin:sql|${kind}`);

beforeEach(() => {
  calls.length = 0;
  rows = [];
  execute_answer = () => [1, 1];
});

describe('load_app_settings', () => {
  it('gives every fallback while the row does not exist', async () => {
    await expect(load_app_settings()).resolves.toEqual(settings_fallbacks);
    expect(settings_fallbacks.late_grace_minutes).toBe(10);
    expect(settings_fallbacks.auto_checkout_hours).toBe(21);
    expect(sql_calls('select')[0].args.query).toBe(
      'SELECT app_title, app_subtitle, shift_start, overtime_threshold, weekly_hours_cap, staffing_morning, staffing_evening, staffing_night, staffing_on_call, late_grace_minutes, early_leave_grace_minutes, default_expected_work_minutes, punch_rounding_minutes, max_loan_net_pct, time_format, shop_open_time, shop_close_time, capture_buffer_minutes, unscheduled_pairing_enabled, unscheduled_max_window_hours, unscheduled_min_session_minutes, auto_checkout_hours, lunch_deduction_minutes, merge_gap_minutes FROM app_settings WHERE id = 1',
    );
  });

  it('takes the row values, null ones falling back', async () => {
    rows = [{ ...settings_fallbacks, app_title: 'Shop', auto_checkout_hours: 60, time_format: null }];
    const loaded = await load_app_settings();
    expect(loaded.app_title).toBe('Shop');
    expect(loaded.auto_checkout_hours).toBe(60);
    expect(loaded.time_format).toBe('12h');
  });
});

describe('save_app_settings', () => {
  it('writes all 24 columns of row 1 in one statement', async () => {
    const settings: AppSettings = { ...settings_fallbacks, app_title: 'Shop', time_format: '24h' };
    await save_app_settings(settings);
    const [call] = sql_calls('execute');
    expect(call.args.query).toBe(
      'INSERT OR REPLACE INTO app_settings (id, app_title, app_subtitle, shift_start, overtime_threshold, weekly_hours_cap, staffing_morning, staffing_evening, staffing_night, staffing_on_call, late_grace_minutes, early_leave_grace_minutes, default_expected_work_minutes, punch_rounding_minutes, max_loan_net_pct, time_format, shop_open_time, shop_close_time, capture_buffer_minutes, unscheduled_pairing_enabled, unscheduled_max_window_hours, unscheduled_min_session_minutes, auto_checkout_hours, lunch_deduction_minutes, merge_gap_minutes) VALUES (1, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24)',
    );
    expect(call.args.values).toEqual(columns.map((column) => settings[column as keyof AppSettings]));
    // A settings change waits for the next re-encryption or the exit.
    expect(calls.map((c) => c.name)).not.toContain('reencrypt_db');
  });

  it('fills the eleven optional fields and sends the others as they are', async () => {
    const settings: Partial<AppSettings> = { ...settings_fallbacks };
    delete settings.time_format;
    delete settings.merge_gap_minutes;
    await save_app_settings(settings);
    const values = sql_calls('execute')[0].args.values as unknown[];
    expect(values[columns.indexOf('time_format')]).toBe('12h');
    expect(values[columns.indexOf('merge_gap_minutes')]).toBe(60);
    expect(values[columns.indexOf('late_grace_minutes')]).toBe(10);
  });

  it('refuses a record without one of the thirteen required fields, before any statement', async () => {
    const settings: Partial<AppSettings> = { ...settings_fallbacks };
    delete settings.late_grace_minutes;
    await expect(save_app_settings(settings)).rejects.toBe('NOT NULL constraint failed: app_settings.late_grace_minutes');
    await expect(save_app_settings({ ...settings_fallbacks, app_title: null as unknown as string })).rejects.toBe(
      'NOT NULL constraint failed: app_settings.app_title',
    );
    expect(sql_calls('execute')).toEqual([]);
  });

  it('passes a refusal on to the caller', async () => {
    execute_answer = () => {
      throw 'NOT NULL constraint failed: app_settings.late_grace_minutes';
    };
    await expect(save_app_settings({})).rejects.toMatch(/NOT NULL/);
  });
});

describe('workspace_settings_store', () => {
  it('holds the fallbacks, then the latest row, and drives the time texts', () => {
    expect(workspace_settings_store.time_format).toBe('12h');
    expect(time_text('13:05')).toBe('1:05 PM');
    set_workspace_settings({ ...settings_fallbacks, time_format: '24h' });
    expect(workspace_settings_store.time_format).toBe('24h');
    expect(time_text('13:05')).toBe('13:05');
    set_workspace_settings({ ...settings_fallbacks });
  });
});

describe('Settings page guards and clamps', () => {
  it.each([
    ['shift_start', '', '09:00'],
    ['shift_start', '08:30', '08:30'],
    ['app_title', '', ''],
    ['overtime_threshold', 0, 8],
    ['overtime_threshold', 7.5, 7.5],
    ['weekly_hours_cap', -1, 40],
    ['late_grace_minutes', -1, 10],
    ['late_grace_minutes', 0, 0],
    ['time_format', '25h', '12h'],
    ['time_format', '24h', '24h'],
    ['auto_checkout_hours', 60, 48],
    ['unscheduled_max_window_hours', 30, 30],
    ['merge_gap_minutes', '45', 60],
    ['capture_buffer_minutes', 900, 900],
  ])('loads %s = %j as %j', (field, value, expected) => {
    expect(settings_page_values({ [field]: value })[field as keyof AppSettings]).toBe(expected);
  });

  it('clamps on save and carries the fields without a control through', () => {
    const loaded = { staffing_morning: 5, default_expected_work_minutes: 420 };
    const page: AppSettings = {
      ...settings_fallbacks,
      capture_buffer_minutes: 900.4,
      auto_checkout_hours: 60,
      unscheduled_max_window_hours: 49,
      staffing_morning: 99,
      late_grace_minutes: 500,
    };
    const saved = settings_save_values(page, loaded);
    expect(saved.capture_buffer_minutes).toBe(720);
    expect(settings_save_values({ ...page, capture_buffer_minutes: -3.6 }, loaded).capture_buffer_minutes).toBe(0);
    expect(settings_save_values({ ...page, capture_buffer_minutes: 30.6 }, loaded).capture_buffer_minutes).toBe(31);
    expect(saved.auto_checkout_hours).toBe(48);
    expect(saved.unscheduled_max_window_hours).toBe(48);
    expect(saved.staffing_morning).toBe(5);
    expect(saved.staffing_evening).toBe(2);
    expect(saved.default_expected_work_minutes).toBe(420);
    expect(saved.late_grace_minutes).toBe(500);
  });
});
