// What the Settings page cannot save as typed: a shift start or shop hours
// that do not read as a time of day, and numbers outside their range. The
// rest of the row is saved with each of them held at its last stored value,
// so one refused field never keeps the others from being saved; the mark
// stays beside the field.
import type { AppSettings } from '../../lib/workspace_settings.svelte';
import { named_range_refusal_text, out_of_range_fields } from './number_ranges';
import { pairing_fields } from './policy_fields';

type Translate = (key: string, values?: Record<string, unknown>) => string;

export type Refusal = {
  // 'shift_start', 'shop_hours' or the number's column.
  key: string;
  // The columns held at their stored value.
  held: Array<keyof AppSettings>;
  // For a notification, which may show while the field is out of sight.
  text: (translate: Translate) => string;
};

const hours_and_minutes = /^(\d{2}):(\d{2})$/;

// Two digits each, the hour below 24 and the minute below 60.
export function valid_time_of_day(text: unknown): boolean {
  const match = typeof text === 'string' ? hours_and_minutes.exec(text) : null;
  return match !== null && Number(match[1]) < 24 && Number(match[2]) < 60;
}

export function valid_shift_start(text: unknown): boolean {
  return typeof text === 'string' && valid_time_of_day(text.trim());
}

export function refusals(values: AppSettings): Refusal[] {
  const found: Refusal[] = [];
  if (!valid_shift_start(values.shift_start)) {
    found.push({ key: 'shift_start', held: ['shift_start'], text: (translate) => translate('settings.invalid_shift_start') });
  }
  // Both hours are marked; only one that does not read is held.
  const unread = (['shop_open_time', 'shop_close_time'] as const).filter((column) => !valid_time_of_day(values[column]));
  if (unread.length > 0) {
    found.push({ key: 'shop_hours', held: unread, text: (translate) => translate('settings.invalid_shop_hours') });
  }
  for (const field of out_of_range_fields(values)) {
    found.push({ key: field.column, held: [field.column], text: (translate) => named_range_refusal_text(field, translate) });
  }
  return found;
}

// The typed values with each refused column put back to the stored one.
export function held_values(values: AppSettings, refused: readonly Refusal[], stored: AppSettings): AppSettings {
  const held = { ...values };
  for (const refusal of refused) {
    for (const column of refusal.held) (held as Record<string, unknown>)[column] = stored[column];
  }
  return held;
}

const pairing_columns: ReadonlyArray<keyof AppSettings> = pairing_fields.map((field) => field.column);

// Every field that can be refused sits on the Policies tab; the pairing
// fields there only while pairing is on.
export function shown_on_policies_tab(column: keyof AppSettings, values: AppSettings): boolean {
  return !pairing_columns.includes(column) || Boolean(values.unscheduled_pairing_enabled);
}
