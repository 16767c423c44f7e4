// The register of managed terminals, their sync runs and the history of the
// identities they reported when connected.
import { open_ui_database, type SqlValue } from '../../database';
import { note_register_change } from './register_revision.svelte';
import type { DeviceInfo, ManagedDevice, ManagedDeviceOptions, SyncStatus, TerminalIdentity } from './shapes';

export async function register_managed_device(
  identity: DeviceInfo,
  ip: string,
  port: number,
  password: number,
  location = '',
): Promise<void> {
  const db = await open_ui_database();
  await db.execute(
    'INSERT INTO managed_devices (serial, device_name, firmware, platform, mac, ip, port, password, location, ' +
      'enabled, sync_attendance, sync_users, last_seen_at, last_sync_status, updated_at) ' +
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 1, 1, 1, datetime('now'), 'never', datetime('now')) " +
      'ON CONFLICT(serial) DO UPDATE SET device_name = excluded.device_name, firmware = excluded.firmware, ' +
      'platform = excluded.platform, mac = excluded.mac, ip = excluded.ip, port = excluded.port, ' +
      'password = excluded.password, ' +
      "location = CASE WHEN excluded.location <> '' THEN excluded.location ELSE managed_devices.location END, " +
      "enabled = 1, last_seen_at = datetime('now'), updated_at = datetime('now')",
    [identity.serial, identity.device_name, identity.firmware, identity.platform, identity.mac, ip, port, password, location],
  );
  note_register_change();
}

export async function list_managed_devices(include_disabled = false): Promise<ManagedDevice[]> {
  const db = await open_ui_database();
  const where = include_disabled ? '' : ' WHERE enabled = 1';
  return db.select(
    `SELECT * FROM managed_devices${where} ORDER BY location COLLATE NOCASE, device_name COLLATE NOCASE, serial`,
  );
}

// The only names ever spliced into a statement here, in the order they appear.
const option_columns = ['location', 'enabled', 'sync_attendance', 'sync_users'] as const;

export async function update_managed_device_options(serial: string, changes: ManagedDeviceOptions): Promise<void> {
  const columns: string[] = [];
  const values: SqlValue[] = [];
  for (const column of option_columns) {
    const value = changes[column];
    if (value === undefined) continue;
    values.push(typeof value === 'boolean' ? (value ? 1 : 0) : value);
    columns.push(`${column} = $${values.length}`);
  }
  if (columns.length === 0) return;
  const db = await open_ui_database();
  await db.execute(
    `UPDATE managed_devices SET ${columns.join(', ')}, updated_at = datetime('now') WHERE serial = $${values.length + 1}`,
    [...values, serial],
  );
  note_register_change();
}

export async function update_managed_device_address(
  serial: string,
  ip: string,
  port: number,
  password: number,
): Promise<void> {
  const db = await open_ui_database();
  await db.execute(
    "UPDATE managed_devices SET ip = $1, port = $2, password = $3, updated_at = datetime('now') WHERE serial = $4",
    [ip, port, password, serial],
  );
  note_register_change();
}

export async function disable_managed_device(serial: string): Promise<void> {
  await update_managed_device_options(serial, { enabled: false });
}

export async function start_device_sync_run(serial: string): Promise<number> {
  const db = await open_ui_database();
  await db.execute(
    "UPDATE managed_devices SET last_sync_status = 'running', last_sync_error = '', last_seen_at = datetime('now'), " +
      "updated_at = datetime('now') WHERE serial = $1",
    [serial],
  );
  note_register_change();
  const result = await db.execute('INSERT INTO device_sync_runs (device_serial) VALUES ($1)', [serial]);
  return result.lastInsertId ?? 0;
}

export async function finish_device_sync_run(
  run_id: number,
  serial: string,
  status: SyncStatus,
  attendance_pulled = 0,
  users_pulled = 0,
  users_pushed = 0,
  users_deleted = 0,
  error = '',
): Promise<void> {
  const db = await open_ui_database();
  await db.execute(
    "UPDATE device_sync_runs SET finished_at = datetime('now'), status = $1, attendance_pulled = $2, " +
      'users_pulled = $3, users_pushed = $4, users_deleted = $5, error = $6 WHERE id = $7',
    [status, attendance_pulled, users_pulled, users_pushed, users_deleted, error, run_id],
  );
  await db.execute(
    "UPDATE managed_devices SET last_sync_status = $1, last_sync_error = $2, last_seen_at = datetime('now'), " +
      "last_attendance_sync_at = CASE WHEN $3 > 0 THEN datetime('now') ELSE last_attendance_sync_at END, " +
      "last_users_sync_at = CASE WHEN $4 > 0 THEN datetime('now') ELSE last_users_sync_at END, " +
      "updated_at = datetime('now') WHERE serial = $5",
    [status, error, attendance_pulled, users_pulled, serial],
  );
  note_register_change();
}

// --- terminal identities ---------------------------------------------------

export async function record_terminal_identity(identity: DeviceInfo, ip: string, port: number): Promise<void> {
  const db = await open_ui_database();
  await db.execute(
    'INSERT INTO device_info (serial, firmware, platform, device_name, mac, ip, port) VALUES ($1, $2, $3, $4, $5, $6, $7)',
    [identity.serial, identity.firmware, identity.platform, identity.device_name, identity.mac, ip, port],
  );
}

export async function recent_terminal_identities(): Promise<TerminalIdentity[]> {
  const db = await open_ui_database();
  return db.select('SELECT * FROM device_info ORDER BY synced_at DESC LIMIT 5');
}

export async function terminal_identity_history(serial: string): Promise<TerminalIdentity[]> {
  const db = await open_ui_database();
  return db.select('SELECT * FROM device_info WHERE serial = $1 ORDER BY synced_at DESC', [serial]);
}
