import { afterEach, describe, expect, it } from 'vitest';
import { set_language, translate } from '../../lib/i18n';
import { settings_fallbacks } from '../../lib/workspace_settings.svelte';
import { clamped_to_ranges, in_range, out_of_range_fields, range_refusal_text } from './number_ranges';
import { overtime_field, pairing_fields } from './policy_fields';

afterEach(() => set_language('en'));

describe('the number ranges of the Settings page', () => {
  it.each([
    [1, true],
    [24, true],
    [0.999, false],
    [24.001, false],
    [-0, false],
    [1e20, false],
    [-1e20, false],
    [Number.NaN, false],
    [Number.POSITIVE_INFINITY, false],
    [null, false],
    [undefined, false],
    ['8', false],
  ])('takes an overtime threshold of %s as inside: %s', (value, inside) => {
    expect(in_range(overtime_field, value)).toBe(inside);
  });

  it('finds no field outside its range among the fallbacks', () => {
    expect(out_of_range_fields(settings_fallbacks)).toEqual([]);
  });

  it('holds stored numbers to their ranges and leaves the rest of the row alone', () => {
    const stored = {
      ...settings_fallbacks,
      overtime_threshold: 1e20,
      merge_gap_minutes: -1e20,
      lunch_deduction_minutes: 7.5,
      app_title: 'Shop',
    };
    expect(clamped_to_ranges(stored)).toEqual({ ...stored, overtime_threshold: 24, merge_gap_minutes: 1 });
  });

  it.each([
    ['en', 'Enter a number from 1 to 24.', 'Enter a number from 1 to 120.'],
    ['ar', 'أدخل رقمًا من 1 إلى 24.', 'أدخل رقمًا من 1 إلى 120.'],
  ])('says the range in the reader’s language (%s)', (language, overtime, shortest_session) => {
    set_language(language);
    expect(range_refusal_text(overtime_field, translate)).toBe(overtime);
    expect(range_refusal_text(pairing_fields[1], translate)).toBe(shortest_session);
  });
});
