// Each number field of the Settings page is stored only inside its range: the
// engine and payroll take the row as it stands, and an overtime threshold of
// 0 would pay every minute as overtime. A typed value outside the range is
// refused beside its field; a stored one opens held to the range, so the page
// writes it back.
import type { AppSettings } from '../../lib/workspace_settings.svelte';
import { number_fields, type NumberField } from './policy_fields';

// An emptied field (no number) is outside too.
export function in_range(field: NumberField, value: unknown): boolean {
  return typeof value === 'number' && Number.isFinite(value) && value >= field.min && value <= field.max;
}

export function out_of_range_fields(values: AppSettings): NumberField[] {
  return number_fields.filter((field) => !in_range(field, values[field.column]));
}

// Only numbers are held; anything else was already put back by the load guards.
export function clamped_to_ranges(values: AppSettings): AppSettings {
  const held = { ...values };
  for (const field of number_fields) {
    const value = held[field.column];
    if (typeof value === 'number') (held as Record<string, unknown>)[field.column] = Math.min(field.max, Math.max(field.min, value));
  }
  return held;
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

export function range_refusal_text(field: NumberField, translate: Translate): string {
  return translate('settings.out_of_range', { min: field.min, max: field.max });
}

// For a notification, which may show while the field is on another tab.
export function named_range_refusal_text(field: NumberField, translate: Translate): string {
  return translate('settings.out_of_range_named', { field: translate(field.label), min: field.min, max: field.max });
}
