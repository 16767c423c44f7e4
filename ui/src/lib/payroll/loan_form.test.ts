import { describe, expect, test } from 'vitest';
import { empty_loan_form, loan_form_input, loan_schedule_preview, loan_total_preview, type LoanFormFields } from './loan_form';

const form = (fields: Partial<LoanFormFields>): LoanFormFields => ({ ...empty_loan_form(), employee: '7', ...fields });

describe('loan form previews', () => {
  test('1000.00 at 0 % in 3 from the last day of January clamps the later months', () => {
    expect(loan_schedule_preview(form({ amount: '1000.00', count: '3', start: '2025-01-31' }))).toEqual([
      { seq: 1, due_date: '2025-01-31', amount_cents: 33333 },
      { seq: 2, due_date: '2025-02-28', amount_cents: 33333 },
      { seq: 3, due_date: '2025-03-31', amount_cents: 33334 },
    ]);
  });

  test('the backend worked example: 1000.02 at 25 % in 4', () => {
    const fields = form({ amount: '1000.02', rate: '25', count: '4', start: '2025-01-31' });
    expect(loan_total_preview(fields)).toBe(125003);
    expect(loan_schedule_preview(fields)?.map((row) => [row.due_date, row.amount_cents])).toEqual([
      ['2025-01-31', 31250],
      ['2025-02-28', 31250],
      ['2025-03-31', 31250],
      ['2025-04-30', 31253],
    ]);
  });

  test('a leap February and a year end', () => {
    const rows = loan_schedule_preview(form({ amount: '10', count: '3', start: '2023-12-31' }));
    expect(rows?.map((row) => row.due_date)).toEqual(['2023-12-31', '2024-01-31', '2024-02-29']);
  });

  test.each([
    ['interest above 100 % is held at 10000 bp in both previews', { rate: '150' }, 200000],
    ['an empty rate counts as 0', { rate: '' }, 100000],
    ['a negative rate counts as 0', { rate: '-5' }, 100000],
  ])('%s', (_, fields, total) => {
    const all = form({ amount: '1000', count: '2', start: '2025-03-15', ...fields });
    expect(loan_total_preview(all)).toBe(total);
    expect(loan_schedule_preview(all)?.reduce((sum, row) => sum + row.amount_cents, 0)).toBe(total);
  });

  test.each([
    ['no amount', { amount: '' }],
    ['amount 0', { amount: '0' }],
    ['no date', { start: '' }],
    ['no such day', { start: '2025-02-30' }],
    ['not a date', { start: '2025-2-3' }],
    ['count 0', { count: '0' }],
    ['count 121', { count: '121' }],
    ['count empty', { count: '' }],
  ])('no schedule: %s', (_, fields) => {
    expect(loan_schedule_preview(form({ amount: '100', count: '3', start: '2025-01-31', ...fields }))).toBeNull();
  });

  test('no total without an amount above 0', () => {
    expect(loan_total_preview(form({ amount: 'abc' }))).toBeNull();
    expect(loan_total_preview(form({ amount: '-3' }))).toBeNull();
  });
});

describe('loan form submit', () => {
  test.each([
    ['no employee', { employee: '', amount: '' }, 'payroll.loans.create.employee_required'],
    ['no amount', { amount: '' }, 'payroll.ded.amount_required'],
    ['amount 0', { amount: '0' }, 'payroll.ded.amount_required'],
    ['amount unreadable', { amount: 'abc' }, 'payroll.ded.amount_required'],
    ['count 0', { amount: '5', count: '0' }, 'payroll.loans.create.count_invalid'],
    ['count 121', { amount: '5', count: '121' }, 'payroll.loans.create.count_invalid'],
    ['count text', { amount: '5', count: 'x' }, 'payroll.loans.create.count_invalid'],
  ])('refused: %s', (_, fields, error) => {
    expect(loan_form_input(form(fields))).toEqual({ ok: false, error });
  });

  test('6.5 instalments count as 6; 12.5 % is 1250 bp; the note is trimmed', () => {
    expect(loan_form_input(form({ amount: '1000', rate: '12.5', count: '6.5', start: '2025-01-31', note: ' car ' }))).toEqual({
      ok: true,
      input: { user_id: 7, principal_cents: 100000, interest_bp: 1250, note: 'car', installments_count: 6, repayment_start: '2025-01-31' },
    });
  });

  test('150 % is sent as 10000 bp', () => {
    const check = loan_form_input(form({ amount: '1', rate: '150' }));
    expect(check.ok && check.input.interest_bp).toBe(10000);
  });

  test('count and date both empty: an open balance, neither key sent', () => {
    const check = loan_form_input(form({ amount: '250' }));
    expect(check).toEqual({ ok: true, input: { user_id: 7, principal_cents: 25000, interest_bp: 0, note: '' } });
    expect(check.ok && Object.keys(check.input)).not.toContain('installments_count');
  });

  test('count alone or date alone sends only that key', () => {
    const count_only = loan_form_input(form({ amount: '1', count: '3' }));
    expect(count_only.ok && [count_only.input.installments_count, 'repayment_start' in count_only.input]).toEqual([3, false]);
    const date_only = loan_form_input(form({ amount: '1', start: '2025-05-01' }));
    expect(date_only.ok && ['installments_count' in date_only.input, date_only.input.repayment_start]).toEqual([false, '2025-05-01']);
  });
});
