import { afterEach, describe, expect, it } from 'vitest';
import { line_basis_text, line_description_text, open_amount_cents, open_entries, payout_progress } from '.';
import { set_language } from '../i18n';

afterEach(() => set_language('en'));

describe('line_description_text', () => {
  it.each([
    ['deduction:damage| broken till ', 'Damage — broken till'],
    ['deduction:penalty', 'Penalty'],
    ['deduction:advance|a|b ', 'Advance repayment — a|b'],
    ['deduction:other|   ', 'Other'],
    ['loan:2/6', 'Loan repayment (2/6)'],
    ['loan: 3/12 | car ', 'Loan repayment (3/12) — car'],
    ['loan:x/6|car', 'loan:x/6|car'],
    ['loan:2/', 'loan:2/'],
    ['regular_hours', 'Regular hours'],
    ['salary', 'Monthly salary'],
    ['overtime', 'Overtime'],
    ['paid_leave', 'Paid leave'],
    ['unpaid_leave', 'Unpaid leave (deduction)'],
    ['late_arrival', 'Automatic lateness deduction'],
    ['Fuel allowance', 'Fuel allowance'],
    ['salary bonus', 'salary bonus'],
  ])('%j reads %j', (description, text) => {
    expect(line_description_text(description)).toBe(text);
  });

  it('speaks Arabic', () => {
    set_language('ar');
    expect(line_description_text('loan:2/6')).toBe('سداد قرض (2/6)');
    // The typed note is set apart from the Arabic sentence.
    expect(line_description_text('deduction:damage|كسر')).toBe('تلفيات — \u2068كسر\u2069');
  });
});

describe('line_basis_text', () => {
  it.each([
    ['12.5% of gross', '12.5% of gross'],
    [' 10% of  gross ', '10% of gross'],
    ['fixed', 'Fixed'],
    ['480 min', '480 min'],
    ['1 incident(s)', '1 incident(s)'],
    ['12.% of gross', '12.% of gross'],
    ['2024-03-01 – 2024-03-31', '2024-03-01 – 2024-03-31'],
    ['3 day(s)', '3 day(s)'],
    ['2 day(s) @ daily rate', '2 day(s) @ daily rate'],
    ['125 min @ 137.5%', '125 min @ 137.5%'],
    ['2 started 15-minute block(s) × fixed amount', '2 started 15-minute block(s) × fixed amount'],
    ['2 started 15-minute block(s) × 250 bp of scheduled-day pay', '2 started 15-minute block(s) × 250 bp of scheduled-day pay'],
    ['1 started 30-minute block(s) × wage value', '1 started 30-minute block(s) × wage value'],
  ])('%j reads %j', (basis, text) => {
    expect(line_basis_text(basis)).toBe(text);
  });

  it('speaks Arabic', () => {
    set_language('ar');
    expect(line_basis_text('12.5% of gross')).toBe('12.5% من الإجمالي');
    expect(line_basis_text('fixed')).toBe('ثابت');
    // The engine's minutes and lateness counts, which it writes in English.
    expect(line_basis_text('10234 min')).toBe('10234 د');
    expect(line_basis_text('1 incident(s)')).toBe('حالات التأخير: 1');
  });

  it.each([
    ['125 min @ 150%', '125 د × 150%'],
    [' 125 min @ 137.5% ', '125 د × 137.5%'],
    ['3 day(s)', 'عدد الأيام: 3'],
    ['2 day(s) @ daily rate', 'عدد الأيام (2) × الأجر اليومي'],
    ['2 started 15-minute block(s) × fixed amount', '2 × مبلغ ثابت (عدد الفترات المبدوءة، كل فترة 15 د)'],
    ['2 started 15-minute block(s) × 250 bp of scheduled-day pay', '2 × نقاط الأساس (250) من أجر اليوم المجدول (عدد الفترات المبدوءة، كل فترة 15 د)'],
    ['1 started 30-minute block(s) × wage value', '1 × قيمة الأجر (عدد الفترات المبدوءة، كل فترة 30 د)'],
    // Near misses stay as the engine wrote them.
    ['125 min @ 150.%', '125 min @ 150.%'],
    ['125  min @ 150%', '125  min @ 150%'],
    ['125 min @ %', '125 min @ %'],
    ['2.5 day(s)', '2.5 day(s)'],
    ['day(s)', 'day(s)'],
    ['2 day(s) @ daily rate, adjusted', '2 day(s) @ daily rate, adjusted'],
    ['2 started 15-minute block(s) x wage value', '2 started 15-minute block(s) x wage value'],
    ['2 started 15-minute block(s) × -5 bp of scheduled-day pay', '2 started 15-minute block(s) × -5 bp of scheduled-day pay'],
    ['2024-03-01 – 2024-03-31', '2024-03-01 – 2024-03-31'],
  ])('reads the engine basis %j in Arabic as %j', (basis, text) => {
    set_language('ar');
    expect(line_basis_text(basis)).toBe(text);
  });
});

const owed = (net_cents: number, paid_cents: number, payment_status: 'paid' | 'partial' | 'unpaid') => ({
  net_cents,
  paid_cents,
  payment_status,
});

describe('payout', () => {
  it('shows 0 % for a period with no net pay', () => {
    expect(payout_progress(0, [owed(0, 0, 'paid')])).toEqual({
      disbursed_cents: 0,
      remaining_cents: 0,
      percent: 0,
      paid_count: 1,
      total_count: 1,
    });
  });

  it('rounds the share paid and never passes 100 %', () => {
    expect(payout_progress(30000, [owed(10000, 10000, 'paid'), owed(20000, 5000, 'partial')]).percent).toBe(50);
    expect(payout_progress(30000, [owed(10000, 333, 'partial'), owed(20000, 0, 'unpaid')]).percent).toBe(1);
    const over = payout_progress(10000, [owed(10000, 12000, 'paid')]);
    expect(over.percent).toBe(100);
    expect(over.remaining_cents).toBe(0);
  });

  it('pays the rest of a partial entry once and skips entries owed nothing', () => {
    const entries = [owed(10000, 4000, 'partial'), owed(0, 0, 'unpaid'), owed(5000, 5000, 'paid'), owed(2500, 0, 'unpaid')];
    expect(open_entries(entries)).toEqual([entries[0], entries[3]]);
    expect(open_amount_cents(entries)).toBe(8500);
  });
});
