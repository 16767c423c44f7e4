// The number controls of the Policies tab, with the range each value is
// saved within (number_ranges.ts) and the spinner's step.
import type { AppSettings } from '../../lib/workspace_settings.svelte';

export type NumberField = {
  column: keyof AppSettings;
  label: string;
  description: string;
  min: number;
  max: number;
  step: number;
};

const field = (column: keyof AppSettings, label: string, min: number, max: number, step: number): NumberField => ({
  column,
  label,
  description: `${label}_desc`,
  min,
  max,
  step,
});

export const capture_buffer_field = field('capture_buffer_minutes', 'settings.capture_buffer_minutes', 0, 720, 15);
export const weekly_cap_field = field('weekly_hours_cap', 'settings.weekly_hours_cap', 1, 168, 1);
export const overtime_field = field('overtime_threshold', 'settings.overtime_threshold', 1, 24, 0.5);
export const loan_share_field = field('max_loan_net_pct', 'settings.max_loan_net_pct', 0, 100, 5);

export const grace_fields: readonly NumberField[] = [
  field('late_grace_minutes', 'settings.late_grace', 0, 60, 1),
  field('early_leave_grace_minutes', 'settings.early_leave_grace', 0, 60, 1),
];

// Shown only while automatic pairing is on; saved either way.
export const pairing_fields: readonly NumberField[] = [
  field('unscheduled_max_window_hours', 'settings.unscheduled_max_window_hours', 1, 48, 0.5),
  field('unscheduled_min_session_minutes', 'settings.unscheduled_min_session_minutes', 1, 120, 1),
  field('auto_checkout_hours', 'settings.auto_checkout_hours', 1, 48, 0.5),
  field('lunch_deduction_minutes', 'settings.lunch_deduction', 0, 120, 5),
  field('merge_gap_minutes', 'settings.merge_gap', 1, 240, 5),
];

// Every number field of the page, in the order of the tab.
export const number_fields: readonly NumberField[] = [
  capture_buffer_field,
  weekly_cap_field,
  overtime_field,
  loan_share_field,
  ...grace_fields,
  ...pairing_fields,
];

export const punch_rounding_steps = [0, 1, 5, 10, 15];

// "Off (no rounding)", "1 minute", then "5 minutes" and so on.
export function punch_rounding_label(minutes: number, translate: (key: string) => string): string {
  if (minutes === 0) return translate('settings.punch_rounding_off');
  if (minutes === 1) return `1 ${translate('settings.punch_rounding_minute')}`;
  return `${minutes} ${translate('settings.punch_rounding_minutes')}`;
}
