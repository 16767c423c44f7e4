// A day recorded through the absence form against the real program (see
// loopback_host.ts), then priced by the payroll preview: "paid as usual"
// pays the day.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { payroll_preview } from '../commands';
import { submit_record_absence } from '../commands/absence';
import { run_recalculation } from '../commands/recalculation';
import { run_sql, select_sql, start_host, stop_host, with_host } from '../statements/loopback_host';
import { absence_presets, submit_absence, type AbsenceBackend } from './absence';

describe.skipIf(!with_host)('an absence recorded as paid, priced by the real payroll', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  const backend: AbsenceBackend = {
    record_absence: submit_record_absence,
    recalculate: run_recalculation,
    notify: () => undefined,
  };

  test('a paid sick day pays an hourly employee 8 hours and leaves a salary whole', async () => {
    await run_sql(
      "INSERT INTO users (uid, user_id, name, pay_mode, hourly_rate_cents, monthly_salary_cents) VALUES " +
        "(1, '101', 'Hana', 'hourly', 6000, 0), (2, '102', 'Salma', 'salary', 0, 310000)",
    );
    for (const [uid, user_id, name] of [[1, '101', 'Hana'], [2, '102', 'Salma']] as const) {
      const form = absence_presets(uid, '2025-03-04');
      expect(form.unpaid).toBe(false);
      expect(await submit_absence(form, { uid, user_id, name, employees: [] }, backend)).toBe(true);
      expect(form.error).toBe('');
    }
    expect(await select_sql('SELECT user_id, leave_type, pay_treatment FROM leave_requests ORDER BY user_id')).toEqual([
      { user_id: 1, leave_type: 'sick', pay_treatment: 'paid' },
      { user_id: 2, leave_type: 'sick', pay_treatment: 'paid' },
    ]);

    const run = await payroll_preview('2025-03-01', '2025-03-31');
    const hana = run.entries.find((entry) => entry.user_id === 1);
    expect(hana?.paid_leave_days).toBe(1);
    expect(hana?.lines).toEqual([expect.objectContaining({ description: 'paid_leave', amount_cents: 48000, basis: '1 day(s)' })]);
    expect(hana?.net_cents).toBe(48000);
    const salma = run.entries.find((entry) => entry.user_id === 2);
    expect(salma?.paid_leave_days).toBe(1);
    expect(salma?.lines.map((line) => [line.description, line.amount_cents])).toEqual([['salary', 310000]]);
    expect(salma?.net_cents).toBe(310000);
  });
});
