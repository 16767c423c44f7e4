// One-off adjustments of a run, from the dialog's form to the objects the
// preview and the save send.
import type { PayrollAdjustment } from '../../lib/commands';
import { format_money } from '../../lib/payroll';
import type { Row } from '../../lib/statements';
import type { Scope } from './run_state.svelte';

// The form's target value that stands for everyone in the run.
export const everyone_target = '-1';

export type AdjustmentForm = {
  target: string;
  label: string;
  kind: 'earning' | 'deduction';
  mode: 'fixed' | 'percentage';
  amount: string;
  rate: string;
};

export const empty_adjustment_form: AdjustmentForm = { target: '', label: '', kind: 'earning', mode: 'fixed', amount: '', rate: '' };

// Everyone in the run: the selection in "selected" scope when it holds
// anyone, else every employee.
export function run_members(employees: Row[], scope: Scope, selection: number[]): number[] {
  if (scope === 'selected' && selection.length > 0) return [...selection];
  return employees.map((employee) => Number(employee.uid));
}

export type AdjustmentOutcome = { adjustments: PayrollAdjustment[] } | { error_key: string } | null;

// `read_hundredths` turns typed text into hundredths of a unit (cents of an
// amount, basis points of a percent), or null when it is not a number.
export function build_adjustments(
  form: AdjustmentForm,
  members: number[],
  read_hundredths: (text: string) => number | null,
): AdjustmentOutcome {
  const targets = form.target === everyone_target ? members : form.target === '' ? [] : [Number(form.target)];
  if (targets.length === 0) return null;
  const label = form.label.trim();
  if (label === '') return { error_key: 'payroll.adj.label_required' };
  const amount_cents = form.mode === 'fixed' ? (read_hundredths(form.amount) ?? 0) : 0;
  const rate_bp = form.mode === 'percentage' ? (read_hundredths(form.rate) ?? 0) : 0;
  if (amount_cents <= 0 && rate_bp <= 0) return { error_key: 'payroll.adj.value_required' };
  return {
    adjustments: targets.map((user_id) => ({
      id: 0,
      period_id: 0,
      user_id,
      label,
      kind: form.kind,
      calc_mode: form.mode,
      amount_cents,
      rate_bp,
    })),
  };
}

// The rate as a percent with at most one decimal: 1250 bp → "12.5", 1000 → "10".
export function percent_text(rate_bp: number): string {
  return String(Math.round(rate_bp / 10) / 10);
}

// "+" or "−" with the percent or the money an adjustment adds or takes.
export function adjustment_value_text(adjustment: PayrollAdjustment, currency: string): string {
  const sign = adjustment.kind === 'earning' ? '+' : '−';
  const value = adjustment.calc_mode === 'percentage' ? `${percent_text(adjustment.rate_bp)}%` : format_money(adjustment.amount_cents, currency);
  return `${sign}${value}`;
}
