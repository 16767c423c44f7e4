import { describe, expect, it } from 'vitest';
import { day_overtime_minutes, employee_overtime_minutes, type HoursSummaryDay } from './index';

const complete: HoursSummaryDay = { missing_punch: false, clock_out: '2026-03-02 18:00:00', expected_minutes: 480, actual_minutes: 600, minutes: 590 };

describe('day_overtime_minutes', () => {
  it.each<[string, Partial<HoursSummaryDay>, number]>([
    ['actual minutes beyond the expectation', {}, 120],
    ['a missing punch earns none', { missing_punch: true }, 0],
    ['no clock-out earns none', { clock_out: null }, 0],
    ['an unknown expectation earns none', { expected_minutes: null }, 0],
    ['an expectation of 0 earns none', { expected_minutes: 0 }, 0],
    ['a negative expectation earns none', { expected_minutes: -30 }, 0],
    ['a short day is 0, not negative', { actual_minutes: 400 }, 0],
    ['without actual minutes the minutes count', { actual_minutes: null }, 110],
    ['without either nothing was worked', { actual_minutes: null, minutes: null }, 0],
    ['fractions round to whole minutes', { actual_minutes: 500.5 }, 21],
  ])('%s', (_case, change, expected) => {
    expect(day_overtime_minutes({ ...complete, ...change })).toBe(expected);
  });

  it('sums an employee over the days, skipping those that earn none', () => {
    const days = [complete, { ...complete, actual_minutes: 500 }, { ...complete, clock_out: null }];
    expect(employee_overtime_minutes(days)).toBe(140);
    expect(employee_overtime_minutes([])).toBe(0);
  });
});
