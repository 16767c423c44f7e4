import { afterEach, describe, expect, it } from 'vitest';
import { set_language, translate } from '../../lib/i18n';
import { settings_fallbacks, type AppSettings } from '../../lib/workspace_settings.svelte';
import { held_values, refusals, shown_on_policies_tab } from './refusals';

afterEach(() => set_language('en'));

const typed = (change: Partial<AppSettings>): AppSettings => ({ ...settings_fallbacks, ...change });

describe('what the Settings page cannot save as typed', () => {
  it('finds the shift start, the shop hours and each number outside its range, each with the columns it holds', () => {
    const found = refusals(typed({ shift_start: '7:30', shop_close_time: '25:00', merge_gap_minutes: 0, late_grace_minutes: 61 }));
    expect(found.map((refusal) => [refusal.key, refusal.held])).toEqual([
      ['shift_start', ['shift_start']],
      ['shop_hours', ['shop_close_time']],
      ['late_grace_minutes', ['late_grace_minutes']],
      ['merge_gap_minutes', ['merge_gap_minutes']],
    ]);
    expect(refusals(settings_fallbacks)).toEqual([]);
  });

  it('names the field in the language of the page', () => {
    const [gap] = refusals(typed({ merge_gap_minutes: 0 }));
    expect(gap.text(translate)).toBe('Merge gap (minutes): enter a number from 1 to 240.');
    set_language('ar');
    expect(gap.text(translate)).toBe('فاصل الدمج (دقائق): أدخل رقمًا من 1 إلى 240.');
  });

  it('puts back only the refused columns', () => {
    const values = typed({ app_title: 'Corner Bakery', shop_open_time: '10:00', shop_close_time: '', merge_gap_minutes: 0 });
    const stored = typed({ app_title: 'Old', shop_open_time: '08:00', shop_close_time: '02:00', merge_gap_minutes: 45 });
    expect(held_values(values, refusals(values), stored)).toEqual(
      typed({ app_title: 'Corner Bakery', shop_open_time: '10:00', shop_close_time: '02:00', merge_gap_minutes: 45 }),
    );
  });

  it.each([
    ['merge_gap_minutes', 1, true],
    ['merge_gap_minutes', 0, false],
    ['lunch_deduction_minutes', 0, false],
    ['overtime_threshold', 0, true],
    ['shift_start', 0, true],
    ['shop_close_time', 0, true],
  ] as const)('shows %s on the Policies tab with pairing %s: %s', (column, pairing, shown) => {
    expect(shown_on_policies_tab(column, typed({ unscheduled_pairing_enabled: pairing }))).toBe(shown);
  });
});
