import { afterEach, describe, expect, it } from 'vitest';
import { format_money, parse_decimal_text, payroll_error_hint, payroll_recovery_key } from '.';
import { set_language } from '../i18n';

afterEach(() => set_language('en'));

describe('parse_decimal_text', () => {
  it.each([
    ['1.005', 101],
    ['1.004', 100],
    ['12.5', 1250],
    ['12.50', 1250],
    [' 3 ', 300],
    ['0.004', 0],
    ['0.005', 1],
    ['.5', 50],
    ['7.', 700],
    ['+2.999', 300],
    ['-1.005', -101],
    ['-0.001', 0],
    ['0019.9', 1990],
    ['90071992547409.91', 9007199254740991],
  ])('reads %j as %d hundredths', (text, hundredths) => {
    expect(parse_decimal_text(text)).toBe(hundredths);
  });

  it.each(['', '  ', '.', '-', 'abc', '1,5', '1.2.3', '1e3', '12a', 'NaN', 'Infinity', '90071992547409.92', '١٢'])(
    'refuses %j',
    (text) => {
      expect(parse_decimal_text(text)).toBeNull();
    },
  );
});

describe('format_money', () => {
  it('writes two decimals with Latin digits in either language', () => {
    set_language('ar');
    expect(format_money(123456, 'EGP')).toBe('EGP\u00a01,234.56');
    expect(format_money(-5, 'USD')).toBe('-US$0.05');
  });

  it('falls back to the amount and the code for a code the formatter refuses', () => {
    expect(format_money(1250, 'X1')).toBe('12.50 X1');
  });
});

describe('payroll_error_hint', () => {
  it.each([
    ['database is locked', 'error.database_busy'],
    ['Database busy: payroll period has payments', 'error.database_busy'],
    ['Period 4 has payments; reverse payments first', 'payroll.recovery.has_payments'],
    ['Only draft periods can be recalculated: recorded payments exist', 'payroll.recovery.has_payments'],
    ['Only draft periods can be deleted', 'payroll.recovery.finalized'],
    ['Period is finalized and cannot change', 'payroll.recovery.finalized'],
    ['Payments are only allowed on finalized periods', 'payroll.recovery.finalize_first'],
    ['Payment exceeds remaining balance', 'payroll.recovery.amount_changed'],
    ['Repayment of more than the outstanding amount', 'payroll.recovery.amount_changed'],
    ['Payment exceeds remaining balance: period not found', 'payroll.recovery.amount_changed'],
    ['Deduction not found or already applied/cancelled', 'payroll.recovery.changed'],
    ['Assignment dates overlap an existing assignment', 'payroll.recovery.assignment_dates'],
    ['A payroll period for 2025-03-01 to 2025-03-31 already exists', 'payroll.recovery.period_exists'],
    ['Invalid date range', 'payroll.recovery.dates'],
    ['start date is after end date', 'payroll.recovery.dates'],
    // The finalize refused over attendance no run has counted yet.
    [
      'Attendance is not current for this period: Amal Nasser (7) on 2026-03-04; Sami Haddad (9) on 2026-03-10, 2026-03-11 \u2014 recalculate the period, then finalize',
      'payroll.recovery.recalculate_attendance',
    ],
    ['This draft is older than the latest calculation of its attendance \u2014 recalculate the period, then finalize', 'payroll.recovery.recalculate_attendance'],
    // A name with the other patterns' words still reads as the attendance.
    ['Attendance is not current for this period: Not Found Only Draft (4) on 2026-03-04 \u2014 recalculate the period, then finalize', 'payroll.recovery.recalculate_attendance'],
    ['something else broke', 'payroll.recovery.generic'],
  ])('reads %j as %s', (message, key) => {
    expect(payroll_recovery_key(message)).toBe(key);
    expect(payroll_recovery_key({ type: 'Payroll', message })).toBe(key);
  });

  it('answers the sentence in the current language', () => {
    expect(payroll_error_hint('Deduction not found or already applied/cancelled')).toBe(
      'This item has changed or is no longer available. Refresh the saved information.',
    );
    expect(payroll_error_hint('This draft is older than the latest calculation of its attendance \u2014 recalculate the period, then finalize')).toBe(
      'Recalculate the period to bring in the latest attendance, then finalize again.',
    );
    set_language('ar');
    expect(payroll_error_hint(new Error('nothing known'))).toBe('تعذر إتمام هذا الطلب. ما أدخلته باقٍ كما هو.');
    expect(payroll_error_hint('This draft is older than the latest calculation of its attendance \u2014 recalculate the period, then finalize')).toBe(
      'أعد احتساب الفترة لتدخل فيها أحدث بيانات الحضور، ثم اعتمدها نهائيًا من جديد.',
    );
  });
});
