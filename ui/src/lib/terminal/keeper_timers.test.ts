// @vitest-environment jsdom
// The heartbeat and the automatic sync against the real program (statements
// through the loopback host), terminals answered at the command bridge, beats
// and ticks driven by the test through the keeper's clock.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { run_sql, select_sql, start_host_answering, stop_host, with_host } from '../statements/loopback_host';

vi.mock('../database', async (original) => ({
  ...(await original<typeof import('../database')>()),
  schedule_reencryption: () => undefined,
}));

import { connection_lost_banner } from '../shell/connection_banner.svelte';
import { shell_state } from '../shell/shell_state.svelte';
import { terminal_state } from '../shell/terminal_state.svelte';
import { toasts } from '../shell/toasts.svelte';
import { register_managed_device } from '../statements';
import { reset_autosync_preference, save_autosync_preference } from './autosync_preference.svelte';
import { start_autosync_timer } from './autosync_timer';
import { FakeTerminals, punches_of } from './fake_terminals';
import { start_connection_heartbeat } from './heartbeat';
import { connect_and_register } from './keeper';
import { KeeperClock, reset_terminal_world, until } from './keeper_test_support';
import { sync_all_devices } from './sync_pass';

const fake = new FakeTerminals();
const clock = new KeeperClock();

const toast_texts = () => toasts.map((toast) => `${toast.type}: ${toast.message}`);
const names = () => fake.commands.map((call) => call.name);


async function connect(ip: string): Promise<void> {
  await connect_and_register(ip, 4370, 0);
  fake.commands.length = 0;
}

describe.skipIf(!with_host)('heartbeat and automatic sync', () => {
  beforeAll(async () => {
    await start_host_answering(fake.handle);
  }, 60_000);
  afterAll(stop_host);

  beforeEach(async () => {
    await reset_terminal_world(fake, ['device_sync_runs', 'managed_devices', 'device_info', 'device_profiles', 'device_user_mappings', 'users', 'attendance', 'connection_config']);
    clock.install();
    localStorage.clear();
    reset_autosync_preference();
  });

  afterEach(() => {
    clock.restore();
    delete window.__MORVANTA_TIMING__;
  });

  describe('heartbeat', () => {
    test('one missed ping is tolerated; two in a row give the banner, the toast and the reconnection', async () => {
      fake.add('10.0.0.5', 'S-1');
      shell_state.saved_connection = { ip: '10.0.0.5', port: 4370, password: 0, locale: 'en' };
      await connect('10.0.0.5');
      const stop = start_connection_heartbeat();
      const [beat] = clock.repeating;
      expect(beat.ms).toBe(20000);
      const pings = () => fake.calls('ping_device').length;
      const rearm = terminal_state.auto_sync_rearm;

      // Miss, answer, miss, answer: never two in a row.
      fake.fail('10.0.0.5', 'ping_device', 'timed out');
      await beat.beat();
      await beat.beat();
      fake.fail('10.0.0.5', 'ping_device', 'timed out');
      await beat.beat();
      await beat.beat();
      expect(pings()).toBe(4);
      expect(terminal_state.connected).toBe(true);
      expect(toasts).toHaveLength(0);

      // The terminal goes off: two misses end the connection.
      fake.terminals.delete('10.0.0.5');
      fake.connected = null;
      await beat.beat();
      expect(terminal_state.connected).toBe(true);
      await beat.beat();
      await until(() => toasts.some((toast) => toast.type === 'error'));
      expect(terminal_state).toMatchObject({ connected: false, device_info: null, device_serial: 'S-1' });
      expect(terminal_state.auto_sync_rearm).toBe(rearm + 1);
      expect(connection_lost_banner).toMatchObject({ shown: true, message: 'Connection to the device was lost' });
      expect(toast_texts()[0]).toBe('warning: Connection to the device was lost');
      expect(fake.calls('connect_device').map((call) => call.args.ip)).toContain('10.0.0.5');
      stop();
      expect(beat.stopped).toBe(true);
    });

    test('no ping while terminal work or a background connection runs', async () => {
      fake.add('10.0.0.5', 'S-1');
      await connect('10.0.0.5');
      start_connection_heartbeat();
      const [beat] = clock.repeating;
      terminal_state.sync_busy = true;
      await beat.beat();
      terminal_state.sync_busy = false;
      terminal_state.auto_connecting = true;
      await beat.beat();
      expect(names()).toEqual([]);
    });

    test('heartbeatMs sets the period', () => {
      window.__MORVANTA_TIMING__ = { heartbeatMs: 700 };
      start_connection_heartbeat();
      expect(clock.repeating[0].ms).toBe(700);
    });
  });

  describe('automatic sync', () => {
    test('a new connection\'s first tick runs the whole pass when the terminal\'s users are synced; the next ticks pull punches only', async () => {
      fake.add('10.0.0.5', 'S-1', punches_of('7', '2026-05-04 08:00:00'));
      await connect('10.0.0.5');
      start_autosync_timer();
      await clock.repeating[0].beat();
      expect(await select_sql('SELECT device_serial, status FROM device_sync_runs')).toEqual([{ device_serial: 'S-1', status: 'success' }]);
      expect(names()[0]).toBe('connect_device');

      // The pass re-arms the timer; its first tick pulls without a pass.
      start_autosync_timer();
      fake.commands.length = 0;
      await clock.repeating[1].beat();
      expect(names()).toEqual(['get_device_sizes', 'get_attendance']);
      expect(await select_sql('SELECT COUNT(*) AS n FROM device_sync_runs')).toEqual([{ n: 1 }]);
    });

    test('the first tick pulls; an unchanged count reads only the sizes; a moved count or a restart pulls again', async () => {
      const terminal = fake.add('10.0.0.5', 'S-1', punches_of('7', '2026-05-04 08:00:00'));
      await connect('10.0.0.5');
      // A terminal whose users are not synced owes no pass after its connection.
      await run_sql('UPDATE managed_devices SET sync_users = 0');
      start_autosync_timer();
      const [tick] = clock.repeating;
      expect(tick.ms).toBe(30000);
      await tick.beat();
      expect(names()).toEqual(['get_device_sizes', 'get_attendance']);
      expect(terminal_state.sync_status).toBe('ready');

      fake.commands.length = 0;
      await tick.beat();
      expect(names()).toEqual(['get_device_sizes']);

      terminal.punches.push(...punches_of('7', '2026-05-04 17:00:00'));
      fake.commands.length = 0;
      await tick.beat();

      start_autosync_timer();
      fake.commands.length = 0;
      await clock.repeating[1].beat();
      expect(await select_sql('SELECT COUNT(*) AS n FROM attendance')).toEqual([{ n: 2 }]);
    });

    const closed = [
      { name: 'the page connecting', flags: { connecting: true } },
      { name: 'a background connection', flags: { auto_connecting: true } },
      { name: 'terminal work', flags: { sync_busy: true } },
      { name: 'a pass', flags: { syncing: true } },
      { name: 'no terminal', flags: { connected: false } },
    ];
    test.each(closed)('a tick during $name sends nothing', async ({ flags }) => {
      fake.add('10.0.0.5', 'S-1');
      await connect('10.0.0.5');
      start_autosync_timer();
      Object.assign(terminal_state, flags);
      await clock.repeating[0].beat();
      expect(names()).toEqual([]);
    });

    test('switched off in Settings: no tick does anything', async () => {
      fake.add('10.0.0.5', 'S-1');
      await connect('10.0.0.5');
      save_autosync_preference({ enabled: false, intervalSec: 10 });
      start_autosync_timer();
      expect(clock.repeating[0].ms).toBe(10000);
      await clock.repeating[0].beat();
      expect(names()).toEqual([]);
    });

    test('autoSyncMs replaces the chosen interval', () => {
      save_autosync_preference({ enabled: true, intervalSec: 15 });
      window.__MORVANTA_TIMING__ = { autoSyncMs: 1234 };
      start_autosync_timer();
      expect(clock.repeating[0].ms).toBe(1234);
    });

    test('two enabled managed terminals: each tick runs a quiet pass over both', async () => {
      for (const [ip, serial] of [['10.0.0.5', 'S-1'], ['10.0.0.6', 'S-2']]) {
        fake.add(ip, serial, punches_of('7', '2026-05-04 08:00:00'));
        await register_managed_device(fake.terminals.get(ip)!.info, ip, 4370, 0);
      }
      await connect('10.0.0.5');
      start_autosync_timer();
      const runs = async () => (await select_sql('SELECT device_serial FROM device_sync_runs ORDER BY id')).map((row) => row.device_serial);
      await clock.repeating[0].beat();
      await clock.repeating[0].beat();
      expect(await runs()).toEqual(['S-1', 'S-2', 'S-1', 'S-2']);
      expect(toasts).toHaveLength(0);
    });

    test('punches of the single-terminal path are stored under the employee the terminal slot is linked to', async () => {
      fake.add('10.0.0.5', 'S-1', punches_of('7', '2026-05-04 08:00:00', '2026-05-04 16:00:00'));
      await connect('10.0.0.5');
      await run_sql("INSERT INTO users (uid, user_id, name) VALUES (41, '101', 'Lina')");
      await run_sql(
        "INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid, status, match_method) VALUES ('S-1', 1, '7', 41, 'linked', 'exact_user_id')",
      );
      start_autosync_timer();
      await clock.repeating[0].beat();
      expect(terminal_state.sync_status).toBe('ready');
      expect(await select_sql('SELECT user_id, device_serial FROM attendance ORDER BY timestamp')).toEqual([
        { user_id: '101', device_serial: 'S-1' },
        { user_id: '101', device_serial: 'S-1' },
      ]);
      // A later full pass finds them stored and adds nothing.
      await sync_all_devices({ silent: true });
      expect(await select_sql('SELECT COUNT(*) AS n FROM attendance')).toEqual([{ n: 2 }]);
    });
  });
});
