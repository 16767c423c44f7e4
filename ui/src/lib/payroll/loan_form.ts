// What the new-loan form reads from its fields and previews before sending:
// the same rounding and monthly due dates as the backend, so the total and the
// schedule shown are the ones that will be stored.
import type { LoanInput } from '../commands/loans';
import { parse_decimal_text } from './money';

export type LoanFormFields = {
  employee: string;
  amount: string;
  rate: string;
  count: string;
  start: string;
  note: string;
};

export type LoanPreviewRow = { seq: number; due_date: string; amount_cents: number };

const max_interest_bp = 10000;

// The typed amount in cents; null when it is not a number.
export function loan_principal_cents(amount: string): number | null {
  return parse_decimal_text(amount);
}

// Percent to basis points, empty counting as 0, held to 0..100 %.
export function loan_interest_bp(rate: string): number {
  const bp = rate.trim() === '' ? 0 : (parse_decimal_text(rate) ?? 0);
  return Math.min(max_interest_bp, Math.max(0, bp));
}

// The leading whole number of the count text, so "6.5" counts as 6; null when
// there is none.
export function loan_count(count: string): number | null {
  const value = Number.parseInt(count.trim(), 10);
  return Number.isNaN(value) ? null : value;
}

function count_in_range(count: number | null): count is number {
  return count !== null && count >= 1 && count <= 120;
}

export function loan_total_repayable(principal_cents: number, interest_bp: number): number {
  return principal_cents + Math.floor((2 * principal_cents * interest_bp + 10000) / 20000);
}

function days_in_month(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

const date_pattern = /^(\d{4})-(\d{2})-(\d{2})$/;

// A typed "YYYY-MM-DD" that names a real calendar day; null otherwise.
export function calendar_date(text: string): { year: number; month: number; day: number } | null {
  const match = date_pattern.exec(text.trim());
  if (!match) return null;
  const [year, month, day] = match.slice(1).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return null;
  return { year, month, day };
}

const two = (value: number) => String(value).padStart(2, '0');

// The start moved by whole months, its day held to the length of the month
// reached; always counted from the start so days do not drift.
export function add_months_clamped(start: { year: number; month: number; day: number }, months: number): string {
  const index = start.year * 12 + (start.month - 1) + months;
  const year = Math.floor(index / 12);
  const month = (index % 12) + 1;
  const day = Math.min(start.day, days_in_month(year, month));
  return `${String(year).padStart(4, '0')}-${two(month)}-${two(day)}`;
}

// The total shown under the fields, or null while the amount is not above 0.
export function loan_total_preview(fields: LoanFormFields): number | null {
  const principal = loan_principal_cents(fields.amount);
  if (principal === null || principal <= 0) return null;
  return loan_total_repayable(principal, loan_interest_bp(fields.rate));
}

// The schedule shown under the fields: only with an amount above 0, a count
// of 1..120 and a real first due date.
export function loan_schedule_preview(fields: LoanFormFields): LoanPreviewRow[] | null {
  const total = loan_total_preview(fields);
  const count = loan_count(fields.count);
  const start = calendar_date(fields.start);
  if (total === null || !count_in_range(count) || start === null) return null;
  const base = Math.floor(total / count);
  const remainder = total % count;
  return Array.from({ length: count }, (_, index) => ({
    seq: index + 1,
    due_date: add_months_clamped(start, index),
    amount_cents: index === count - 1 ? base + remainder : base,
  }));
}

export type LoanFormCheck = { ok: true; input: LoanInput } | { ok: false; error: string };

// The checks of Submit in their order, each a dictionary key; when all pass,
// the input to send. The count and the start are sent only when given.
export function loan_form_input(fields: LoanFormFields): LoanFormCheck {
  if (fields.employee.trim() === '') return { ok: false, error: 'payroll.loans.create.employee_required' };
  const principal = loan_principal_cents(fields.amount);
  if (principal === null || principal <= 0) return { ok: false, error: 'payroll.ded.amount_required' };
  const count_text = fields.count.trim();
  const count = loan_count(count_text);
  if (count_text !== '' && !count_in_range(count)) return { ok: false, error: 'payroll.loans.create.count_invalid' };
  const input: LoanInput = {
    user_id: Number(fields.employee),
    principal_cents: principal,
    interest_bp: loan_interest_bp(fields.rate),
    note: fields.note.trim(),
  };
  if (count_text !== '') input.installments_count = count as number;
  if (fields.start !== '') input.repayment_start = fields.start;
  return { ok: true, input };
}

export const empty_loan_form = (): LoanFormFields => ({ employee: '', amount: '', rate: '0', count: '', start: '', note: '' });
