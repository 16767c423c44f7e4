// The sync of all terminals against the real program (statements through the
// loopback host), with the terminals answered at the command bridge. Pauses
// run on fake timers where their length is what is tested.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { run_sql, select_sql, start_host_answering, stop_host, with_host } from '../statements/loopback_host';

vi.mock('../database', async (original) => ({
  ...(await original<typeof import('../database')>()),
  schedule_reencryption: () => undefined,
}));

import { set_language } from '../i18n';
import { show_connection_lost, connection_lost_banner } from '../shell/connection_banner.svelte';
import { initial_shell_state, shell_state } from '../shell/shell_state.svelte';
import { initial_terminal_state, terminal_state } from '../shell/terminal_state.svelte';
import { dismiss_toast, toasts } from '../shell/toasts.svelte';
import { register_managed_device, update_managed_device_options } from '../statements';
import { FakeTerminals, punches_of } from './fake_terminals';
import { sync_all_devices } from './sync_pass';
import { sync_time_on_all_devices } from './time_pass';
import { reset_layout_memory } from './layout_memory.svelte';
import { terminal_user_sync, no_user_sync } from './user_sync_slot';

const fake = new FakeTerminals();

const toast_texts = () => toasts.map((toast) => `${toast.type}: ${toast.message}`);
const runs = () =>
  select_sql('SELECT device_serial, status, attendance_pulled, users_pulled, error FROM device_sync_runs ORDER BY id');
const stored = (serial: string) =>
  select_sql('SELECT user_id, timestamp FROM attendance WHERE device_serial = $1 ORDER BY timestamp', [serial]);

async function manage(ip: string, serial: string, punches = punches_of('7', '2026-05-04 08:00:00', '2026-05-04 16:00:00')) {
  fake.add(ip, serial, punches);
  await register_managed_device({ ...fake.terminals.get(ip)!.info }, ip, 4370, 0);
}

// Waits on the real event loop (fake timers leave setImmediate alone).
declare const setImmediate: (callback: (value?: unknown) => void) => unknown;
async function until(condition: () => boolean): Promise<void> {
  while (!condition()) await new Promise((resolve) => setImmediate(resolve));
}

describe.skipIf(!with_host)('sync of all terminals', () => {
  beforeAll(async () => {
    await start_host_answering(fake.handle);
  }, 60_000);
  afterAll(stop_host);

  beforeEach(async () => {
    set_language('en');
    fake.reset();
    Object.assign(terminal_state, initial_terminal_state());
    Object.assign(shell_state, initial_shell_state());
    reset_layout_memory();
    terminal_user_sync.run = no_user_sync;
    for (const toast of [...toasts]) dismiss_toast(toast.id);
    for (const table of ['device_sync_runs', 'managed_devices', 'attendance', 'device_profiles', 'device_user_mappings', 'users']) {
      await run_sql(`DELETE FROM ${table}`);
    }
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  describe('what keeps a pass from starting', () => {
    const cases = [
      { name: 'busy', flags: { sync_busy: true }, key: 'A sync is already in progress' },
      { name: 'auto-connecting', flags: { auto_connecting: true }, key: 'Connecting...' },
      { name: 'connecting', flags: { connecting: true }, key: 'Connecting...' },
    ];
    test.each(cases)('$name: nothing runs, one info toast unless quiet', async ({ flags, key }) => {
      await manage('10.0.0.2', 'A1');
      Object.assign(terminal_state, flags);
      expect(await sync_all_devices({ silent: true })).toBeNull();
      expect(await sync_all_devices({ startup: true })).toBeNull();
      expect(toasts).toHaveLength(0);
      expect(await sync_all_devices()).toBeNull();
      await sync_time_on_all_devices();
      expect(toast_texts()).toEqual([`info: ${key}`, `info: ${key}`]);
      expect(fake.commands).toEqual([]);
      expect(await runs()).toEqual([]);
      expect(terminal_state.sync_busy).toBe('sync_busy' in flags);
    });
  });

  test('nothing managed and nothing connected: "Device not connected", no run', async () => {
    expect(await sync_all_devices()).toBeNull();
    expect(toast_texts()).toEqual(['warning: Device not connected']);
    expect(await runs()).toEqual([]);
    expect(terminal_state.sync_busy).toBe(false);
    expect(terminal_state.syncing).toBe(false);
  });

  test.each([
    ['a first manual connection', false],
    ['a disabled terminal', true],
  ])('%s is registered from the saved connection and synced in the same pass', async (_, disabled) => {
    fake.add('10.0.0.9', 'FIRST', punches_of('7', '2026-05-04 08:00:00'));
    if (disabled) {
      await register_managed_device(fake.terminals.get('10.0.0.9')!.info, '10.0.0.9', 4370, 0);
      await update_managed_device_options('FIRST', { enabled: false });
    }
    Object.assign(terminal_state, { connected: true, device_info: fake.terminals.get('10.0.0.9')!.info });
    shell_state.saved_connection = { ip: '10.0.0.9', port: 4370, password: 0, locale: 'en' };
    const result = await sync_all_devices();
    expect(result).toMatchObject({ records: 1, failed: 0, devices: [{ serial: 'FIRST', status: 'success', records: 1 }] });
    expect(await select_sql('SELECT serial, ip, enabled FROM managed_devices')).toEqual([
      { serial: 'FIRST', ip: '10.0.0.9', enabled: 1 },
    ]);
    expect(await stored('FIRST')).toHaveLength(1);
    expect(terminal_state.sync_status).toBe('ready');
    expect(toasts).toHaveLength(0);
  });

  test('a time-out is retried once, 1500 ms later', async () => {
    await manage('10.0.0.2', 'A1');
    fake.fail('10.0.0.2', 'connect_device', { type: 'Timeout', message: 'connection timed out' });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    let result: Awaited<ReturnType<typeof sync_all_devices>> | undefined;
    const pass = sync_all_devices().then((value) => (result = value));
    await until(() => fake.calls('connect_device').length === 1 && vi.getTimerCount() === 1);
    await vi.advanceTimersByTimeAsync(1499);
    await new Promise((resolve) => setImmediate(resolve));
    expect(fake.calls('connect_device')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await until(() => result !== undefined);
    await pass;
    const [first, second] = fake.calls('connect_device');
    expect(second.at - first.at).toBe(1500);
    expect(result).toMatchObject({ failed: 0, devices: [{ status: 'success' }] });
  });

  test('an authentication failure is never retried', async () => {
    await manage('10.0.0.2', 'A1');
    fake.fail('10.0.0.2', 'connect_device', { type: 'Auth', message: 'authentication failed' });
    const result = await sync_all_devices();
    expect(fake.calls('connect_device')).toHaveLength(1);
    expect(result?.devices[0]).toMatchObject({ status: 'failed', error: 'Device authentication failed. Check the device password.' });
  });

  test('another serial at a stored address: failed, disconnected, and the next terminal still synced', async () => {
    await manage('10.0.0.2', 'A1');
    await manage('10.0.0.3', 'B2');
    fake.terminals.get('10.0.0.2')!.info = { ...fake.terminals.get('10.0.0.2')!.info, serial: 'STRANGER' };
    const seen: boolean[] = [];
    fake.on_command = (name, args) => {
      if (name === 'connect_device' && args.ip === '10.0.0.3') seen.push(terminal_state.connected);
    };
    const result = await sync_all_devices();
    expect(result?.devices).toMatchObject([
      { serial: 'A1', status: 'failed', error: 'The device at this address has a different serial number.' },
      { serial: 'B2', status: 'success', records: 2 },
    ]);
    const order = fake.commands.map((call) => `${call.name}@${call.terminal}`);
    expect(order.slice(0, 2)).toEqual(['connect_device@10.0.0.2', 'disconnect_device@10.0.0.2']);
    expect(seen).toEqual([false]);
    expect(await stored('A1')).toEqual([]);
    expect(await stored('STRANGER')).toEqual([]);
    expect(await stored('B2')).toHaveLength(2);
    expect((await runs()).map((run) => [run.device_serial, run.status])).toEqual([
      ['A1', 'failed'],
      ['B2', 'success'],
    ]);
  });

  test('every terminal failing: attention, no last sync, and the toast reports failure in their words', async () => {
    for (const [ip, serial] of [['10.0.0.2', 'A1'], ['10.0.0.3', 'B2'], ['10.0.0.4', 'C3']]) {
      await manage(ip, serial);
      fake.fail(ip, 'connect_device', { type: 'Auth', message: 'authentication failed' });
    }
    shell_state.cached_counts = { records: 5, users: 1, lastSync: '2026-01-01T00:00:00.000Z' };
    const result = await sync_all_devices();
    expect(result).toMatchObject({ failed: 3, records: 0 });
    expect(terminal_state.sync_status).toBe('attention');
    expect(shell_state.cached_counts).toEqual({ records: 0, users: 0, lastSync: null });
    expect(toast_texts()).toEqual(['error: Sync failed: Device authentication failed. Check the device password.']);
    expect((await runs()).map((run) => run.status)).toEqual(['failed', 'failed', 'failed']);
  });

  describe('a terminal that cannot be reached', () => {
    const refused = { type: 'ConnectionRefused', message: 'failed to connect: os error 111' };
    const cases = [
      {
        name: 'the held terminal alone: the connection is lost at once',
        failing: ['10.0.0.2'],
        managed: [['10.0.0.2', 'A1']],
        after: { connected: false, banner: true },
        toasts: ['warning: Connection to the device was lost', 'error: Sync failed: Connection refused. Check the IP address and ensure the device is powered on.'],
      },
      {
        name: 'another terminal: only its row says so',
        failing: ['10.0.0.3'],
        managed: [['10.0.0.2', 'A1'], ['10.0.0.3', 'B2']],
        after: { connected: true, banner: false },
        toasts: ['warning: Synced with 1 device(s) needing attention'],
      },
    ];
    test.each(cases)('$name', async ({ failing, managed, after, toasts: expected }) => {
      for (const [ip, serial] of managed) await manage(ip, serial);
      Object.assign(terminal_state, { connected: true, device_serial: 'A1', device_info: fake.terminals.get('10.0.0.2')!.info });
      for (const ip of failing) fake.fail(ip, 'connect_device', refused, refused);
      await sync_all_devices();
      expect(terminal_state.connected).toBe(after.connected);
      expect(connection_lost_banner.shown).toBe(after.banner);
      expect(toast_texts()).toEqual(expected);
    });
  });

  test('a skipped user makes the terminal partial; its punches are still stored', async () => {
    await manage('10.0.0.2', 'A1');
    await manage('10.0.0.3', 'B2');
    terminal_user_sync.run = async (serial) => ({
      pulled: 3,
      pushed: 1,
      deleted: 0,
      skipped: serial === 'A1' ? [{ user: { uid: 4 }, reason: 'users.push.non_numeric_id' }] : [],
      needsReview: 0,
      created: 0,
    });
    const result = await sync_all_devices();
    expect(result).toMatchObject({ failed: 1, records: 4, users: 6, pushed: 2 });
    expect(result?.devices).toMatchObject([
      { serial: 'A1', status: 'partial', error: 'Some users need attention', records: 2, users: 3 },
      { serial: 'B2', status: 'success', records: 2, users: 3 },
    ]);
    expect(result?.devices[1]).not.toHaveProperty('error');
    expect(await runs()).toEqual([
      { device_serial: 'A1', status: 'partial', attendance_pulled: 2, users_pulled: 3, error: 'Some users need attention' },
      { device_serial: 'B2', status: 'success', attendance_pulled: 2, users_pulled: 3, error: '' },
    ]);
    expect(await stored('A1')).toHaveLength(2);
    expect(terminal_state.sync_status).toBe('attention');
    expect(shell_state.cached_counts.lastSync).not.toBeNull();
    expect(toast_texts()).toEqual(['warning: Synced with 1 device(s) needing attention']);
  });

  test('a pull failing after the users step fails the run with all counts 0', async () => {
    await manage('10.0.0.2', 'A1');
    terminal_user_sync.run = async () => ({ pulled: 2, pushed: 2, deleted: 0, skipped: [], needsReview: 0, created: 0 });
    fake.fail('10.0.0.2', 'get_attendance', { type: 'Parse', message: 'parse attendance: short record' });
    const result = await sync_all_devices();
    expect(result).toMatchObject({ failed: 1, records: 0, users: 0, pushed: 0 });
    expect(result?.devices[0]).toMatchObject({ status: 'failed', records: 0, users: 0, pushed: 0 });
    expect(await runs()).toEqual([
      { device_serial: 'A1', status: 'failed', attendance_pulled: 0, users_pulled: 0, error: 'Could not read the data format. The file may be corrupt.' },
    ]);
  });

  test.each([
    ['en', 'Connection was lost. Check the device connection.'],
    ['ar', 'انقطع الاتصال. تحقّق من اتصال الجهاز.'],
  ] as const)('a terminal cutting the connection mid-read fails the run in its own words (%s)', async (language, text) => {
    set_language(language);
    await manage('10.0.0.2', 'A1');
    const cut = { type: 'Unknown', message: 'write error: Broken pipe (os error 32)' };
    fake.fail('10.0.0.2', 'get_attendance', cut, cut);
    // The second try follows at once (the fetch stub of the host is a global
    // too, so the pause is shortened by hand rather than by stubbing).
    const scope = globalThis as { window?: unknown };
    scope.window = { __MORVANTA_TIMING__: { syncRetryDelayMs: 0 } };
    const result = await sync_all_devices().finally(() => delete scope.window);
    expect(fake.calls('get_attendance')).toHaveLength(2);
    expect(result?.devices[0]).toMatchObject({ status: 'failed', error: text });
    expect(await runs()).toEqual([
      { device_serial: 'A1', status: 'failed', attendance_pulled: 0, users_pulled: 0, error: text },
    ]);
    expect(await select_sql('SELECT last_sync_status, last_sync_error FROM managed_devices')).toEqual([
      { last_sync_status: 'failed', last_sync_error: text },
    ]);
  });

  test('punches of a finalized period: the rest stored, the run partial with their count', async () => {
    await manage('10.0.0.2', 'A1', punches_of('7', '2026-02-27 08:00:00', '2026-02-27 16:00:00', '2026-03-02 08:00:00'));
    terminal_user_sync.run = async () => ({ pulled: 1, pushed: 0, deleted: 0, skipped: [{ user: null, reason: 'x' }], needsReview: 0, created: 0 });
    await run_sql(
      "INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('Feb', '2026-02-01', '2026-02-28', 'finalized')",
    );
    try {
      const result = await sync_all_devices();
      const text = 'Some users need attention · 2 punches dated in finalized payroll periods were not stored';
      expect(result?.devices[0]).toMatchObject({ status: 'partial', records: 3, error: text });
      expect(await stored('A1')).toEqual([{ user_id: '7', timestamp: '2026-03-02 08:00:00' }]);
      expect((await runs())[0]).toMatchObject({ status: 'partial', error: text });
      expect(toast_texts()).toEqual(['warning: Synced with 1 device(s) needing attention']);
    } finally {
      await run_sql("DELETE FROM payroll_periods WHERE name = 'Feb'");
    }
  });

  test('a connected terminal takes the shell\'s connection state and hides the banner', async () => {
    await manage('10.0.0.2', 'A1');
    show_connection_lost('Connection to the device was lost');
    const before = { refresh: shell_state.data_refresh_key, rearm: terminal_state.auto_sync_rearm };
    await sync_all_devices({ silent: true });
    expect(connection_lost_banner.shown).toBe(false);
    expect(terminal_state).toMatchObject({ connected: true, device_serial: 'A1', sync_busy: false, syncing: false });
    expect(terminal_state.device_info?.serial).toBe('A1');
    expect(shell_state.data_refresh_key).toBe(before.refresh + 1);
    expect(terminal_state.auto_sync_rearm).toBe(before.rearm + 1);
  });

  test('the time pass sends every terminal the same text, writes no run and toasts the outcome', async () => {
    await manage('10.0.0.2', 'A1');
    await manage('10.0.0.3', 'B2');
    await sync_time_on_all_devices();
    const texts = fake.calls('device_set_time').map((call) => [call.terminal, call.args.timestamp]);
    expect(texts).toHaveLength(2);
    expect(texts.map(([terminal]) => terminal)).toEqual(['10.0.0.2', '10.0.0.3']);
    expect(texts[0][1]).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    expect(texts[1][1]).toBe(texts[0][1]);
    expect(await runs()).toEqual([]);
    expect(terminal_state.sync_status).toBe('idle');
    expect(toast_texts()).toEqual(['success: Time synced on 2 device(s)']);

    for (const toast of [...toasts]) dismiss_toast(toast.id);
    fake.fail('10.0.0.3', 'device_set_time', 'Set time failed (response 2001)');
    await sync_time_on_all_devices();
    expect(terminal_state.multi_device_progress.map((row) => row.status)).toEqual(['success', 'failed']);
    expect(toast_texts()).toEqual(['warning: Time synced with 1 device(s) needing attention']);
    expect(await runs()).toEqual([]);
  });
});
