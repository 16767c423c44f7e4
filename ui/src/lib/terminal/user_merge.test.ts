// The identity-mapped merge of one terminal's users on the real program's
// database (loopback host).
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { calls, run_sql, select_sql, start_host, stop_host, with_host } from '../statements/loopback_host';

vi.mock('../database', async (original) => ({
  ...(await original<typeof import('../database')>()),
  schedule_reencryption: () => undefined,
}));

import { list_device_user_mappings, list_employees, register_managed_device, type UserRecord } from '../statements';
import { plan_user_push } from './push_plan';
import { merge_mapped_terminal_users } from './user_merge';
import type { PushEmployee } from './push_checks';

const here = 'MERGE1';
const elsewhere = 'MERGE2';

type Seed = { uid: number; user_id: string; name: string; source?: string; needs_push?: number; deleted_at?: string | null };

async function employee({ uid, user_id, name, source = 'device', needs_push = 0, deleted_at = null }: Seed) {
  await run_sql(
    'INSERT INTO users (uid, user_id, name, privilege, password, group_id, card, source, needs_push, deleted_at) ' +
      "VALUES ($1, $2, $3, 0, '', '1', 0, $4, $5, $6)",
    [uid, user_id, name, source, needs_push, deleted_at],
  );
}

async function mapping(serial: string, slot: number, user_id: string, canonical: number | null, status = 'linked', method = 'exact_user_id') {
  await run_sql(
    'INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid, status, match_method) VALUES ($1, $2, $3, $4, $5, $6)',
    [serial, slot, user_id, canonical, status, method],
  );
}

function user(uid: number, user_id: string, name: string): UserRecord {
  return { uid, user_id, name, privilege: 0, password: '', group_id: '1', card: 0 };
}

const row_of = async (slot: number, serial = here) =>
  (await list_device_user_mappings(serial)).find((row) => row.device_uid === slot);
const pick = (row: Awaited<ReturnType<typeof row_of>>) =>
  row && { user_id: row.device_user_id, canonical: row.canonical_uid, status: row.status, method: row.match_method };
const name_of = async (uid: number) => (await select_sql('SELECT name FROM users WHERE uid = $1', [uid]))[0]?.name;

describe.skipIf(!with_host)('identity-mapped merge of terminal users', () => {
  beforeAll(start_host, 60_000);
  afterAll(stop_host);

  beforeEach(async () => {
    for (const table of ['device_user_sync_state', 'device_user_mappings', 'managed_devices', 'users']) {
      await run_sql(`DELETE FROM ${table}`);
    }
    for (const serial of [here, elsewhere]) {
      await register_managed_device(
        { serial, firmware: 'Ver 6.60', platform: 'ZEM560', device_name: serial, mac: '00:17:61:00:00:01' },
        '10.0.0.9',
        4370,
        0,
      );
    }
  });

  test('an exact number links, a deleted employee too, and the plan then deletes it from the terminal', async () => {
    await employee({ uid: 1, user_id: '100', name: 'Amal' });
    await employee({ uid: 2, user_id: '200', name: 'Badr', deleted_at: '2026-01-01 00:00:00' });
    const users = [user(4, '100', 'Amal'), user(5, '200', 'Badr')];
    const result = await merge_mapped_terminal_users(here, users);
    expect(result).toMatchObject({ linked: 2, created: 0, needsReview: 0 });
    expect(pick(await row_of(4))).toEqual({ user_id: '100', canonical: 1, status: 'linked', method: 'exact_user_id' });
    expect(pick(await row_of(5))).toEqual({ user_id: '200', canonical: 2, status: 'linked', method: 'exact_user_id' });
    const plan = plan_user_push((await list_employees(true)) as PushEmployee[], users, result.mappings, []);
    expect(plan.items.filter((item) => item.action === 'delete').map((item) => [item.user.uid, item.slot])).toEqual([[2, 5]]);
  });

  test('what cannot be decided alone waits for review', async () => {
    await employee({ uid: 1, user_id: '300', name: 'One' });
    await employee({ uid: 2, user_id: '300', name: 'Two' });
    await employee({ uid: 3, user_id: '400', name: 'Dana' });
    await mapping(here, 7, '400', 3);
    const result = await merge_mapped_terminal_users(here, [user(6, '300', 'One'), user(7, '401', 'Someone'), user(8, ' ', 'NN-8')]);
    expect(result).toMatchObject({ linked: 0, created: 0, needsReview: 3 });
    expect(pick(await row_of(6))).toEqual({ user_id: '300', canonical: null, status: 'needs_review', method: 'duplicate_canonical_user_id' });
    expect(pick(await row_of(7))).toEqual({ user_id: '401', canonical: null, status: 'needs_review', method: 'device_uid_reused' });
    expect(pick(await row_of(8))).toEqual({ user_id: '', canonical: null, status: 'needs_review', method: 'missing_device_user_id' });
    expect(Number((await select_sql('SELECT COUNT(*) AS n FROM users'))[0].n)).toBe(3);
  });

  test('a new person becomes an employee from the terminal', async () => {
    await employee({ uid: 41, user_id: '100', name: 'Amal' });
    const result = await merge_mapped_terminal_users(here, [{ ...user(3, ' 900 ', 'Newcomer'), privilege: 14, password: '12', card: 77 }]);
    expect(result).toMatchObject({ linked: 1, created: 1, needsReview: 0 });
    expect(await select_sql('SELECT uid, user_id, name, privilege, password, card, source, needs_push FROM users WHERE uid = 42')).toEqual([
      { uid: 42, user_id: '900', name: 'Newcomer', privilege: 14, password: '12', card: 77, source: 'device', needs_push: 0 },
    ]);
    expect(pick(await row_of(3))).toEqual({ user_id: '900', canonical: 42, status: 'linked', method: 'new_device_identity' });
  });

  const takeovers = [
    { name: 'device source, nothing waiting', seed: {}, method: 'exact_user_id', taken: true },
    { name: 'local source', seed: { source: 'local' }, method: 'exact_user_id', taken: false },
    { name: 'a local change waiting', seed: { needs_push: 1 }, method: 'exact_user_id', taken: false },
    { name: 'linked by the administrator', seed: {}, method: 'admin_review', taken: false },
  ];
  test.each(takeovers)('a name edited on the terminal: $name', async ({ seed, method, taken }) => {
    await employee({ uid: 1, user_id: '100', name: 'Amal', ...seed });
    await mapping(here, 4, '100', 1, 'linked', method);
    const result = await merge_mapped_terminal_users(here, [user(4, '100', 'Amal H')]);
    expect(result).toMatchObject({ linked: 1, needsReview: 0 });
    expect(await name_of(1)).toBe(taken ? 'Amal H' : 'Amal');
    expect(pick(await row_of(4))).toEqual({ user_id: '100', canonical: 1, status: 'linked', method });
  });

  test('the same edit of an employee linked on another terminal waits for review', async () => {
    await employee({ uid: 1, user_id: '100', name: 'Amal' });
    await mapping(here, 4, '100', 1);
    await mapping(elsewhere, 9, '100', 1);
    const result = await merge_mapped_terminal_users(here, [user(4, '100', 'Amal H')]);
    expect(result).toMatchObject({ linked: 0, needsReview: 1 });
    expect(await name_of(1)).toBe('Amal');
    expect(pick(await row_of(4))).toEqual({ user_id: '100', canonical: null, status: 'needs_review', method: 'device_field_conflict' });
  });

  test('a slot gone is retired; an empty stored method is read as the mapping or the wait it was', async () => {
    await employee({ uid: 1, user_id: '100', name: 'Amal' });
    await employee({ uid: 2, user_id: '200', name: 'Badr' });
    await mapping(here, 4, '100', 1, 'linked', '');
    await mapping(here, 5, '500', null, 'needs_review', '');
    await mapping(here, 6, '200', 2);
    const result = await merge_mapped_terminal_users(here, [user(4, '100', 'Amal'), user(5, '500', 'Waiting')]);
    expect(result).toMatchObject({ linked: 1, created: 0, needsReview: 0 });
    expect(pick(await row_of(4))).toEqual({ user_id: '100', canonical: 1, status: 'linked', method: 'existing_mapping' });
    expect(pick(await row_of(5))).toEqual({ user_id: '500', canonical: null, status: 'needs_review', method: 'device_identity_conflict' });
    expect(pick(await row_of(6))).toEqual({ user_id: '200', canonical: 2, status: 'retired', method: 'exact_user_id' });
    expect(result.mappings.map((row) => row.device_uid)).toEqual([4, 5, 6]);
  });
  // A steady-state pass writes nothing per user: only the one statement that
  // marks the slots as seen. A row the pass would change is still written,
  // and so is one whose write removes another row.
  const writes = () => calls.filter((call) => /^\s*(INSERT|UPDATE|DELETE)/i.test(call.query)).map((call) => call.query);
  test('a pass over users that already match writes nothing for them', async () => {
    await employee({ uid: 1, user_id: '100', name: 'Amal' });
    await employee({ uid: 2, user_id: '200', name: 'Badr' });
    await mapping(here, 4, '100', 1);
    await mapping(here, 5, '200', 2);
    await run_sql("UPDATE device_user_mappings SET last_seen_at = '2020-01-01 00:00:00'");
    calls.length = 0;
    const result = await merge_mapped_terminal_users(here, [user(4, '100', 'Amal'), user(5, '200', 'Badr')]);
    expect(result).toMatchObject({ linked: 2, created: 0, needsReview: 0 });
    expect(writes()).toEqual([expect.stringMatching(/^UPDATE device_user_mappings SET last_seen_at/)]);
    expect(await select_sql('SELECT device_uid, last_seen_at > $1 AS seen FROM device_user_mappings ORDER BY device_uid', ['2020-01-01 00:00:00'])).toEqual([
      { device_uid: 4, seen: 1 },
      { device_uid: 5, seen: 1 },
    ]);
  });

  test.each([
    { name: 'two rows hold the same employee', rows: [[4, '100', 1], [7, '101', 1]], users: [[4, '100'], [7, '101']], live: [7] },
    { name: 'an earlier write took the number', rows: [[4, '100', 1], [6, '500', null]], users: [[6, '100'], [4, '100']], live: [4] },
  ] as const)('a pass still writes a row another row shares: $name', async ({ rows, users, live }) => {
    await employee({ uid: 1, user_id: '100', name: 'Amal' });
    for (const [slot, number, canonical] of rows) {
      await mapping(here, slot, number, canonical, canonical === null ? 'needs_review' : 'linked', canonical === null ? 'device_identity_conflict' : 'exact_user_id');
    }
    await merge_mapped_terminal_users(here, users.map(([slot, number]) => user(slot, number, 'Amal')));
    const kept = (await list_device_user_mappings(here)).filter((row) => row.status !== 'retired');
    expect(kept.map((row) => row.device_uid)).toEqual(live);
  });
});
