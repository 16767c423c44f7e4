// The device page's connect and disconnect and the banner's diagnosis against
// the real program (statements through the loopback host), terminals
// answered at the command bridge.
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { select_sql, start_host_answering, stop_host, with_host } from '../statements/loopback_host';

vi.mock('../database', async (original) => ({
  ...(await original<typeof import('../database')>()),
  schedule_reencryption: () => undefined,
}));

import { set_language } from '../i18n';
import { connection_lost_banner, show_connection_lost } from '../shell/connection_banner.svelte';
import { shell_state } from '../shell/shell_state.svelte';
import { terminal_state } from '../shell/terminal_state.svelte';
import { toasts } from '../shell/toasts.svelte';
import { FakeTerminals } from './fake_terminals';
import { KeeperClock, manual_connect_settled, reset_terminal_world, until } from './keeper_test_support';
import { diagnose_connection } from './connection_loss';
import { connect_from_device_page, current_generation, disconnect_from_device_page } from './keeper';

const fake = new FakeTerminals();
let refuse_register = false;

const toast_texts = () => toasts.map((toast) => `${toast.type}: ${toast.message}`);
const saved_row = () => select_sql('SELECT ip, port, password, locale FROM connection_config WHERE id = 1');
const managed = () => select_sql('SELECT serial, ip, port, password FROM managed_devices ORDER BY serial');


describe.skipIf(!with_host)('connect, disconnect and diagnose by hand', () => {
  beforeAll(async () => {
    await start_host_answering((name, args) => {
      if (refuse_register && name === 'plugin:sql|execute' && String(args.query).startsWith('INSERT INTO managed_devices')) {
        return Promise.reject('database is locked');
      }
      return fake.handle(name, args);
    });
  }, 60_000);
  afterAll(stop_host);

  beforeEach(async () => {
    await reset_terminal_world(fake, ['managed_devices', 'device_info', 'device_profiles', 'connection_config']);
    refuse_register = false;
  });

  test('a manual connect registers the terminal, saves the connection in the current language and says so', async () => {
    fake.add('10.0.0.5', 'S-1', [], 'Front door');
    set_language('ar');
    show_connection_lost('lost');
    const before = current_generation();
    const rearm = terminal_state.auto_sync_rearm;
    await connect_from_device_page('10.0.0.5', 4371, 1234);
    await manual_connect_settled(fake);
    expect(current_generation()).toBe(before + 1);
    expect(terminal_state).toMatchObject({ connected: true, connecting: false, device_serial: 'S-1' });
    expect(terminal_state.auto_sync_rearm).toBe(rearm + 1);
    expect(connection_lost_banner.shown).toBe(false);
    expect(await managed()).toEqual([{ serial: 'S-1', ip: '10.0.0.5', port: 4371, password: 1234 }]);
    expect(await saved_row()).toEqual([{ ip: '10.0.0.5', port: 4371, password: 1234, locale: 'ar' }]);
    expect(shell_state.saved_connection).toEqual({ ip: '10.0.0.5', port: 4371, password: 1234, locale: 'ar' });
    expect(toasts.map((toast) => toast.type)).toEqual(['success']);
    expect(toasts[0].message).toContain('Front door');
  });

  test('the serial names a terminal without a name', async () => {
    fake.add('10.0.0.5', 'S-1', [], '');
    await connect_from_device_page('10.0.0.5', 4370, 0);
    await manual_connect_settled(fake);
    expect(toast_texts()).toEqual(['success: Connected to S-1']);
  });

  test('a failed registration saves nothing and shows the error', async () => {
    fake.add('10.0.0.5', 'S-1');
    refuse_register = true;
    await connect_from_device_page('10.0.0.5', 4370, 0);
    expect(terminal_state.connected).toBe(true);
    expect(terminal_state.connecting).toBe(false);
    expect(shell_state.saved_connection).toBeNull();
    expect(await saved_row()).toEqual([]);
    expect(toasts.map((toast) => toast.type)).toEqual(['error']);
  });

  test('a refused connect shows the error and changes nothing', async () => {
    await connect_from_device_page('10.0.0.9', 4370, 0);
    expect(terminal_state).toMatchObject({ connected: false, connecting: false });
    expect(toasts.map((toast) => toast.type)).toEqual(['error']);
    expect(await managed()).toEqual([]);
  });

  test('during terminal work a manual connect and a diagnosis send nothing', async () => {
    fake.add('10.0.0.5', 'S-1');
    shell_state.saved_connection = { ip: '10.0.0.5', port: 4370, password: 0, locale: 'en' };
    terminal_state.sync_busy = true;
    await connect_from_device_page('10.0.0.5', 4370, 0);
    await diagnose_connection();
    expect(fake.commands).toEqual([]);
    expect(terminal_state.connected).toBe(false);
    expect(toast_texts()).toEqual(['info: A sync is already in progress', 'info: A sync is already in progress']);
  });

  test('a disconnect sets idle, keeps the saved connection and hides the banner', async () => {
    fake.add('10.0.0.5', 'S-1');
    await connect_from_device_page('10.0.0.5', 4370, 0);
    await manual_connect_settled(fake);
    terminal_state.sync_status = 'attention';
    show_connection_lost('lost');
    const before = current_generation();
    await disconnect_from_device_page();
    expect(current_generation()).toBe(before + 1);
    expect(terminal_state).toMatchObject({ connected: false, device_info: null, disconnecting: false, sync_status: 'idle' });
    expect(connection_lost_banner.shown).toBe(false);
    expect(shell_state.saved_connection?.ip).toBe('10.0.0.5');
    expect(await saved_row()).toHaveLength(1);
    expect(toast_texts().at(-1)).toBe('success: Disconnected');
    expect(fake.calls('connect_device')).toHaveLength(1);
  });

  describe('diagnosis', () => {
    test('without a saved connection: a warning and nothing sent', async () => {
      await diagnose_connection();
      expect(toast_texts()).toEqual(['warning: Device not connected']);
      expect(fake.commands).toEqual([]);
    });

    test('reaches the saved terminal, registers it and says so; the banner goes', async () => {
      fake.add('10.0.0.5', 'S-1', [], '');
      shell_state.saved_connection = { ip: '10.0.0.5', port: 4370, password: 7, locale: 'en' };
      show_connection_lost('lost');
      await diagnose_connection();
      expect(terminal_state).toMatchObject({ connected: true, auto_connecting: false });
      expect(connection_lost_banner).toMatchObject({ shown: false, busy: false });
      expect(toast_texts()).toEqual(['success: Reconnected to S-1']);
      expect(await managed()).toEqual([{ serial: 'S-1', ip: '10.0.0.5', port: 4370, password: 7 }]);
    });

    // The series it starts again is the reconnection's (its timings and its
    // toasts are proven with the other background series).
    test('a terminal that is off gives its error toast; the banner stays, not busy; the reconnection starts again', async () => {
      const clock = new KeeperClock();
      clock.install();
      try {
        shell_state.saved_connection = { ip: '10.0.0.5', port: 4370, password: 0, locale: 'en' };
        show_connection_lost('lost');
        await diagnose_connection();
        expect(terminal_state.connected).toBe(false);
        expect(connection_lost_banner).toMatchObject({ shown: true, busy: false });
        expect(toasts.map((toast) => toast.type)).toEqual(['error']);
        await until(() => toasts.length === 2);
        expect(toasts[1].message).toMatch(/^Gave up reconnecting to 10\.0\.0\.5 after 5 attempts: /);
        expect(fake.calls('connect_device')).toHaveLength(6);
      } finally {
        clock.restore();
      }
    });
  });
});
