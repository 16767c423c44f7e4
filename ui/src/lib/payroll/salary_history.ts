// The rules of the salary history dialog, apart from its markup: what the
// new-revision form starts from and what its submit sends.
import type { SalaryHistoryEntry, SalaryHistoryInput } from '../commands';
import { parse_decimal_text } from './money';

export type PayMode = 'hourly' | 'salary';

export type SalaryForm = { pay_mode: PayMode; amount: string; effective_from: string; reason: string };

// The cents of a record's own mode.
export function record_rate_cents(record: Pick<SalaryHistoryEntry, 'pay_mode' | 'hourly_rate_cents' | 'monthly_salary_cents'>): number {
  return record.pay_mode === 'salary' ? record.monthly_salary_cents : record.hourly_rate_cents;
}

// The newest record (the last received) gives the mode and that mode's rate
// in currency units; without records the form is hourly with no amount.
export function salary_form_start(records: readonly SalaryHistoryEntry[]): Pick<SalaryForm, 'pay_mode' | 'amount'> {
  const newest = records.at(-1);
  if (!newest) return { pay_mode: 'hourly', amount: '' };
  const pay_mode: PayMode = newest.pay_mode === 'salary' ? 'salary' : 'hourly';
  return { pay_mode, amount: String(record_rate_cents(newest) / 100) };
}

export type SalaryInputCheck = { input: SalaryHistoryInput } | { error_key: string };

// The record a submit sends, or the text key of what is wrong with the form.
// An empty reason takes the given default text.
export function salary_history_input(user_id: number, form: SalaryForm, default_reason: string): SalaryInputCheck {
  const cents = parse_decimal_text(form.amount);
  if (cents === null || cents <= 0) return { error_key: 'payroll.salary_history.error_invalid_rate' };
  if (form.effective_from === '') return { error_key: 'payroll.salary_history.error_invalid_date' };
  const reason = form.reason.trim();
  return {
    input: {
      user_id,
      pay_mode: form.pay_mode,
      hourly_rate_cents: form.pay_mode === 'hourly' ? cents : 0,
      monthly_salary_cents: form.pay_mode === 'salary' ? cents : 0,
      effective_from: form.effective_from,
      reason: reason === '' ? default_reason : reason,
    },
  };
}
