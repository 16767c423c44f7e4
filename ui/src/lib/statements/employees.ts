// Statements on the employee register (users), issued over the interface's own
// connection. Every value goes through a placeholder; the only numbers spliced
// into statement text are existing uids and row numbers this code produced.
import { open_ui_database, ui_database_at_hand, rows_per_insert, schedule_reencryption, type SqlValue } from '../database';

export type Row = Record<string, unknown>;

export type EmployeeInput = {
  user_id?: string;
  name?: string;
  privilege?: number;
  password?: string;
  group_id?: string;
  card?: number;
  email?: string;
  phone?: string;
  department?: string;
  title?: string;
  hire_date?: string | null;
  notes?: string;
  pay_mode?: string | null;
  hourly_rate_cents?: number | null;
  monthly_salary_cents?: number | null;
  expected_schedule_enabled?: number | null;
  expected_work_minutes?: number | null;
  expected_start_time?: string | null;
  expected_schedule_days?: number | null;
};

export async function list_employees(include_deleted = false): Promise<Row[]> {
  const db = ui_database_at_hand() ?? (await open_ui_database());
  const where = include_deleted ? '' : ' WHERE deleted_at IS NULL';
  return db.select(`SELECT * FROM users${where} ORDER BY name ASC`);
}

export async function find_other_employee_with_user_id(user_id: string, own_uid: number | null): Promise<Row | null> {
  const db = await open_ui_database();
  const rows = await db.select<Row>('SELECT * FROM users WHERE user_id = $1', [user_id]);
  return rows.find((row) => row.uid !== own_uid) ?? null;
}

const schedule_updates: Array<[keyof EmployeeInput, string]> = [
  ['expected_work_minutes', 'UPDATE users SET expected_work_minutes = $1 WHERE uid = $2'],
  ['expected_start_time', 'UPDATE users SET expected_start_time = $1 WHERE uid = $2'],
  ['expected_schedule_enabled', 'UPDATE users SET expected_schedule_enabled = $1 WHERE uid = $2'],
  ['expected_schedule_days', 'UPDATE users SET expected_schedule_days = $1 WHERE uid = $2'],
];

export async function insert_local_employee(input: EmployeeInput): Promise<number> {
  const db = await open_ui_database();
  const result = await db.execute(
    'INSERT INTO users (uid, user_id, name, privilege, password, group_id, card, source, needs_push, email, phone, department, title, hire_date, notes, updated_at) ' +
      "VALUES ((SELECT COALESCE(MAX(uid), 0) + 1 FROM users), $1, $2, $3, $4, $5, $6, 'local', 1, $7, $8, $9, $10, $11, $12, datetime('now'))",
    [
      input.user_id ?? null,
      input.name ?? null,
      input.privilege ?? 0,
      input.password ?? '',
      input.group_id ?? '',
      input.card ?? 0,
      input.email ?? '',
      input.phone ?? '',
      input.department ?? '',
      input.title ?? '',
      input.hire_date ?? null,
      input.notes ?? '',
    ],
  );
  const uid = result.lastInsertId ?? 0;
  for (const [field, statement] of schedule_updates) {
    if (field in input) await db.execute(statement, [(input[field] ?? null) as SqlValue, uid]);
  }
  return uid;
}

const editable_fields: Array<keyof EmployeeInput> = [
  'user_id',
  'name',
  'privilege',
  'password',
  'group_id',
  'card',
  'email',
  'phone',
  'department',
  'title',
  'hire_date',
  'notes',
  'pay_mode',
  'hourly_rate_cents',
  'monthly_salary_cents',
  'expected_schedule_enabled',
  'expected_work_minutes',
  'expected_start_time',
  'expected_schedule_days',
];

// The fields a terminal holds: changing one needs a push to the terminals.
const terminal_fields = new Set<keyof EmployeeInput>(['user_id', 'name', 'privilege', 'password', 'group_id', 'card']);

// With `previous` (the stored row), a terminal field asks for a push only
// when its value differs: a sheet saves every field, and a phone or schedule
// edit leaves the terminals nothing to learn.
export async function update_employee_fields(uid: number, changes: EmployeeInput, previous: Record<string, unknown> | null = null): Promise<void> {
  const assignments: string[] = [];
  const values: SqlValue[] = [];
  let push = false;
  const differs = (field: keyof EmployeeInput) => previous === null || String(previous[field] ?? '') !== String(changes[field] ?? '');
  for (const field of editable_fields) {
    if (!(field in changes)) continue;
    values.push((changes[field] ?? null) as SqlValue);
    assignments.push(`${field} = $${values.length}`);
    if (terminal_fields.has(field) && differs(field)) push = true;
  }
  if (assignments.length === 0) return;
  if (push) assignments.push('needs_push = 1');
  assignments.push("updated_at = datetime('now')");
  values.push(uid);
  const db = await open_ui_database();
  await db.execute(`UPDATE users SET ${assignments.join(', ')} WHERE uid = $${values.length}`, values);
}

export async function soft_delete_employee(uid: number): Promise<void> {
  const db = await open_ui_database();
  await db.execute(
    "UPDATE users SET deleted_at = datetime('now'), needs_push = 1, updated_at = datetime('now') WHERE uid = $1",
    [uid],
  );
}

export async function restore_employee(uid: number): Promise<void> {
  const db = await open_ui_database();
  await db.execute("UPDATE users SET deleted_at = NULL, needs_push = 1, updated_at = datetime('now') WHERE uid = $1", [uid]);
}

export async function count_employees_pending_push(): Promise<number> {
  const db = await open_ui_database();
  const rows = await db.select<{ c: number }>('SELECT COUNT(*) AS c FROM users WHERE needs_push = 1');
  return Number(rows[0]?.c ?? 0);
}

// `keeps_hire_date`: the file's hire date did not read, so an existing
// employee keeps the one stored and a new one gets none.
export type CsvEmployee = EmployeeInput & { user_id: string; keeps_hire_date?: boolean };

// `on_chunk` hears the number of records written after each chunk, so a
// long import can show its progress.
export async function upsert_employees_from_csv(
  input: CsvEmployee[],
  on_chunk?: (written: number, total: number) => void,
): Promise<number> {
  if (input.length === 0) return 0;
  // One row per terminal number: a later line wins, at the earlier one's place.
  const by_user_id = new Map<string, CsvEmployee>();
  for (const row of input) by_user_id.set(row.user_id, row);
  const rows = [...by_user_id.values()];
  const db = await open_ui_database();
  const existing = await db.select<{ uid: number; user_id: string }>(
    `SELECT uid, user_id FROM users WHERE user_id IN (${rows.map((_, index) => `$${index + 1}`).join(', ')})`,
    rows.map((row) => row.user_id),
  );
  const uid_of = new Map<string, number>();
  for (const row of existing) {
    const uid = Number(row.uid);
    // Only a safe integer may stand in the statement text.
    if (Number.isSafeInteger(uid)) uid_of.set(String(row.user_id), uid);
  }
  for (let start = 0; start < rows.length; start += rows_per_insert) {
    const chunk = rows.slice(start, start + rows_per_insert);
    const values: SqlValue[] = [];
    const keeping_uids: number[] = [];
    let new_rows = 0;
    const tuples = chunk.map((row) => {
      const existing_uid = uid_of.get(row.user_id);
      if (row.keeps_hire_date && existing_uid !== undefined) keeping_uids.push(existing_uid);
      const uid = existing_uid !== undefined ? String(existing_uid) : `(SELECT COALESCE(MAX(uid), 0) FROM users) + ${++new_rows}`;
      const first = values.length + 1;
      values.push(
        row.user_id,
        row.name ?? null,
        row.privilege ?? 0,
        row.password ?? '',
        row.group_id ?? '',
        row.card ?? 0,
        row.email ?? '',
        row.phone ?? '',
        row.department ?? '',
        row.title ?? '',
        row.hire_date ?? null,
        row.notes ?? '',
      );
      const slots = Array.from({ length: 12 }, (_, index) => `$${first + index}`).join(', ');
      return `(${uid}, ${slots}, 'usb_import', 1, datetime('now'))`;
    });
    // The employees that keep their stored hire date, bound after the rows.
    const kept = keeping_uids.map((uid) => `$${values.push(uid)}`);
    const hire_date_update =
      kept.length === 0 ? 'excluded.hire_date' : `CASE WHEN users.uid IN (${kept.join(', ')}) THEN users.hire_date ELSE excluded.hire_date END`;
    await db.execute(
      'INSERT INTO users (uid, user_id, name, privilege, password, group_id, card, email, phone, department, title, hire_date, notes, source, needs_push, updated_at) VALUES ' +
        tuples.join(', ') +
        ` ON CONFLICT(uid) DO UPDATE SET name = excluded.name, privilege = excluded.privilege, group_id = excluded.group_id, card = excluded.card, email = excluded.email, phone = excluded.phone, department = excluded.department, title = excluded.title, hire_date = ${hire_date_update}, notes = excluded.notes, needs_push = 1, updated_at = datetime('now')`,
      values,
    );
    for (const row of chunk) {
      if (row.expected_work_minutes !== undefined && row.expected_work_minutes !== null) {
        await db.execute('UPDATE users SET expected_work_minutes = $1 WHERE user_id = $2', [
          row.expected_work_minutes,
          row.user_id,
        ]);
      }
    }
    on_chunk?.(start + chunk.length, rows.length);
  }
  schedule_reencryption();
  return rows.length;
}

// Tables that name an employee by uid and follow a renumbering.
const renumbered_tables = [
  'shift_templates',
  'shift_assignments',
  'leave_requests',
  'pay_item_assignments',
  'payroll_entries',
  'payroll_adjustments',
] as const;

// Tables that name an employee by uid but hold money or delivery records; an
// employee named in any of them keeps its uid, so no ledger row can be left
// pointing at the old number.
const renumber_blocking_tables = [
  'salary_history',
  'employee_deductions',
  'employee_loans',
  'payroll_late_deductions',
  'payroll_late_overrides',
  'payroll_late_override_events',
  'payroll_whatsapp_consents',
  'payroll_whatsapp_deliveries',
] as const;

// Moves an employee to another uid (a terminal slot). Refused, nothing
// written, when the new uid is taken or a payroll ledger names the employee.
// Each table is its own statement; the terminal mappings and push state
// follow the users row through their ON UPDATE CASCADE references.
export async function renumber_user_uid(old_uid: number, new_uid: number): Promise<void> {
  const db = await open_ui_database();
  const taken = await db.select('SELECT 1 FROM users WHERE uid = $1', [new_uid]);
  if (taken.length > 0) throw `Renumber employee: uid ${new_uid} is already taken`;
  for (const table of renumber_blocking_tables) {
    const rows = await db.select(`SELECT 1 FROM ${table} WHERE user_id = $1 LIMIT 1`, [old_uid]);
    if (rows.length > 0) throw `Renumber employee: uid ${old_uid} has rows in ${table}`;
  }
  await db.execute('UPDATE users SET uid = $1 WHERE uid = $2', [new_uid, old_uid]);
  for (const table of renumbered_tables) {
    await db.execute(`UPDATE ${table} SET user_id = $1 WHERE user_id = $2`, [new_uid, old_uid]);
  }
  schedule_reencryption();
}

export async function first_punch_date_of_employee(user_id: string): Promise<string | null> {
  const db = await open_ui_database();
  const rows = await db.select<{ first_date: string | null }>(
    "SELECT MIN(date(replace(timestamp, 'T', ' '))) AS first_date FROM attendance WHERE user_id = $1 AND deleted_at IS NULL",
    [user_id],
  );
  return rows[0]?.first_date ?? null;
}

export async function punch_date_range_of_employee(user_id: string): Promise<{ from: string; to: string } | null> {
  const db = await open_ui_database();
  const rows = await db.select<{ from_date: string | null; to_date: string | null }>(
    'SELECT MIN(SUBSTR(timestamp, 1, 10)) AS from_date, MAX(SUBSTR(timestamp, 1, 10)) AS to_date FROM attendance WHERE user_id = $1 AND deleted_at IS NULL',
    [user_id],
  );
  const row = rows[0];
  if (!row || !row.from_date || !row.to_date) return null;
  return { from: row.from_date, to: row.to_date };
}
