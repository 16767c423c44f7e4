// Which employee each user slot of a terminal belongs to, and the single
// statements the identity-mapped merge of terminal users is built from.
import { open_ui_database } from '../../database';
import { OneCall, run_statement, type CallStatement } from '../one_call';
import { row_sources } from '../placeholders';
import type { DeviceUserMapping, MappingStatus, UserRecord } from './shapes';

export async function list_device_user_mappings(serial: string): Promise<DeviceUserMapping[]> {
  const db = await open_ui_database();
  return db.select(
    'SELECT m.device_serial, m.device_uid, m.device_user_id, m.canonical_uid, m.status, m.match_method, ' +
      'm.first_seen_at, m.last_seen_at, u.user_id AS canonical_user_id ' +
      'FROM device_user_mappings m LEFT JOIN users u ON u.uid = m.canonical_uid ' +
      'WHERE m.device_serial = $1 ORDER BY m.device_uid',
    [serial],
  );
}

// One row per user number and one per employee on each terminal: the row
// written now wins, and older rows holding the same number or employee go.
export function mapping_write(
  device_serial: string,
  device_uid: number,
  device_user_id: string,
  canonical_uid: number | null,
  status: MappingStatus = 'linked',
  match_method = 'exact_user_id',
): CallStatement[] {
  const values = [device_serial, device_uid, device_user_id, canonical_uid, status, match_method];
  return [
    {
      text: "DELETE FROM device_user_mappings WHERE device_serial = $1 AND device_user_id = $3 AND $3 <> '' AND device_uid <> $2",
      values: values.slice(0, 3),
    },
    {
      text: 'DELETE FROM device_user_mappings WHERE device_serial = $1 AND canonical_uid = $3 AND device_uid <> $2',
      values: [device_serial, device_uid, canonical_uid],
    },
    {
      text:
        'INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid, status, match_method, last_seen_at) ' +
        "VALUES ($1, $2, $3, $4, $5, $6, datetime('now')) " +
        'ON CONFLICT(device_serial, device_uid) DO UPDATE SET device_user_id = excluded.device_user_id, ' +
        'canonical_uid = excluded.canonical_uid, status = excluded.status, match_method = excluded.match_method, ' +
        "last_seen_at = datetime('now')",
      values,
    },
  ];
}

export async function upsert_device_user_mapping(
  ...mapping: Parameters<typeof mapping_write>
): Promise<void> {
  const call = new OneCall();
  for (const statement of mapping_write(...mapping)) call.add(statement);
  await call.run(await open_ui_database());
}

// One change of the rows of some slots of a terminal, in one statement.
function slots_update(device_serial: string, device_uids: number[], assignment: string): CallStatement {
  return {
    text: `UPDATE device_user_mappings SET ${assignment} WHERE device_serial = $1 AND device_uid IN (SELECT value FROM json_each($2))`,
    values: [device_serial, JSON.stringify(device_uids)],
  };
}

// The users of a pass whose rows already say what the pass would write: one
// statement records that the terminal still holds them.
export const mappings_touch = (device_serial: string, device_uids: number[]) =>
  slots_update(device_serial, device_uids, "last_seen_at = datetime('now')");

export async function touch_device_user_mappings(device_serial: string, device_uids: number[]): Promise<void> {
  if (device_uids.length === 0) return;
  await run_statement(await open_ui_database(), mappings_touch(device_serial, device_uids));
}

export const device_mapping_not_found = 'device_mapping_not_found';
export const canonical_user_not_found = 'canonical_user_not_found';
export const device_user_already_linked = 'device_user_already_linked';

export async function link_device_user(serial: string, device_uid: number, canonical_uid: number): Promise<void> {
  const mappings = await list_device_user_mappings(serial);
  const mapping = mappings.find((row) => row.device_uid === device_uid);
  if (mapping === undefined) throw device_mapping_not_found;
  const db = await open_ui_database();
  const employees = await db.select('SELECT uid FROM users WHERE uid = $1 AND deleted_at IS NULL', [canonical_uid]);
  if (employees.length === 0) throw canonical_user_not_found;
  const taken = mappings.some(
    (row) => row.device_uid !== device_uid && row.status !== 'retired' && row.canonical_uid === canonical_uid,
  );
  if (taken) throw device_user_already_linked;
  await upsert_device_user_mapping(serial, device_uid, mapping.device_user_id, canonical_uid, 'linked', 'admin_review');
}

// --- statements of the identity-mapped merge -------------------------------

// Terminal users become new employees under the next free uids, in order;
// the result is their uids in the same order.
export async function insert_terminal_employees(users: UserRecord[]): Promise<number[]> {
  if (users.length === 0) return [];
  const db = await open_ui_database();
  const rows = users.map((user) => [user.user_id, user.name, user.privilege, user.password, user.group_id, user.card]);
  const uids: number[] = [];
  for (const source of row_sources(rows, 6, { place: true })) {
    const inserted = await db.select<{ uid: number }>(
      'INSERT INTO users (uid, user_id, name, privilege, password, group_id, card, source, needs_push, ' +
        'email, phone, department, title, hire_date, notes, updated_at) ' +
        'SELECT (SELECT COALESCE(MAX(uid), 0) FROM users) + place + 1, column1, column2, column3, column4, column5, column6, ' +
        `'device', 0, '', '', '', '', '', '', datetime('now') FROM (${source.text}) WHERE true RETURNING uid`,
      source.values,
    );
    // Given out one after another in the users' order.
    uids.push(...inserted.map((row) => Number(row.uid)).sort((a, b) => a - b));
  }
  return uids;
}

// A terminal user becomes a new employee under the next free uid; the result
// is that uid (0 when the database reports none).
export async function insert_terminal_employee(user: UserRecord): Promise<number> {
  return (await insert_terminal_employees([user]))[0] ?? 0;
}

// A terminal other than `serial` on which the employee is linked, if any.
export async function find_other_linked_terminal(canonical_uid: number, serial: string): Promise<string | null> {
  const db = await open_ui_database();
  const rows = await db.select<{ device_serial: string }>(
    "SELECT device_serial FROM device_user_mappings WHERE canonical_uid = $1 AND device_serial <> $2 AND status = 'linked' LIMIT 1",
    [canonical_uid, serial],
  );
  return rows[0]?.device_serial ?? null;
}

// An employee with a local change waiting to be pushed keeps their fields.
export function employee_fields_update(canonical_uid: number, user: UserRecord): CallStatement {
  return {
    text:
      'UPDATE users SET name = $1, privilege = $2, password = $3, group_id = $4, card = $5, ' +
      "updated_at = datetime('now') WHERE uid = $6 AND needs_push = 0",
    values: [user.name, user.privilege, user.password, user.group_id, user.card, canonical_uid],
  };
}

export async function update_terminal_employee_fields(canonical_uid: number, user: UserRecord): Promise<number> {
  return (await run_statement(await open_ui_database(), employee_fields_update(canonical_uid, user))).rowsAffected;
}

// Slots no longer on the terminal.
export const mappings_retirement = (serial: string, device_uids: number[]) =>
  slots_update(serial, device_uids, "status = 'retired'");

export async function retire_device_user_mapping(serial: string, device_uid: number): Promise<void> {
  await run_statement(await open_ui_database(), mappings_retirement(serial, [device_uid]));
}
