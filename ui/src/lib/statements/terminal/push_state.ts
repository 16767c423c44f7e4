// What was last written of each employee to each terminal, and the clearing
// of an employee's push flag once every terminal holds the change.
import { open_ui_database, schedule_reencryption } from '../../database';
import { OneCall, run_statement, type CallStatement } from '../one_call';
import { mapping_write } from './mappings';
import type { SettledPushEntry, UserSyncState } from './shapes';

export async function list_user_sync_states(serial: string): Promise<UserSyncState[]> {
  const db = await open_ui_database();
  return db.select('SELECT * FROM device_user_sync_state WHERE device_serial = $1', [serial]);
}

const push_state_insert =
  'INSERT INTO device_user_sync_state (device_serial, canonical_uid, device_uid, last_pushed_hash, last_pushed_at, status, last_error, updated_at) ';
const push_state_conflict =
  'ON CONFLICT(device_serial, canonical_uid) DO UPDATE SET device_uid = excluded.device_uid, ' +
  'last_pushed_hash = excluded.last_pushed_hash, status = excluded.status, last_error = excluded.last_error, ' +
  "last_pushed_at = datetime('now'), updated_at = datetime('now')";

export function push_result(
  device_serial: string,
  canonical_uid: number,
  device_uid: number,
  last_pushed_hash: string,
  status: string,
  last_error = '',
): CallStatement {
  return {
    text: push_state_insert + "VALUES ($1, $2, $3, $4, datetime('now'), $5, $6, datetime('now')) " + push_state_conflict,
    values: [device_serial, canonical_uid, device_uid, last_pushed_hash, status, last_error],
  };
}

export async function record_user_push_result(...result: Parameters<typeof push_result>): Promise<void> {
  await run_statement(await open_ui_database(), push_result(...result));
}

// An employee the sync has just written into a slot: the slot's mapping and
// the push state in one commit, so an interruption keeps both or neither.
export async function record_terminal_write(
  device_serial: string,
  device_uid: number,
  device_user_id: string,
  canonical_uid: number,
  last_pushed_hash: string,
): Promise<void> {
  const call = new OneCall();
  for (const statement of mapping_write(device_serial, device_uid, device_user_id, canonical_uid, 'linked', 'central_roster')) {
    call.add(statement);
  }
  call.add(push_result(device_serial, canonical_uid, device_uid, last_pushed_hash, 'success'));
  await call.run(await open_ui_database());
}

export type HeldUser = { canonical_uid: number; device_uid: number; last_pushed_hash: string };

// Slots found already holding what a write would leave there count as
// written: one statement records them all.
export async function record_users_held(device_serial: string, held: HeldUser[]): Promise<void> {
  if (held.length === 0) return;
  const db = await open_ui_database();
  await db.execute(
    push_state_insert +
      "SELECT $1, json_extract(value, '$.canonical_uid'), json_extract(value, '$.device_uid'), " +
      "json_extract(value, '$.last_pushed_hash'), datetime('now'), 'success', '', datetime('now') FROM json_each($2) WHERE true " +
      push_state_conflict,
    [device_serial, JSON.stringify(held)],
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
