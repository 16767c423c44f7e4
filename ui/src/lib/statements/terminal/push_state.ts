// What was last written of each employee to each terminal, and the clearing
// of an employee's push flag once every terminal holds the change.
import { open_ui_database, schedule_reencryption } from '../../database';
import type { SettledPushEntry, UserSyncState } from './shapes';

export async function list_user_sync_states(serial: string): Promise<UserSyncState[]> {
  const db = await open_ui_database();
  return db.select('SELECT * FROM device_user_sync_state WHERE device_serial = $1', [serial]);
}

export async function record_user_push_result(
  device_serial: string,
  canonical_uid: number,
  device_uid: number,
  last_pushed_hash: string,
  status: string,
  last_error = '',
): Promise<void> {
  const db = await open_ui_database();
  await db.execute(
    'INSERT INTO device_user_sync_state (device_serial, canonical_uid, device_uid, last_pushed_hash, last_pushed_at, status, last_error, updated_at) ' +
      "VALUES ($1, $2, $3, $4, datetime('now'), $5, $6, datetime('now')) " +
      'ON CONFLICT(device_serial, canonical_uid) DO UPDATE SET device_uid = excluded.device_uid, ' +
      'last_pushed_hash = excluded.last_pushed_hash, status = excluded.status, last_error = excluded.last_error, ' +
      "last_pushed_at = datetime('now'), updated_at = datetime('now')",
    [device_serial, canonical_uid, device_uid, last_pushed_hash, status, last_error],
  );
}

const settled_states = new Set(['success', 'deleted']);

// An employee's local change counts as written once every enabled terminal
// that syncs users holds it under the employee's current fingerprint. The
// states are read, and the settled flags cleared, in one statement each
// however large the register.
export async function clear_settled_push_flags(entries: SettledPushEntry[]): Promise<number> {
  if (entries.length === 0) return 0;
  const db = await open_ui_database();
  const terminals = await db.select<{ serial: string }>(
    'SELECT serial FROM managed_devices WHERE enabled = 1 AND sync_users = 1',
  );
  if (terminals.length === 0) return 0;
  const uids = JSON.stringify(entries.map((entry) => entry.canonical_uid));
  const states = await db.select<{ canonical_uid: number; device_serial: string; last_pushed_hash: string; status: string }>(
    'SELECT s.canonical_uid, s.device_serial, s.last_pushed_hash, s.status FROM device_user_sync_state s ' +
      'JOIN users u ON u.uid = s.canonical_uid WHERE u.needs_push = 1 AND s.canonical_uid IN (SELECT value FROM json_each($1))',
    [uids],
  );
  const states_of = new Map<number, typeof states>();
  for (const state of states) {
    const uid = Number(state.canonical_uid);
    states_of.set(uid, [...(states_of.get(uid) ?? []), state]);
  }
  const settled = entries.filter((entry) => {
    const held = states_of.get(entry.canonical_uid) ?? [];
    return terminals.every(({ serial }) =>
      held.some(
        (state) =>
          state.device_serial === serial && settled_states.has(state.status) && state.last_pushed_hash === entry.desired_hash,
      ),
    );
  });
  if (settled.length === 0) return 0;
  const result = await db.execute(
    'UPDATE users SET needs_push = 0 WHERE needs_push = 1 AND uid IN (SELECT value FROM json_each($1))',
    [JSON.stringify(settled.map((entry) => entry.canonical_uid))],
  );
  const cleared = result.rowsAffected;
  if (cleared > 0) schedule_reencryption();
  return cleared;
}
