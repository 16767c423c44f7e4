// The rules of the employee's deductions dialog, apart from its markup.
import { format_date_text, translate } from '../../lib/i18n';
import { format_money, parse_decimal_text } from '../../lib/payroll';
import type { DeductionReason, EmployeeDeduction } from '../../lib/commands';

// Standalone deductions are recorded in the payroll's home currency.
export const deduction_currency = 'EGP';

const reason_keys: Record<DeductionReason, string> = {
  penalty: 'payroll.ded.reason_penalty',
  damage: 'payroll.ded.reason_damage',
  advance: 'payroll.ded.reason_advance',
  other: 'payroll.ded.reason_other',
};

export function reason_label(code: DeductionReason): string {
  return translate(reason_keys[code] ?? code);
}

// Reasons the dialog offers; advances are loans now.
export const offered_reasons: DeductionReason[] = ['penalty', 'damage', 'other'];

// Cents from the typed amount, or null when it is not above zero.
export function deduction_cents(text: string): number | null {
  const cents = parse_decimal_text(text);
  return cents !== null && cents > 0 ? cents : null;
}

export function deduction_summary(deduction: EmployeeDeduction): string {
  const parts = [format_money(deduction.amount_cents, deduction_currency), reason_label(deduction.reason_code)];
  if (deduction.note !== '') parts.push(deduction.note);
  return parts.join(' · ');
}

export function incident_text(deduction: EmployeeDeduction): string {
  return deduction.incident_date ? format_date_text(deduction.incident_date) : '';
}
