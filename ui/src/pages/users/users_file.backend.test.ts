// The register written to a users file by the export and read back by the
// import, against the real program on the loopback host: an employee whose
// hire date an earlier version stored as typed comes back whole, keeping
// that hire date.
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { run_sql, select_sql, start_host, stop_host, with_host } from '../../lib/statements/loopback_host';

vi.mock('../../lib/database', async (original) => ({
  ...(await original<typeof import('../../lib/database')>()),
  schedule_reencryption: () => undefined,
}));

import { list_employees, upsert_employees_from_csv } from '../../lib/statements';
import { parse_users_csv, users_to_csv } from './users_csv';

const columns = 'uid, user_id, name, privilege, card, group_id, email, phone, department, title, hire_date, notes, deleted_at';

const stored = () => select_sql(`SELECT ${columns} FROM users ORDER BY uid`);

describe.skipIf(!with_host)('a users file read back by the import', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  test('an employee whose stored hire date does not read is imported whole and keeps it; a new one gets none', async () => {
    const employees: Array<[number, string, string, string | null, string]> = [
      [1, '201', 'Rami "Typed", senior', '10/06/2025', 'Kitchen'],
      [2, '202', 'أمل', 'June 2025', 'Bar'],
      [3, '203', 'Hana', '2025-06-10', 'Hall'],
      [4, '204', 'Omar', null, 'Yard'],
      [5, '205', 'Yara', 'June 2025', 'Stores'],
    ];
    for (const [uid, user_id, name, hire_date, department] of employees) {
      await run_sql(
        "INSERT INTO users (uid, user_id, name, privilege, card, group_id, email, phone, department, title, hire_date, notes, updated_at) VALUES ($1, $2, $3, 14, 77, '1', 'a@b', '+20 100', $4, 'Chef', $5, 'two\nlines', datetime('now'))",
        [uid, user_id, name, department, hire_date],
      );
    }
    await run_sql("UPDATE users SET deleted_at = datetime('now') WHERE uid = 5");
    const exported = users_to_csv(await list_employees(true));
    const before = await stored();

    // After the export: fields changed in the program, one employee gone
    // (the file brings it back as a new one) and one given a hire date the
    // file's empty cell clears again.
    await run_sql("UPDATE users SET department = 'Changed', name = 'Changed' WHERE uid IN (1, 2, 3, 5)");
    await run_sql("UPDATE users SET hire_date = '2025-01-01' WHERE uid = 4");
    await run_sql('DELETE FROM users WHERE uid = 2');

    const { users, errors, warnings } = parse_users_csv(exported);
    expect(errors).toEqual([]);
    // The export lists by name: Hana, Omar, Rami, Yara, then أمل.
    expect(warnings).toEqual([
      'Row 4: hire date \u201c10/06/2025\u201d is not a date \u2014 the row is imported without it; an existing employee keeps its stored hire date',
      'Row 5: hire date \u201cJune 2025\u201d is not a date \u2014 the row is imported without it; an existing employee keeps its stored hire date',
      'Row 6: hire date \u201cJune 2025\u201d is not a date \u2014 the row is imported without it; an existing employee keeps its stored hire date',
    ]);
    expect(await upsert_employees_from_csv(users)).toBe(5);

    const after = await stored();
    const gone = before.find((row) => row.user_id === '202')!;
    expect(after).toEqual([
      ...before.filter((row) => row.user_id !== '202'),
      // New under the next uid, with every field of the file and no hire date.
      { ...gone, uid: 6, hire_date: null },
    ]);
  });
});
