// Renumbering an employee and the CSV upsert's progress, against the real
// program's database (see loopback_host.ts).
import { afterAll, beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { run_sql, select_sql, start_host, stop_host, with_host } from './loopback_host';
import { renumber_user_uid, upsert_employees_from_csv, type CsvEmployee } from '.';

const moved_tables = ['shift_templates', 'shift_assignments', 'leave_requests', 'pay_item_assignments', 'payroll_entries', 'payroll_adjustments'];

async function uids_in(table: string): Promise<number[]> {
  return (await select_sql(`SELECT user_id FROM ${table} ORDER BY id`)).map((row) => Number(row.user_id));
}

describe.skipIf(!with_host)('renumber_user_uid against the loopback host', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  beforeEach(async () => {
    for (const table of [...moved_tables, 'employee_deductions', 'device_user_sync_state', 'device_user_mappings', 'managed_devices', 'payroll_periods', 'users']) {
      await run_sql(`DELETE FROM ${table}`);
    }
    await run_sql("INSERT INTO users (uid, user_id, name) VALUES (3, '103', 'Mona'), (9, '109', 'Other')");
    await run_sql("INSERT INTO managed_devices (serial, device_name, ip, port) VALUES ('SIM-R', 'Door', '127.0.0.2', 4370)");
    await run_sql("INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid) VALUES ('SIM-R', 3, '103', 3)");
    await run_sql("INSERT INTO device_user_sync_state (device_serial, canonical_uid, device_uid) VALUES ('SIM-R', 3, 3)");
    await run_sql("INSERT INTO shift_templates (user_id, day_of_week, effective_from) VALUES (3, 1, '2026-01-01'), (9, 1, '2026-01-01')");
    await run_sql("INSERT INTO shift_assignments (user_id, date) VALUES (3, '2026-02-01')");
    await run_sql("INSERT INTO leave_requests (user_id, start_date, end_date) VALUES (3, '2026-02-02', '2026-02-03')");
    await run_sql("INSERT INTO pay_item_assignments (user_id, pay_item_id, effective_from) VALUES (3, 1, '2026-01-01')");
    await run_sql("INSERT INTO payroll_periods (id, start_date, end_date) VALUES (1, '2026-01-01', '2026-01-31')");
    await run_sql('INSERT INTO payroll_entries (period_id, user_id) VALUES (1, 3)');
    await run_sql("INSERT INTO payroll_adjustments (period_id, user_id, kind, calc_mode) VALUES (1, 3, 'earning', 'fixed')");
  });

  test('moves the employee, the six tables and the terminal links', async () => {
    await renumber_user_uid(3, 7);
    expect(await select_sql('SELECT uid, user_id FROM users ORDER BY uid')).toEqual([
      { uid: 7, user_id: '103' },
      { uid: 9, user_id: '109' },
    ]);
    expect(await uids_in('shift_templates')).toEqual([7, 9]);
    for (const table of moved_tables.slice(1)) expect(await uids_in(table)).toEqual([7]);
    expect(await select_sql('SELECT canonical_uid FROM device_user_mappings')).toEqual([{ canonical_uid: 7 }]);
    expect(await select_sql('SELECT canonical_uid FROM device_user_sync_state')).toEqual([{ canonical_uid: 7 }]);
  });

  test('refused with nothing written while a deduction names the employee, or the new uid is taken', async () => {
    await run_sql("INSERT INTO employee_deductions (user_id, amount_cents, original_amount_cents, reason_code) VALUES (3, 100, 100, 'penalty')");
    await expect(renumber_user_uid(3, 7)).rejects.toMatch(/employee_deductions/);
    await run_sql('DELETE FROM employee_deductions');
    await expect(renumber_user_uid(3, 9)).rejects.toMatch(/already taken/);
    expect(await select_sql('SELECT uid FROM users ORDER BY uid')).toEqual([{ uid: 3 }, { uid: 9 }]);
    expect(await uids_in('shift_templates')).toEqual([3, 9]);
    for (const table of moved_tables.slice(1)) expect(await uids_in(table)).toEqual([3]);
    expect(await select_sql('SELECT canonical_uid FROM device_user_mappings')).toEqual([{ canonical_uid: 3 }]);
  });

  test('the CSV upsert reports the records written after each chunk', async () => {
    const lines: CsvEmployee[] = Array.from({ length: 1200 }, (_, n) => ({ user_id: `P${n}`, name: `Worker ${n}` }));
    const heard: Array<[number, number]> = [];
    expect(await upsert_employees_from_csv(lines, (written, total) => heard.push([written, total]))).toBe(1200);
    expect(heard).toEqual([
      [500, 1200],
      [1000, 1200],
      [1200, 1200],
    ]);
  });
});
