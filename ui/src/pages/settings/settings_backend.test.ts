// The Settings page's form against the real program (the loopback host):
// what it lets reach the stored row, and so what payroll pays.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { payroll_preview, salary_history_add, type PayrollComputation } from '../../lib/commands';
import { run_sql, select_sql, start_host, stop_host, with_host } from '../../lib/statements/loopback_host';
import { save_app_settings, settings_fallbacks, type AppSettings } from '../../lib/workspace_settings.svelte';
import type { SettingsForm } from './settings_form.svelte';
import { form_noting } from './testing/notes_form';

const notes: Array<[string, string]> = [];

async function opened_form(): Promise<SettingsForm> {
  const form = form_noting(notes);
  await form.load();
  form.dispose();
  return form;
}

// Both roads a typed value takes to the row: the automatic save and Save.
async function type_and_save(form: SettingsForm, change: Partial<AppSettings>): Promise<void> {
  Object.assign(form.values, change);
  form.edited();
  form.dispose();
  await form.save(false);
  await form.save(true);
}

const stored_row = async () => (await select_sql('SELECT * FROM app_settings WHERE id = 1'))[0];
const march = (): Promise<PayrollComputation> => payroll_preview('2026-03-01', '2026-03-31', [], [1]);

describe.skipIf(!with_host)('the Settings form on the real program', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  test('an overtime threshold typed as 0 or -8 leaves the stored threshold and the payroll preview as they were, and the title is saved', async () => {
    // Paid by the hour, no shift and no sessions: payroll pairs the raw
    // punches, ten hours a day, one day in the terminal file's spelling.
    await run_sql(
      "INSERT INTO users (uid, user_id, name, privilege, updated_at, needs_push) VALUES (1, '501', 'Raw Worker', 0, datetime('now'), 0)",
    );
    await salary_history_add({
      user_id: 1,
      pay_mode: 'hourly',
      hourly_rate_cents: 6000,
      monthly_salary_cents: 0,
      effective_from: '2020-01-01',
      reason: 'Start',
    });
    for (const [timestamp, punch] of [
      ['2026-03-02 08:00:00', 0],
      ['2026-03-02 18:00:00', 1],
      ['2026-03-03T08:00:00', 0],
      ['2026-03-03T18:00:00', 1],
      ['2026-03-04 07:30:00', 0],
      ['2026-03-04 18:00:00', 1],
    ] as const) {
      await run_sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, '501', 1, '', $2)", [
        timestamp,
        punch,
      ]);
    }
    await save_app_settings({ ...settings_fallbacks });
    expect(await select_sql('SELECT COUNT(*) AS n FROM attendance_sessions')).toEqual([{ n: 0 }]);

    const before = await march();
    expect(before.entries.map((entry) => [entry.minutes_regular, entry.minutes_overtime])).toEqual([[3 * 480, 120 + 120 + 150]]);

    const form = await opened_form();
    for (const typed of [0, -8]) {
      notes.length = 0;
      await type_and_save(form, { overtime_threshold: typed, app_title: `Typed ${typed}` });
      expect(await march()).toEqual(before);
      expect(await stored_row()).toMatchObject({ overtime_threshold: 8, app_title: `Typed ${typed}` });
      expect(form.range_refused).toEqual(['overtime_threshold']);
      expect(notes).toEqual([['error', 'Overtime after (hours a day): enter a number from 1 to 24.']]);
    }

    // A threshold inside the range is saved and paid by.
    await type_and_save(form, { overtime_threshold: 9.5 });
    expect(await stored_row()).toMatchObject({ overtime_threshold: 9.5, app_title: 'Typed -8' });
    const after = await march();
    expect(after.entries.map((entry) => [entry.minutes_regular, entry.minutes_overtime])).toEqual([[3 * 570, 30 + 30 + 60]]);
  });

  test('a row stored outside the ranges opens held to them and is written back', async () => {
    await run_sql(
      'UPDATE app_settings SET overtime_threshold = -8, weekly_hours_cap = 500, late_grace_minutes = 90, merge_gap_minutes = 0, ' +
        'auto_checkout_hours = 1e300, max_loan_net_pct = 250 WHERE id = 1',
    );
    const held = {
      overtime_threshold: 8,
      weekly_hours_cap: 168,
      late_grace_minutes: 60,
      merge_gap_minutes: 1,
      auto_checkout_hours: 48,
      max_loan_net_pct: 100,
    };
    const form = await opened_form();
    expect(form.values).toMatchObject(held);
    await form.save(false);
    expect(await stored_row()).toMatchObject(held);
  });
});
