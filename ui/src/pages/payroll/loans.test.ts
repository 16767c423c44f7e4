import { describe, expect, test } from 'vitest';
import type { LoanDetail, LoanInstallment } from '../../lib/commands/loans';
import {
  filter_loans,
  loan_emi_cents,
  loan_employee_name,
  loan_interest_text,
  loan_key_figures,
  loan_menu_items,
  loan_next_due,
  loan_progress,
  loan_row_actions,
  next_open_installment,
  repayment_cents,
  repayment_toast_key,
} from './loans';

const instalment = (seq: number, due_date: string, amount_cents: number, recovered_cents = 0): LoanInstallment => ({
  id: 100 + seq,
  loan_id: 1,
  seq,
  due_date,
  amount_cents,
  recovered_cents,
  recovered_period_id: null,
});

const loan = (fields: Partial<LoanDetail>): LoanDetail => ({
  id: 1,
  user_id: 7,
  principal_cents: 90000,
  interest_bp: 0,
  installments_count: 3,
  repayment_start: '2025-01-31',
  note: '',
  status: 'active',
  written_off_note: '',
  disbursed_at: '2025-01-01 09:00:00',
  created_at: '2025-01-01 09:00:00',
  installments: [
    instalment(1, '2025-01-31', 30000, 30000),
    instalment(2, '2025-02-28', 30000, 1000),
    instalment(3, '2025-03-31', 30000),
  ],
  total_repayable_cents: 90000,
  outstanding_cents: 59000,
  ...fields,
});

const open_balance = loan({ id: 2, installments_count: 0, installments: [], repayment_start: '', outstanding_cents: 40000 });

describe('loan columns', () => {
  test('a scheduled loan: progress counts fully recovered instalments, EMI is the first, next due the first open', () => {
    expect(loan_progress(loan({}))).toEqual({ done: 1, n: 3 });
    expect(loan_emi_cents(loan({}))).toBe(30000);
    expect(loan_next_due(loan({}))).toBe('2025-02-28');
  });

  test('an open balance has no progress, no EMI and the open-balance next due', () => {
    expect(loan_progress(open_balance)).toBeNull();
    expect(loan_emi_cents(open_balance)).toBeNull();
    expect(loan_next_due(open_balance)).toBe('open_balance');
  });

  test('nothing left to recover: no next due', () => {
    const paid = loan({ installments: [instalment(1, '2025-01-31', 500, 500)], outstanding_cents: 0 });
    expect(loan_next_due(paid)).toBeNull();
    expect(next_open_installment(paid)).toBeNull();
  });

  test('a skipped instalment sits later in time with its smaller seq: the date decides', () => {
    const deferred = loan({
      installments: [
        instalment(1, '2025-01-31', 30000, 30000),
        instalment(2, '2025-04-30', 30000),
        instalment(3, '2025-03-31', 30000),
      ],
    });
    expect(next_open_installment(deferred)?.seq).toBe(3);
    expect(loan_next_due(deferred)).toBe('2025-03-31');
  });

  test('the same due date: the smaller seq', () => {
    const tied = loan({ installments: [instalment(4, '2025-03-31', 10), instalment(2, '2025-03-31', 10)] });
    expect(next_open_installment(tied)?.seq).toBe(2);
  });

  test('an employee missing from the map shows by uid', () => {
    expect(loan_employee_name(new Map([[7, 'Mona']]), 7)).toBe('Mona');
    expect(loan_employee_name(new Map(), 9)).toBe('#9');
  });
});

describe('key figures and filter', () => {
  const loans = [
    loan({ id: 1 }),
    loan({ id: 2, status: 'paused', outstanding_cents: 20000 }),
    loan({ id: 3, status: 'closed', outstanding_cents: 0 }),
    loan({ id: 4, status: 'written_off', outstanding_cents: 5000 }),
  ];

  test('over every loan whatever the filter', () => {
    expect(loan_key_figures(loans)).toEqual({
      outstanding_cents: 59000 + 20000,
      active: 1,
      repaid_cents: 31000 + 70000 + 90000 + 85000,
    });
  });

  test.each([
    ['all', [1, 2, 3, 4]],
    ['active', [1]],
    ['paused', [2]],
    ['closed', [3]],
    ['written_off', [4]],
  ] as const)('filter %s keeps the order received', (filter, ids) => {
    expect(filter_loans(loans, filter).map((item) => item.id)).toEqual(ids);
  });

  test('no paused loan: the filter leaves nothing while loans exist', () => {
    expect(filter_loans([loans[0]], 'paused')).toEqual([]);
  });
});

describe('row actions', () => {
  test.each([
    ['active scheduled', loan({}), ['pause', 'defer', 'write_off', 'cancel'], 'repay'],
    ['active open balance', open_balance, ['pause', 'write_off', 'cancel'], 'repay'],
    ['paused', loan({ status: 'paused' }), ['resume', 'write_off', 'cancel'], 'repay'],
    ['active, nothing outstanding', loan({ outstanding_cents: 0 }), ['pause', 'defer', 'cancel'], 'repay'],
    ['closed', loan({ status: 'closed', outstanding_cents: 0 }), [], 'closed_mark'],
    ['written off', loan({ status: 'written_off' }), [], 'none'],
  ])('%s', (_, item, menu, cell) => {
    expect(loan_menu_items(item)).toEqual(menu);
    expect(loan_row_actions(item)).toBe(cell);
  });
});

describe('repay and details', () => {
  test.each([
    ['333.33', 33333],
    ['0.005', 1],
    ['', null],
    ['abc', null],
    ['0', null],
    ['-5', null],
  ])('repayment %j → %j', (text, cents) => {
    expect(repayment_cents(text)).toBe(cents);
  });

  test('the toast tells a closing repayment apart', () => {
    expect(repayment_toast_key(loan({ status: 'closed' }))).toBe('payroll.loans.settled');
    expect(repayment_toast_key(loan({}))).toBe('payroll.loans.repaid');
  });

  test.each([
    [0, ''],
    [1250, '+12.50%'],
    [10000, '+100.00%'],
  ])('interest %i bp → %j', (bp, text) => {
    expect(loan_interest_text(bp)).toBe(text);
  });
});
