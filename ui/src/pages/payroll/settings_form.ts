// The payroll settings form apart from its markup: the texts it edits, how a
// stored record fills them and what a save sends.
import type { PayrollSettings } from '../../lib/commands';
import { parse_decimal_text } from '../../lib/payroll';

export type LatenessMode = 'wage' | 'fixed' | 'percentage';

export type SettingsForm = {
  currency: string;
  overtime: string;
  unpaid_leave: boolean;
  rounding: number;
  late_enabled: boolean;
  late_hourly: boolean;
  interval: string;
  late_mode: LatenessMode;
  fixed_amount: string;
  percent: string;
};

// The codes offered; a stored code outside them is shown and sent back as it is.
export const offered_currencies = ['EGP', 'USD', 'EUR', 'SAR', 'AED'] as const;

export function default_settings_form(): SettingsForm {
  return {
    currency: 'EGP',
    overtime: '150',
    unpaid_leave: true,
    rounding: 1,
    late_enabled: true,
    late_hourly: false,
    interval: '1',
    late_mode: 'wage',
    fixed_amount: '0',
    percent: '100',
  };
}

// Absent fields read as the table's defaults.
export function settings_form_from(settings: Partial<PayrollSettings>): SettingsForm {
  const mode = settings.late_deduction_mode;
  return {
    currency: settings.currency ?? 'EGP',
    overtime: String(Math.round((settings.ot_multiplier_bp ?? 15000) / 100)),
    unpaid_leave: (settings.unpaid_leave_deduct ?? 1) === 1,
    rounding: settings.rounding ?? 1,
    late_enabled: (settings.late_deduction_enabled ?? 1) === 1,
    late_hourly: settings.late_deduction_apply_hourly === 1,
    interval: String(settings.late_deduction_interval_minutes ?? 1),
    late_mode: mode === 'fixed' || mode === 'percentage' ? mode : 'wage',
    fixed_amount: String((settings.late_deduction_fixed_cents ?? 0) / 100),
    percent: String((settings.late_deduction_rate_bp ?? 10000) / 100),
  };
}

export type SettingsCheck = { settings: PayrollSettings } | { error_key: string };

// Every field is sent, the hidden ones too. The overtime rate must be above
// zero; the other numbers are brought to their floor.
export function settings_from_form(form: SettingsForm): SettingsCheck {
  const overtime_bp = parse_decimal_text(form.overtime);
  if (overtime_bp === null || overtime_bp <= 0) return { error_key: 'payroll.settings.invalid_ot' };
  const interval = Math.round(Number(form.interval.trim() === '' ? Number.NaN : form.interval));
  return {
    settings: {
      currency: form.currency,
      ot_multiplier_bp: overtime_bp,
      unpaid_leave_deduct: form.unpaid_leave ? 1 : 0,
      rounding: form.rounding,
      late_deduction_enabled: form.late_enabled ? 1 : 0,
      late_deduction_apply_hourly: form.late_hourly ? 1 : 0,
      late_deduction_interval_minutes: Number.isFinite(interval) ? Math.max(1, interval) : 1,
      late_deduction_mode: form.late_mode,
      late_deduction_fixed_cents: Math.max(0, parse_decimal_text(form.fixed_amount) ?? 0),
      late_deduction_rate_bp: Math.max(0, parse_decimal_text(form.percent) ?? 0),
    },
  };
}
