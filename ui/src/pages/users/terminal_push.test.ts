// The register's pushes against the real program on the loopback host and a
// simulated terminal (tools/zk-sim) on 127.0.0.1, connected through the
// bridge: what the terminal holds afterwards, what the database keeps, and
// what the person is told.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { terminal_state, toasts } from '../../lib/shell';
import { run_sql, select_sql, start_host_answering, stop_host, with_host } from '../../lib/statements/loopback_host';
import { layout_memory, reset_layout_memory } from '../../lib/terminal/layout_memory.svelte';
import { invoke } from '../../lib/transport';
import type { DeviceInfo } from '../../lib/statements';
import { push_employee, push_employees, type PushRow } from './terminal_push';
// @ts-ignore the helper is plain JavaScript shared with the browser tests
import { startSimulators } from '../../../e2e/simulators.mjs';

const address = '127.0.0.1';
const WRITE_USER = 8;

const occupant = { uid: 5, user_id: '9005', name: 'Someone Else', privilege: 0, password: '', group_id: '1', card: 0 };
const terminal = (extra: Record<string, unknown> = {}) => ({
  user_width: 72,
  punch_width: 40,
  options: { '~SerialNumber': 'PUSH01', '~Platform': 'ZMM220_TFT', '~DeviceName': 'Front', MAC: '00:17:61:00:00:0a' },
  users: [occupant],
  punches: [],
  ...extra,
});

// Every terminal command the interface sent, with its arguments.
const sent: Array<{ name: string; args: Record<string, unknown> }> = [];

// eslint-disable-next-line @typescript-eslint/no-explicit-any
let simulators: any;
let identity: DeviceInfo;

async function start_terminal(fixture: Record<string, unknown>): Promise<void> {
  await invoke('disconnect_device', {}).catch(() => undefined);
  await simulators.restart(address, fixture);
  identity = await invoke<DeviceInfo>('connect_device', { ip: address, port: simulators.port, password: 0 });
  layout_memory.last_profiled = identity;
  sent.length = 0;
}

const writes = () => sent.filter((call) => call.name === 'device_write_user');
const on_terminal = () =>
  (simulators.at(address).state()?.users ?? []).map((user: { uid: number; user_id: string; name: string }) => `${user.uid}:${user.user_id}:${user.name}`);
const toast_list = () => toasts.map((toast) => [toast.message, toast.type]);

async function employee(uid: number): Promise<PushRow> {
  return (await select_sql('SELECT * FROM users WHERE uid = $1', [uid]))[0] as PushRow;
}

describe.skipIf(!with_host)('pushing employees to the connected terminal', () => {
  beforeAll(async () => {
    await start_host_answering((name, args) => {
      if (!name.startsWith('plugin:')) sent.push({ name, args });
      return undefined;
    });
    simulators = await startSimulators([{ address, fixture: terminal() }]);
  }, 30000);
  afterAll(async () => {
    await invoke('disconnect_device', {}).catch(() => undefined);
    await stop_host();
    await simulators?.stop();
  });
  beforeEach(async () => {
    await run_sql('DELETE FROM users');
    await run_sql(
      "INSERT INTO users (uid, user_id, name, privilege, password, group_id, card, needs_push) VALUES " +
        "(1, '1001', 'Amal', 0, '77', '1', 4242, 1), (2, '1002', 'Basem Abdelrahman', 14, '', '1', 0, 1), " +
        "(3, 'A-7', 'Lettered', 0, '', '1', 0, 1), (4, '0042', 'Zeroed', 0, '', '1', 0, 1), (5, '1005', 'Collides', 0, '', '1', 0, 1)",
    );
    await run_sql("INSERT INTO users (uid, user_id, name, deleted_at, needs_push) VALUES (6, '1006', 'Gone', datetime('now'), 1)");
    reset_layout_memory();
    toasts.length = 0;
    terminal_state.sync_busy = false;
  });
  afterEach(() => {
    terminal_state.sync_busy = false;
  });

  it('writes one employee at the learned width, says so, and leaves its push flag set', async () => {
    await start_terminal(terminal());
    layout_memory.widths = { attRecWidth: null, userRecWidth: 72 };
    expect(await push_employee(await employee(1))).toBe(true);
    expect(on_terminal()).toContain('1:1001:Amal');
    expect(simulators.at(address).state().users.find((user: { uid: number }) => user.uid === 1)).toMatchObject({ password: '77', card: 4242 });
    expect(sent.filter((call) => call.name === 'get_users').map((call) => call.args)).toEqual([{ userRecWidth: 72 }]);
    expect(writes().map((call) => call.args.userRecWidth)).toEqual([72]);
    expect(toast_list()).toEqual([['Pushed Amal to the device', 'success']]);
    expect(await select_sql('SELECT needs_push FROM users WHERE uid = 1')).toEqual([{ needs_push: 1 }]);
    expect(terminal_state.sync_busy).toBe(false);
  }, 30000);

  it('remembers the width the terminal answered when none was learned', async () => {
    await start_terminal(terminal());
    await push_employee(await employee(1));
    expect(writes().map((call) => call.args.userRecWidth)).toEqual([null]);
    expect(layout_memory.widths.userRecWidth).toBe(72);
  }, 30000);

  it.each([
    ['a number that is not numeric', 3, false, 'Device user IDs must be numeric — this user cannot be pushed', 'error'],
    ['the busy flag', 1, true, 'A sync is already in progress', 'info'],
    ['a slot held by another person', 5, false, 'Device uid 5 already belongs to Someone Else — push blocked', 'error'],
  ])('writes nothing for %s', async (_, uid, busy, text, kind) => {
    await start_terminal(terminal());
    terminal_state.sync_busy = busy;
    expect(await push_employee(await employee(uid))).toBe(false);
    expect(writes()).toEqual([]);
    expect(toast_list()).toEqual([[text, kind]]);
    expect(on_terminal()).toEqual(['5:9005:Someone Else']);
  }, 30000);

  it('warns of a long name and of leading zeros before writing', async () => {
    await start_terminal(terminal());
    await push_employee(await employee(2));
    await push_employee(await employee(4));
    expect(toast_list()).toEqual([
      ['The name is longer than 8 characters and will be truncated on the device', 'warning'],
      ['Pushed Basem Abdelrahman to the device', 'success'],
      ['The device will read this ID back as 42, without its leading zeros', 'warning'],
      ['Pushed Zeroed to the device', 'success'],
    ]);
  }, 30000);

  it('bulk: one collision among the selected blocks them all', async () => {
    await start_terminal(terminal());
    expect(await push_employees([await employee(1), await employee(5)])).toBeNull();
    expect(writes()).toEqual([]);
    expect(toast_list()).toEqual([['Push blocked: 1 selected users would overwrite a different device user', 'error']]);
  }, 30000);

  it('bulk: writes the pushable ones with progress, clears their flags, warns of long names', async () => {
    await start_terminal(terminal());
    const progress: Array<[number, number]> = [];
    const outcome = await push_employees([await employee(1), await employee(3), await employee(2)], (done, total) => progress.push([done, total]));
    expect(outcome).toEqual({ ok: 2, failed: 0, total: 2 });
    expect(progress).toEqual([[0, 2], [1, 2], [2, 2]]);
    expect(on_terminal().sort()).toEqual(['1:1001:Amal', '2:1002:Basem Abdelrahman', '5:9005:Someone Else']);
    expect(await select_sql('SELECT uid, needs_push FROM users WHERE uid IN (1, 2, 3) ORDER BY uid')).toEqual([
      { uid: 1, needs_push: 0 },
      { uid: 2, needs_push: 0 },
      { uid: 3, needs_push: 1 },
    ]);
    expect(toast_list()).toEqual([
      ['Pushed 2 of 2 users', 'success'],
      ['1 names will be truncated to 8 characters', 'warning'],
    ]);
  }, 30000);

  it('bulk: a refused write is counted, its flag kept, and the terminal probed again', async () => {
    await start_terminal(terminal({ faults: [{ command: WRITE_USER, kind: 'code', code: 2001, skip: 1, times: -1 }] }));
    const outcome = await push_employees([await employee(1), await employee(2)]);
    expect(outcome).toEqual({ ok: 1, failed: 1, total: 2 });
    expect(await select_sql('SELECT uid, needs_push FROM users WHERE uid IN (1, 2) ORDER BY uid')).toEqual([
      { uid: 1, needs_push: 0 },
      { uid: 2, needs_push: 1 },
    ]);
    expect(sent.map((call) => call.name)).toContain('probe_device');
    expect(toast_list()[0]).toEqual(['Pushed 1 of 2 users — 1 failed', 'warning']);
    expect(terminal_state.sync_busy).toBe(false);
  }, 30000);

  it('bulk: only deleted employees selected gives their reason and writes nothing', async () => {
    await start_terminal(terminal());
    expect(await push_employees([await employee(6)])).toBeNull();
    expect(sent).toEqual([]);
    expect(toast_list()).toEqual([['Deleted users cannot be pushed', 'warning']]);
  }, 30000);
});
