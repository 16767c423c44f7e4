import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PayrollEntry } from '../commands';
import { set_language } from '../i18n';
import { cash_breakdown, Confirmation, format_minutes, payroll_csv_name, payroll_csv_text, payroll_period_preset } from '.';

// Local noon, so no zone's offset moves the calendar day.
const day = (year: number, month: number, date: number) => new Date(year, month - 1, date, 12, 0, 0);

describe('payroll_period_preset', () => {
  it.each([
    ['this_month on 15 March 2025', 'this_month', day(2025, 3, 15), '2025-03-01', '2025-03-31'],
    ['last_month on 15 March 2025', 'last_month', day(2025, 3, 15), '2025-02-01', '2025-02-28'],
    ['last_month on 15 March 2024 (leap year)', 'last_month', day(2024, 3, 15), '2024-02-01', '2024-02-29'],
    ['last_30d on 15 March 2025', 'last_30d', day(2025, 3, 15), '2025-02-13', '2025-03-14'],
    ['last_30d on 15 March 2024 (leap year)', 'last_30d', day(2024, 3, 15), '2024-02-14', '2024-03-14'],
    ['last_month on 10 January', 'last_month', day(2026, 1, 10), '2025-12-01', '2025-12-31'],
    ['last_30d on 5 January', 'last_30d', day(2026, 1, 5), '2025-12-06', '2026-01-04'],
    ['last_30d on 1 January', 'last_30d', day(2026, 1, 1), '2025-12-02', '2025-12-31'],
    ['this_month in December', 'this_month', day(2025, 12, 31), '2025-12-01', '2025-12-31'],
    ['custom', 'custom', day(2025, 3, 15), '', ''],
  ] as const)('%s', (_name, preset, today, start, end) => {
    expect(payroll_period_preset(preset, today)).toEqual({ start, end });
  });
});

describe('format_minutes', () => {
  afterEach(() => set_language('en'));

  it.each([
    [135, '2h 15m'],
    [125, '2h 05m'],
    [0, '0h 00m'],
    [59, '0h 59m'],
    [600, '10h 00m'],
  ])('%d minutes read %s', (minutes, text) => {
    expect(format_minutes(minutes)).toBe(text);
  });

  it.each([
    [10234, '170 س 34 د'],
    [125, '2 س 05 د'],
    [-65, '-1 س 05 د'],
  ])('%d minutes read %s in Arabic', (minutes, text) => {
    set_language('ar');
    expect(format_minutes(minutes)).toBe(text);
  });
});

describe('cash_breakdown', () => {
  it('splits 123456 cents largest first and drops the last cent', () => {
    expect(cash_breakdown(123456)).toEqual([
      { cents: 20000, count: 6 },
      { cents: 2000, count: 1 },
      { cents: 1000, count: 1 },
      { cents: 100, count: 4 },
      { cents: 50, count: 1 },
      { cents: 5, count: 1 },
    ]);
  });

  it.each([[-500], [0], [4]])('lists nothing for %d cents', (cents) => {
    expect(cash_breakdown(cents)).toEqual([]);
  });

  it('uses the quarter and the ten', () => {
    expect(cash_breakdown(35)).toEqual([
      { cents: 25, count: 1 },
      { cents: 10, count: 1 },
    ]);
  });
});

describe('arm_confirmation', () => {
  afterEach(() => vi.useRealTimers());

  it('runs on a second click within the window, re-arms after it', () => {
    vi.useFakeTimers();
    const confirmation = new Confirmation();
    expect(confirmation.arm_confirmation('finalize-1')).toBe(false);
    expect(confirmation.armed).toBe('finalize-1');
    vi.advanceTimersByTime(5999);
    expect(confirmation.arm_confirmation('finalize-1')).toBe(true);
    expect(confirmation.armed).toBeNull();

    expect(confirmation.arm_confirmation('finalize-1')).toBe(false);
    vi.advanceTimersByTime(6000);
    expect(confirmation.armed).toBeNull();
    expect(confirmation.arm_confirmation('finalize-1')).toBe(false);
    expect(confirmation.armed).toBe('finalize-1');
  });

  it('lets another key take the arming, with a fresh window', () => {
    vi.useFakeTimers();
    const confirmation = new Confirmation();
    confirmation.arm_confirmation('finalize-1');
    vi.advanceTimersByTime(5000);
    expect(confirmation.arm_confirmation('finalize-2')).toBe(false);
    expect(confirmation.armed).toBe('finalize-2');
    // The first key's timer no longer runs: the second stays armed past it.
    vi.advanceTimersByTime(2000);
    expect(confirmation.armed).toBe('finalize-2');
    expect(confirmation.arm_confirmation('finalize-1')).toBe(false);
  });

  it('takes a longer window when asked', () => {
    vi.useFakeTimers();
    const confirmation = new Confirmation();
    confirmation.arm_confirmation('recalc-3', 8000);
    vi.advanceTimersByTime(7000);
    expect(confirmation.arm_confirmation('recalc-3', 8000)).toBe(true);
  });

  it('is cleared by disarm (a view change)', () => {
    vi.useFakeTimers();
    const confirmation = new Confirmation();
    confirmation.arm_confirmation('delete-4');
    confirmation.disarm();
    expect(confirmation.armed).toBeNull();
    expect(confirmation.arm_confirmation('delete-4')).toBe(false);
  });
});

function entry(user_name: string, net_cents: number): PayrollEntry {
  return {
    id: 0,
    period_id: 0,
    user_id: 1,
    user_name,
    days_present: 20,
    paid_leave_days: 1,
    unpaid_leave_days: 0,
    minutes_regular: 9600,
    minutes_overtime: 45,
    gross_cents: 500000,
    deductions_cents: 500000 - net_cents,
    net_cents,
    lines: [],
    paid_cents: 0,
    payment_status: 'unpaid',
    payments: [],
    late_deductions: [],
  };
}

describe('payroll CSV', () => {
  afterEach(() => set_language('en'));
  const header = 'Employee,Days,Regular (min),Overtime (min),Paid leave (days),Unpaid leave (days),Gross,Deductions,Net';

  it('writes minutes as they are and money in currency units with two decimals, guards formulas in names and quotes commas', () => {
    const text = payroll_csv_text([entry('=HYPERLINK("x")', 450000), entry('Nasser, Amal', -1250), entry('Basma', 0), entry('-Dina', 900001)]);
    expect(text).toBe(
      `${header}\n` +
        `"'=HYPERLINK(""x"")",20,9600,45,1,0,5000.00,500.00,4500.00\n` +
        `"Nasser, Amal",20,9600,45,1,0,5000.00,5012.50,-12.50\n` +
        'Basma,20,9600,45,1,0,5000.00,5000.00,0.00\n' +
        "'-Dina,20,9600,45,1,0,5000.00,-4000.01,9000.01\n",
    );
  });

  it.each([
    [900000, '9000.00'],
    [5, '0.05'],
    [-5, '-0.05'],
    [-100, '-1.00'],
    [0, '0.00'],
    [123456789012345, '1234567890123.45'],
  ])('writes %d cents as %s', (cents, text) => {
    expect(payroll_csv_text([entry('A', cents)]).split('\n')[1].split(',').at(-1)).toBe(text);
  });

  it('is the header alone, without a line feed, when there are no entries', () => {
    expect(payroll_csv_text([])).toBe(header);
  });

  it('takes its headers from the interface language', () => {
    set_language('ar');
    expect(payroll_csv_text([]).split(',')[0]).toBe('الموظف');
  });

  it.each([
    ['2025-03-01', '2025-03-31', 'payroll_2025-03-01_2025-03-31.csv'],
    ['2025/03/01', '../31 x', 'payroll_20250301_31x.csv'],
  ])('names the file for %s and %s', (start, end, name) => {
    expect(payroll_csv_name(start, end)).toBe(name);
  });
});
