// Which employee each user slot of a terminal belongs to, and the single
// statements the identity-mapped merge of terminal users is built from.
import { open_ui_database } from '../../database';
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
export async function upsert_device_user_mapping(
  device_serial: string,
  device_uid: number,
  device_user_id: string,
  canonical_uid: number | null,
  status: MappingStatus = 'linked',
  match_method = 'exact_user_id',
): Promise<void> {
  const db = await open_ui_database();
  if (device_user_id !== '') {
    await db.execute(
      'DELETE FROM device_user_mappings WHERE device_serial = $1 AND device_user_id = $2 AND device_uid <> $3',
      [device_serial, device_user_id, device_uid],
    );
  }
  if (canonical_uid !== null) {
    await db.execute(
      'DELETE FROM device_user_mappings WHERE device_serial = $1 AND canonical_uid = $2 AND device_uid <> $3',
      [device_serial, canonical_uid, device_uid],
    );
  }
  await db.execute(
    'INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid, status, match_method, last_seen_at) ' +
      "VALUES ($1, $2, $3, $4, $5, $6, datetime('now')) " +
      'ON CONFLICT(device_serial, device_uid) DO UPDATE SET device_user_id = excluded.device_user_id, ' +
      'canonical_uid = excluded.canonical_uid, status = excluded.status, match_method = excluded.match_method, ' +
      "last_seen_at = datetime('now')",
    [device_serial, device_uid, device_user_id, canonical_uid, status, match_method],
  );
}

// The users of a pass whose rows already say what the pass would write: one
// statement records that the terminal still holds them.
export async function touch_device_user_mappings(device_serial: string, device_uids: number[]): Promise<void> {
  if (device_uids.length === 0) return;
  const db = await open_ui_database();
  await db.execute(
    "UPDATE device_user_mappings SET last_seen_at = datetime('now') " +
      'WHERE device_serial = $1 AND device_uid IN (SELECT value FROM json_each($2))',
    [device_serial, JSON.stringify(device_uids)],
  );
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

// A terminal user becomes a new employee under the next free uid; the result
// is that uid (0 when the database reports none).
export async function insert_terminal_employee(user: UserRecord): Promise<number> {
  const db = await open_ui_database();
  const result = await db.execute(
    'INSERT INTO users (uid, user_id, name, privilege, password, group_id, card, source, needs_push, ' +
      'email, phone, department, title, hire_date, notes, updated_at) ' +
      "VALUES ((SELECT COALESCE(MAX(uid), 0) + 1 FROM users), $1, $2, $3, $4, $5, $6, 'device', 0, " +
      "'', '', '', '', '', '', datetime('now'))",
    [user.user_id, user.name, user.privilege, user.password, user.group_id, user.card],
  );
  return result.lastInsertId ?? 0;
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
export async function update_terminal_employee_fields(canonical_uid: number, user: UserRecord): Promise<number> {
  const db = await open_ui_database();
  const result = await db.execute(
    'UPDATE users SET name = $1, privilege = $2, password = $3, group_id = $4, card = $5, ' +
      "updated_at = datetime('now') WHERE uid = $6 AND needs_push = 0",
    [user.name, user.privilege, user.password, user.group_id, user.card, canonical_uid],
  );
  return result.rowsAffected;
}

export async function retire_device_user_mapping(serial: string, device_uid: number): Promise<void> {
  const db = await open_ui_database();
  await db.execute(
    "UPDATE device_user_mappings SET status = 'retired' WHERE device_serial = $1 AND device_uid = $2",
    [serial, device_uid],
  );
}
