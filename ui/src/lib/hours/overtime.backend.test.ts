// Overtime on days the engine built from punches, against the real program
// (see loopback_host.ts): the hours summary's figure, the time card's own
// rule over the same rows and the payroll preview agree, and the payroll
// pays it to the hourly only.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { payroll_preview, run_recalculation, save_shift_def, save_shift_template } from '../commands';
import { get_hours_summary } from '../commands/hours_summary';
import { run_sql, start_host, stop_host, with_host } from '../statements/loopback_host';
import { day_overtime_minutes, employee_overtime_minutes } from './overtime';

describe.skipIf(!with_host)('overtime of an early shift, shown and paid alike', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  test('the time beyond a complete day’s 8 hours is paid to the hourly and counted for the salaried', async () => {
    await run_sql(
      "INSERT INTO users (uid, user_id, name, pay_mode, hourly_rate_cents, monthly_salary_cents) VALUES " +
        "(1, '101', 'Hana', 'hourly', 6000, 0), (2, '102', 'Salma', 'salary', 0, 310000)",
    );
    const early = await save_shift_def(null, {
      name: 'Early', color: 'primary', start_time: '04:00', end_time: '12:00', target: 1, sort_order: 0,
      is_overnight: false, grace_period_in_mins: 5, grace_period_out_mins: 15, rounding_rule: 'none',
      break_deduction_mins: 0, min_shift_hours: 0,
    });
    for (const uid of [1, 2]) {
      for (let weekday = 0; weekday < 7; weekday++) {
        await save_shift_template({
          user_id: uid, day_of_week: weekday, shift_id: early.id, name: 'Early', color: 'primary',
          start_time: '04:00', end_time: '12:00', effective_from: '2025-01-01', effective_to: null,
        });
      }
    }
    // Monday runs long (a USB file's "T" spelling on the way out), Tuesday
    // ends early, Wednesday has no check-out.
    const punches: Array<[string, number]> = [
      ['2025-03-03 03:58:00', 0], ['2025-03-03T12:50:00', 1],
      ['2025-03-04 04:01:00', 0], ['2025-03-04 11:40:00', 1],
      ['2025-03-05 04:00:00', 0],
    ];
    for (const user_id of ['101', '102']) {
      for (const [timestamp, punch] of punches) {
        await run_sql(
          "INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial) VALUES ($1, $2, 0, $3, '', 'T1')",
          [timestamp, user_id, punch],
        );
      }
    }
    await run_recalculation({ fromDate: '2025-03-01', toDate: '2025-03-31', userId: null });

    const hours = await get_hours_summary('2025-03-01', '2025-03-31');
    const run = await payroll_preview('2025-03-01', '2025-03-31');
    for (const [uid, user_id] of [[1, '101'], [2, '102']] as const) {
      const person = hours.find((user) => user.user_id === user_id);
      if (!person) throw new Error(`no hours for ${user_id}`);
      const by_date = Object.fromEntries(person.days.map((day) => [day.date, day]));
      expect(by_date['2025-03-03']).toMatchObject({ minutes: 532, expected_minutes: 480, overtime_minutes: 52 });
      expect(by_date['2025-03-04']).toMatchObject({ expected_minutes: 480, overtime_minutes: 0 });
      expect(by_date['2025-03-05']).toMatchObject({ missing_punch: true, overtime_minutes: 0 });
      for (const day of person.days) expect(day_overtime_minutes(day), day.date).toBe(day.overtime_minutes);
      expect(employee_overtime_minutes(person.days)).toBe(person.total_overtime_minutes);

      const entry = run.entries.find((candidate) => candidate.user_id === uid);
      expect(entry?.minutes_overtime).toBe(person.total_overtime_minutes);
      expect(entry?.minutes_regular).toBe(person.total_minutes - person.total_overtime_minutes);
    }
    const hana = run.entries.find((entry) => entry.user_id === 1);
    const overtime = hana?.lines.find((line) => line.description === 'overtime');
    // 52 minutes at 60 an hour, and half as much again.
    expect(overtime).toMatchObject({ amount_cents: 7800, basis: '52 min @ 150%' });
    const salma = run.entries.find((entry) => entry.user_id === 2);
    expect(salma?.lines.some((line) => line.description === 'overtime')).toBe(false);
    expect(salma?.gross_cents).toBe(310000);
  });
});
