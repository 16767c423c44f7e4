// The user sync of one terminal: statements on the real program (loopback
// host), the terminal's commands answered here.
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { calls, run_sql, select_sql, start_host_answering, stop_host, with_host } from '../statements/loopback_host';

vi.mock('../database', async (original) => ({
  ...(await original<typeof import('../database')>()),
  schedule_reencryption: () => undefined,
}));

import { register_managed_device, type UserRecord } from '../statements';
import { layout_memory, reset_layout_memory } from './layout_memory.svelte';
import { sync_terminal_users } from './user_sync';

const serial = 'USYNC1';

type Call = { name: string; args: Record<string, unknown> };
const terminal = {
  users: [] as UserRecord[],
  calls: [] as Call[],
  // Each command's answers, first one first; absent: the default answer.
  scripted: {} as Record<string, Array<() => unknown>>,
};
const answered = new Set(['get_users', 'device_write_user', 'device_delete_user']);

function answer(name: string, args: Record<string, unknown>): Promise<unknown> | undefined {
  if (!answered.has(name)) return undefined;
  terminal.calls.push({ name, args });
  const next = terminal.scripted[name]?.shift();
  if (next) return Promise.resolve().then(next);
  if (name === 'get_users') return Promise.resolve(terminal.users);
  if (name === 'device_write_user') return Promise.resolve({ serial, width: args.userRecWidth ?? 28 });
  return Promise.resolve(null);
}

const writes = () => terminal.calls.filter((call) => call.name === 'device_write_user');

async function employee(uid: number, user_id: string, name: string) {
  await run_sql(
    "INSERT INTO users (uid, user_id, name, privilege, password, group_id, card, source, needs_push) VALUES ($1, $2, $3, 0, '', '', 0, 'local', 1)",
    [uid, user_id, name],
  );
}

describe.skipIf(!with_host)('user sync of one terminal', () => {
  beforeAll(() => start_host_answering(answer), 60_000);
  afterAll(stop_host);

  beforeEach(async () => {
    terminal.users = [];
    terminal.calls = [];
    terminal.scripted = {};
    reset_layout_memory();
    for (const table of ['device_user_sync_state', 'device_user_mappings', 'device_profiles', 'managed_devices', 'users']) {
      await run_sql(`DELETE FROM ${table}`);
    }
    await register_managed_device(
      { serial, firmware: 'Ver 6.60', platform: 'ZEM560', device_name: 'Door', mac: '00:17:61:00:00:01' },
      '10.0.0.9',
      4370,
      0,
    );
  });

  // Once the terminal holds the register, a pass reads each table once and
  // writes only the marks of the users it saw.
  test('a pass over a terminal that already holds the register reads each table once and writes only the seen marks', async () => {
    await employee(1, '100', 'Amal');
    await employee(2, '200', 'Badr');
    await sync_terminal_users(serial);
    terminal.users = writes().map((call) => call.args.user as UserRecord);
    await sync_terminal_users(serial);

    calls.length = 0;
    terminal.calls = [];
    const result = await sync_terminal_users(serial);
    expect(result).toMatchObject({ pulled: 2, pushed: 0, deleted: 0, needsReview: 0, created: 0 });
    const statements = calls.filter((call) => call.name.startsWith('plugin:sql|s') || call.name.startsWith('plugin:sql|e'));
    const reads_of = (table: string) => statements.filter((call) => new RegExp(`^SELECT .* FROM ${table}\\b`, 's').test(call.query)).length;
    expect({ users: reads_of('users'), mappings: reads_of('device_user_mappings m'), states: reads_of('device_user_sync_state') }).toEqual({
      users: 1,
      mappings: 1,
      states: 1,
    });
    expect(statements.filter((call) => /^\s*(INSERT|UPDATE|DELETE)/i.test(call.query)).map((call) => call.query)).toEqual([
      expect.stringMatching(/^UPDATE device_user_mappings SET last_seen_at/),
    ]);
  });

  // Each bridge call is a round trip and each write its own commit: the merge
  // writes in one call and each slot found holding its employee costs none.
  test('a first sync of 8 users makes at most 8 bridge statements', async () => {
    terminal.users = Array.from({ length: 8 }, (_, index) => ({
      uid: index + 1,
      user_id: String(101 + index),
      name: index % 2 === 0 ? `Worker ${index + 1}` : '',
      privilege: 0,
      password: '',
      group_id: '',
      card: 0,
    }));
    calls.length = 0;
    const result = await sync_terminal_users(serial);
    expect(result).toMatchObject({ pulled: 8, pushed: 0, created: 8, needsReview: 0, skipped: [] });
    const statements = calls.filter((call) => call.name === 'plugin:sql|select' || call.name === 'plugin:sql|execute');
    expect(statements.length).toBeLessThanOrEqual(8);
    expect(await select_sql('SELECT COUNT(*) AS n FROM device_user_mappings WHERE status = $1', ['linked'])).toEqual([{ n: 8 }]);
    expect(await select_sql('SELECT COUNT(*) AS n FROM device_user_sync_state WHERE status = $1', ['success'])).toEqual([{ n: 8 }]);
  });

  // The sync stops for good while the terminal takes its fourth write (the
  // window closed): the three writes made are recorded, and nothing else.
  test('a user sync interrupted after its third terminal write leaves the database recording exactly the writes made', async () => {
    for (const uid of [1, 2, 3, 4, 5]) await employee(uid, String(100 * uid), `Worker ${uid}`);
    const written = () => ({ serial, width: 72 });
    let fourth_started: () => void = () => undefined;
    const fourth = new Promise<void>((resolve) => (fourth_started = resolve));
    terminal.scripted.device_write_user = [
      written,
      written,
      written,
      () => {
        fourth_started();
        return new Promise(() => undefined);
      },
    ];
    void sync_terminal_users(serial);
    await fourth;
    expect(
      await select_sql('SELECT device_uid, device_user_id, canonical_uid, status, match_method FROM device_user_mappings ORDER BY device_uid'),
    ).toEqual([1, 2, 3].map((uid) => ({
      device_uid: uid,
      device_user_id: String(100 * uid),
      canonical_uid: uid,
      status: 'linked',
      match_method: 'central_roster',
    })));
    expect(await select_sql('SELECT canonical_uid, device_uid, status, last_pushed_hash FROM device_user_sync_state ORDER BY canonical_uid')).toEqual(
      [1, 2, 3].map((uid) => ({
        canonical_uid: uid,
        device_uid: uid,
        status: 'success',
        last_pushed_hash: JSON.stringify([String(100 * uid), `Worker ${uid}`, 0, '', '', 0]),
      })),
    );
  });

  test('a refused write is recorded with its text and skipped; the other items are done', async () => {
    await employee(1, '100', 'Amal');
    await employee(2, '200', 'Badr');
    await employee(3, '300', 'Dana');
    terminal.scripted.device_write_user = [
      () => ({ serial, width: 28 }),
      () => {
        throw { type: 'Device', message: 'write refused by terminal' };
      },
    ];
    const result = await sync_terminal_users(serial);
    expect(result).toMatchObject({ pulled: 0, pushed: 2, deleted: 0, needsReview: 0, created: 0 });
    expect(result.skipped.map(({ user, reason }) => [(user as { uid: number }).uid, reason])).toEqual([[2, 'users.push.device_failed']]);
    expect(
      await select_sql('SELECT canonical_uid, device_uid, status, last_error, last_pushed_hash FROM device_user_sync_state ORDER BY canonical_uid'),
    ).toEqual([
      { canonical_uid: 1, device_uid: 1, status: 'success', last_error: '', last_pushed_hash: '["100","Amal",0,"","",0]' },
      { canonical_uid: 2, device_uid: 2, status: 'failed', last_error: 'write refused by terminal', last_pushed_hash: '' },
      { canonical_uid: 3, device_uid: 3, status: 'success', last_error: '', last_pushed_hash: '["300","Dana",0,"","",0]' },
    ]);
    expect(
      await select_sql('SELECT device_uid, device_user_id, canonical_uid, match_method FROM device_user_mappings ORDER BY device_uid'),
    ).toEqual([
      { device_uid: 1, device_user_id: '100', canonical_uid: 1, match_method: 'central_roster' },
      { device_uid: 3, device_user_id: '300', canonical_uid: 3, match_method: 'central_roster' },
    ]);
  });

  test('a width reported back by a write is remembered and used for the rest', async () => {
    await employee(1, '100', 'Amal');
    await employee(2, '200', 'Badr');
    await employee(3, '300', 'Dana');
    layout_memory.widths = { attRecWidth: null, userRecWidth: 28 };
    terminal.scripted.device_write_user = [() => ({ serial, width: 72 })];
    const result = await sync_terminal_users(serial);
    expect(result.pushed).toBe(3);
    expect(terminal.calls[0]).toEqual({ name: 'get_users', args: { userRecWidth: 28 } });
    expect(writes().map((call) => call.args.userRecWidth)).toEqual([28, 72, 72]);
    expect(writes().map((call) => (call.args.user as UserRecord).uid)).toEqual([1, 2, 3]);
    expect(layout_memory.widths.userRecWidth).toBe(72);
  });

  test('a failure reading the users fails the whole sync and writes nothing', async () => {
    await employee(1, '100', 'Amal');
    terminal.scripted.get_users = [
      () => {
        throw { type: 'Device', message: 'read failed' };
      },
    ];
    await expect(sync_terminal_users(serial)).rejects.toMatchObject({ message: 'read failed' });
    expect(writes()).toEqual([]);
    expect(await select_sql('SELECT * FROM device_user_mappings')).toEqual([]);
  });

  test('the users read are merged, none is written back to the terminal they came from, and a steady terminal is left alone', async () => {
    terminal.users = [
      { uid: 4, user_id: '400', name: ' ', privilege: 0, password: '', group_id: '', card: 0 },
      { uid: 5, user_id: '500', name: 'Omar', privilege: 0, password: '', group_id: '', card: 0 },
    ];
    const first = await sync_terminal_users(serial);
    expect(first).toMatchObject({ pulled: 2, pushed: 0, deleted: 0, skipped: [], created: 2, needsReview: 0 });
    expect(writes()).toEqual([]);
    expect(await select_sql('SELECT device_uid, status, last_pushed_hash FROM device_user_sync_state ORDER BY device_uid')).toEqual([
      { device_uid: 4, status: 'success', last_pushed_hash: '["400","NN-400",0,"","",0]' },
      { device_uid: 5, status: 'success', last_pushed_hash: '["500","Omar",0,"","",0]' },
    ]);
    terminal.calls = [];
    const second = await sync_terminal_users(serial);
    expect(second).toMatchObject({ pulled: 2, pushed: 0, deleted: 0, skipped: [], created: 0 });
    expect(writes()).toEqual([]);
  });
});
