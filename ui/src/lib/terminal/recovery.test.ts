// @vitest-environment jsdom
// The start-up run, the reconnection after a loss and the search for a moved
// terminal against the real program (statements through the loopback host),
// terminals answered at the command bridge, pauses recorded by the keeper's
// test clock.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { run_sql, select_sql, start_host_answering, stop_host, with_host } from '../statements/loopback_host';

vi.mock('../database', async (original) => ({
  ...(await original<typeof import('../database')>()),
  schedule_reencryption: () => undefined,
}));

import { error_message_text } from '../errors';
import { set_language } from '../i18n';
import { shell_state } from '../shell/shell_state.svelte';
import { terminal_state } from '../shell/terminal_state.svelte';
import { dismiss_toast, toasts } from '../shell/toasts.svelte';
import { FakeTerminals } from './fake_terminals';
import { connection_lost_banner, show_connection_lost } from '../shell/connection_banner.svelte';
import { diagnose_connection } from './connection_loss';
import { connect_from_device_page } from './keeper';
import { KeeperClock, manual_connect_settled, reset_terminal_world, seeded_random, until } from './keeper_test_support';
import { auto_connect_at_startup, reconnect_with_backoff, recover_by_known_address, startup_sync } from './recovery';

const fake = new FakeTerminals();
const clock = new KeeperClock();

const toast_texts = () => toasts.map((toast) => `${toast.type}: ${toast.message}`);
const connects = () => fake.calls('connect_device').map((call) => call.args.ip);
const runs = () => select_sql('SELECT device_serial, status FROM device_sync_runs ORDER BY id');
const saved_row = () => select_sql('SELECT ip, port FROM connection_config WHERE id = 1');
const managed_ip = async (serial: string) =>
  (await select_sql('SELECT ip FROM managed_devices WHERE serial = $1', [serial]))[0]?.ip;

function save(ip: string, port = 4370, password = 0): void {
  shell_state.saved_connection = { ip, port, password, locale: 'en' };
}

// Identity rows of a terminal, oldest first.
async function seen_at(serial: string, ...ips: string[]): Promise<void> {
  for (const [n, ip] of ips.entries()) {
    await run_sql(
      "INSERT INTO device_info (serial, firmware, platform, device_name, mac, ip, port, synced_at) VALUES ($1, '', '', '', '', $2, 4370, $3)",
      [serial, ip, `2026-01-01 00:00:0${n}`],
    );
  }
}

describe.skipIf(!with_host)('background connection series', () => {
  beforeAll(async () => {
    await start_host_answering(fake.handle);
  }, 60_000);
  afterAll(stop_host);

  beforeEach(async () => {
    await reset_terminal_world(fake, ['device_sync_runs', 'managed_devices', 'device_info', 'device_profiles', 'connection_config', 'attendance']);
    clock.install();
  });

  afterEach(() => {
    clock.restore();
    delete window.__MORVANTA_TIMING__;
  });

  describe('start-up', () => {
    test('with the terminal off: three attempts 5 and 10 s apart, the known addresses, the scan, then the warning', async () => {
      save('10.0.0.5');
      await seen_at('S-1', '10.0.0.6', '10.0.0.5');
      await auto_connect_at_startup('10.0.0.5', 4370, 0);
      expect(clock.backoff_pauses()).toEqual([5000, 10000]);
      expect(connects()).toEqual(['10.0.0.5', '10.0.0.5', '10.0.0.5', '10.0.0.6']);
      expect(fake.calls('scan_network').map((call) => call.args)).toEqual([{ serial: 'S-1', port: 4370, password: 0 }]);
      expect(toasts).toHaveLength(1);
      expect(toasts[0]).toMatchObject({ type: 'warning', duration: 8000 });
      expect(toasts[0].message).toMatch(/^Couldn't auto-connect to 10\.0\.0\.5: ./);
      expect(terminal_state.auto_connecting).toBe(false);
    });

    test('each pause moves by at most a quarter either way', async () => {
      clock.install(seeded_random(7));
      save('10.0.0.5');
      window.__MORVANTA_TIMING__ = { startupAttempts: 6 };
      await auto_connect_at_startup('10.0.0.5', 4370, 0);
      const bases = [5000, 10000, 20000, 30000, 30000];
      const pauses = clock.backoff_pauses();
      expect(pauses).toHaveLength(5);
      pauses.forEach((ms, n) => {
        expect(ms).toBeGreaterThanOrEqual(bases[n] * 0.75);
        expect(ms).toBeLessThanOrEqual(bases[n] * 1.25);
      });
      expect(new Set(pauses.map((ms, n) => ms / bases[n])).size).toBeGreaterThan(1);
    });

    test('connects and runs the start-up pass over the managed terminals', async () => {
      fake.add('10.0.0.5', 'S-1');
      save('10.0.0.5');
      await auto_connect_at_startup('10.0.0.5', 4370, 0);
      expect(terminal_state.connected).toBe(true);
      expect(await runs()).toEqual([{ device_serial: 'S-1', status: 'success' }]);
      expect(toasts).toHaveLength(0);
    });

    test('a manual connect meanwhile stops the series at its next check, without a toast', async () => {
      fake.add('10.0.0.6', 'S-2', [], 'Back door');
      save('10.0.0.5');
      clock.on_pause = async (_ms, index) => {
        if (index === 0) await connect_from_device_page('10.0.0.6', 4370, 0);
      };
      await auto_connect_at_startup('10.0.0.5', 4370, 0);
      await manual_connect_settled(fake);
      expect(connects()).toEqual(['10.0.0.5', '10.0.0.6']);
      expect(toast_texts()).toEqual(['success: Connected to Back door']);
      expect(fake.calls('scan_network')).toHaveLength(0);
    });

    test('a saved row without an address: nothing is tried', async () => {
      save('');
      await auto_connect_at_startup('', 4370, 0);
      expect(fake.commands).toEqual([]);
      expect(toasts).toHaveLength(0);
    });

    test('a second hand-off while connected returns at once', async () => {
      fake.add('10.0.0.5', 'S-1');
      save('10.0.0.5');
      terminal_state.connected = true;
      await auto_connect_at_startup('10.0.0.5', 4370, 0);
      expect(fake.commands).toEqual([]);
    });

    test('the start-up pass waits out a busy flag for 60 s, then gives up', async () => {
      fake.add('10.0.0.5', 'S-1');
      await run_sql(
        "INSERT INTO managed_devices (serial, ip, port, password, enabled, sync_attendance, sync_users) VALUES ('S-1', '10.0.0.5', 4370, 0, 1, 1, 1)",
      );
      terminal_state.sync_busy = true;
      await startup_sync();
      expect(clock.pauses.reduce((sum, ms) => sum + ms, 0)).toBe(60_000);
      expect(fake.commands).toEqual([]);

      clock.install();
      clock.on_pause = (_ms, index) => {
        if (index === 9) terminal_state.sync_busy = false;
      };
      terminal_state.sync_busy = true;
      await startup_sync();
      expect(clock.pauses).toHaveLength(10);
      expect(await runs()).toEqual([{ device_serial: 'S-1', status: 'success' }]);
    });
  });

  describe('reconnection', () => {
    test('at once, then about 5, 10, 20 and 30 s; the first-failure toast, then the gave-up toast, both with Retry', async () => {
      save('10.0.0.5');
      await reconnect_with_backoff('10.0.0.5', 4370, 0);
      expect(clock.backoff_pauses()).toEqual([5000, 10000, 20000, 30000]);
      expect(connects()).toEqual(Array(5).fill('10.0.0.5'));
      expect(toasts.map((toast) => [toast.type, toast.duration, toast.action?.label])).toEqual([
        ['warning', 12000, 'Retry'],
        ['error', 15000, 'Retry'],
      ]);
      expect(toasts[0].message).toMatch(/^Couldn't reconnect to 10\.0\.0\.5: .+\. Retrying automatically…$/);
      expect(toasts[1].message).toMatch(/^Gave up reconnecting to 10\.0\.0\.5 after 5 attempts: .+\. Check the device power/);
    });

    test.each(['en', 'ar'])('in %s the failure reason closes its own sentence, with one full stop', async (language) => {
      set_language(language);
      try {
        save('10.0.0.5');
        await reconnect_with_backoff('10.0.0.5', 4370, 0);
        const [failed, gave_up] = toasts.map((toast) => toast.message);
        // A terminal that is not there refuses the connection.
        const reason = error_message_text({ type: 'ConnectionRefused' });
        expect(reason.endsWith('.')).toBe(true);
        for (const message of [failed, gave_up]) {
          expect(message).not.toMatch(/\.\s*\./);
          expect(message).toContain(reason.slice(0, -1));
        }
      } finally {
        set_language('en');
      }
    });

    test('Retry starts a series without the first-failure toast', async () => {
      save('10.0.0.5');
      window.__MORVANTA_TIMING__ = { reconnectAttempts: 2 };
      await reconnect_with_backoff('10.0.0.5', 4370, 0);
      const gave_up = toasts.at(-1)!;
      for (const toast of [...toasts]) dismiss_toast(toast.id);
      fake.add('10.0.0.5', 'S-1', [], 'Front door');
      fake.fail('10.0.0.5', 'connect_device', { type: 'Timeout', message: 'timed out' });
      await gave_up.action!.run();
      expect(toast_texts()).toEqual(['success: Reconnected to Front door']);
      expect(terminal_state.connected).toBe(true);
    });

    test('a failed diagnosis during the pauses starts the series again; the terminal back on is reconnected', async () => {
      save('10.0.0.5');
      show_connection_lost('lost');
      clock.on_pause = async (_ms, index) => {
        // The first series waits before its second attempt; the diagnosis
        // fails meanwhile, and the terminal comes back while the series it
        // started waits in turn.
        if (index === 0) await diagnose_connection();
        if (index === 1) fake.add('10.0.0.5', 'S-1', [], 'Front door');
      };
      await reconnect_with_backoff('10.0.0.5', 4370, 0);
      await until(() => terminal_state.connected);
      await until(() => toasts.length === 3);
      expect(connects()).toEqual(Array(4).fill('10.0.0.5'));
      expect(toasts.map((toast) => toast.type)).toEqual(['warning', 'error', 'success']);
      expect(toasts[0].message).toMatch(/Retrying automatically…$/);
      expect(toasts[2].message).toBe('Reconnected to Front door');
      expect(connection_lost_banner.shown).toBe(false);
    });

    test('an attempt due during terminal work waits for its end and stops when that work connected', async () => {
      save('10.0.0.5');
      clock.on_pause = (ms) => {
        if (ms === 5000) terminal_state.sync_busy = true;
        // A pass ends, having connected a terminal.
        if (ms === 50 && clock.pauses.filter((p) => p === 50).length === 3) {
          terminal_state.connected = true;
          terminal_state.sync_busy = false;
        }
      };
      await reconnect_with_backoff('10.0.0.5', 4370, 0);
      expect(connects()).toEqual(['10.0.0.5']);
      expect(fake.calls('disconnect_device')).toHaveLength(0);
      expect(toasts.map((toast) => toast.duration)).toEqual([12000]);
    });
  });

  describe('search for a moved terminal', () => {
    test('known addresses newest first, each once, the saved one left out; the first that answers is adopted', async () => {
      fake.add('10.0.0.7', 'S-1', [], 'Front door');
      save('10.0.0.5', 4370, 9);
      terminal_state.device_serial = 'S-1';
      await seen_at('S-1', '10.0.0.7', '10.0.0.6', '10.0.0.5', '10.0.0.8', '10.0.0.6');
      expect(await recover_by_known_address(null)).toBe(true);
      expect(connects()).toEqual(['10.0.0.6', '10.0.0.8', '10.0.0.7']);
      expect(fake.calls('connect_device').at(-1)!.args).toEqual({ ip: '10.0.0.7', port: 4370, password: 9 });
      expect(shell_state.saved_connection).toMatchObject({ ip: '10.0.0.7', password: 9 });
      expect(await saved_row()).toEqual([{ ip: '10.0.0.7', port: 4370 }]);
      expect(await managed_ip('S-1')).toBe('10.0.0.7');
      expect(toast_texts()).toEqual(['success: Reconnected to Front door at its new address (10.0.0.7)']);
      expect(fake.calls('scan_network')).toHaveLength(0);
    });

    test('the serial of the newest identity row is sought when none is connected; one scan find is adopted', async () => {
      fake.add('10.0.0.9', 'S-1', [], '');
      save('10.0.0.5');
      await seen_at('S-1', '10.0.0.5');
      expect(await recover_by_known_address(null)).toBe(true);
      expect(connects()).toEqual(['10.0.0.9']);
      expect(await saved_row()).toEqual([{ ip: '10.0.0.9', port: 4370 }]);
      expect(await managed_ip('S-1')).toBe('10.0.0.9');
      expect(toast_texts()).toEqual(['success: Reconnected to S-1 at its new address (10.0.0.9)']);
    });

    test('two scan finds: the warning, and no connection anywhere', async () => {
      fake.add('10.0.0.8', 'S-1');
      fake.add('10.0.0.9', 'S-1');
      fake.add('10.0.0.10', 'S-2');
      save('10.0.0.5');
      terminal_state.device_serial = 'S-1';
      expect(await recover_by_known_address(null)).toBe(false);
      expect(connects()).toEqual([]);
      expect(toasts.map((toast) => [toast.type, toast.duration, toast.message])).toEqual([
        ['warning', 10000, 'Found 2 devices with serial — pick one on the Device page'],
      ]);
      expect(shell_state.saved_connection?.ip).toBe('10.0.0.5');
    });

    test('a newer generation stops the search before it touches the terminal', async () => {
      fake.add('10.0.0.7', 'S-1');
      save('10.0.0.5');
      terminal_state.device_serial = 'S-1';
      await seen_at('S-1', '10.0.0.7');
      expect(await recover_by_known_address(-1)).toBe(false);
      expect(fake.commands).toEqual([]);
    });
  });
});
