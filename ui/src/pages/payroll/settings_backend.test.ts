// The payroll settings form's save against the real program (the loopback
// host): what the reader is told when the program refuses a value the form
// let through.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { payroll_get_settings, payroll_save_settings } from '../../lib/commands';
import { set_language } from '../../lib/i18n';
import { payroll_error_hint } from '../../lib/payroll';
import { start_host, stop_host, with_host } from '../../lib/statements/loopback_host';
import { settings_form_from, settings_from_form, type SettingsForm } from './settings_form';

// The form's own checks pass these; the program's ranges do not.
const refused: Array<[string, Partial<SettingsForm>, string, string]> = [
  [
    'an overtime rate of 10000.5 %',
    { overtime: '10000.5' },
    'Enter an overtime rate of 10000 % or less.',
    'أدخل أجرًا للعمل الإضافي لا يزيد على 10000 %.',
  ],
  [
    'a block of 241 minutes',
    { interval: '241' },
    'Enter a block length from 1 to 240 minutes.',
    'أدخل مدة فترة من 1 إلى 240 دقيقة.',
  ],
  [
    'a share of 10000.01 % per block',
    { late_mode: 'percentage', percent: '10000.01' },
    'Enter a share of the day’s pay from 0 % to 10000 %, and an amount of 0 or more.',
    'أدخل نسبة من أجر اليوم من 0 % إلى 10000 %، ومبلغًا قدره 0 أو أكثر.',
  ],
];

describe.skipIf(!with_host)('the payroll settings save on the real program', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);
  afterEach(() => set_language('en'));

  test.each(refused)('refuses %s in the reader’s language, and the row stays', async (_, typed, english, arabic) => {
    const stored = await payroll_get_settings();
    const checked = settings_from_form({ ...settings_form_from(stored), ...typed });
    if (!('settings' in checked)) throw new Error(`the form refused ${JSON.stringify(typed)} itself`);
    const failure = await payroll_save_settings(checked.settings).then(
      () => null,
      (error: unknown) => error,
    );
    expect(failure).not.toBeNull();
    set_language('en');
    expect(payroll_error_hint(failure)).toBe(english);
    set_language('ar');
    expect(payroll_error_hint(failure)).toBe(arabic);
    expect(await payroll_get_settings()).toEqual(stored);
  });

  test('the edges of those ranges are saved', async () => {
    const stored = await payroll_get_settings();
    const checked = settings_from_form({ ...settings_form_from(stored), overtime: '10000', interval: '240', percent: '10000' });
    if (!('settings' in checked)) throw new Error('the form refused the edges itself');
    await payroll_save_settings(checked.settings);
    expect(await payroll_get_settings()).toMatchObject({
      ot_multiplier_bp: 1000000,
      late_deduction_interval_minutes: 240,
      late_deduction_rate_bp: 1000000,
    });
  });
});
