// @vitest-environment jsdom
// The register's own read of the connected terminal, for a shell without a
// sync of all terminals: the real program on the loopback host holds the
// database and the terminal connection, and the terminal is the simulator on
// 127.0.0.1.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { finish_animations_at_once, give_row_lists_height, install_browser_stubs } from '../../lib/components/testing';
import { terminal_state, toasts } from '../../lib/shell';
import { calls, run_sql, select_sql, start_host_answering, stop_host, with_host } from '../../lib/statements/loopback_host';
import { layout_memory, reset_layout_memory } from '../../lib/terminal/layout_memory.svelte';
import { invoke } from '../../lib/transport';
import { pull_terminal_users } from './terminal_pull';
// @ts-ignore the helper is plain JavaScript shared with the browser tests
import { startTerminalSimulator } from '../../../e2e/terminal_simulator.mjs';

install_browser_stubs();
const { default: Page } = await import('./Page.svelte');

const terminal = {
  bulk: 'inline',
  user_width: 72,
  punch_width: 40,
  options: { '~SerialNumber': 'PULL01', '~Platform': 'ZMM220_TFT', '~DeviceName': 'Back door', MAC: '00:17:61:00:00:09' },
  users: [
    { uid: 1, user_id: '1001', name: 'Amal Hassan', privilege: 0, password: '12', group_id: '1', card: 4242 },
    { uid: 2, user_id: '1002', name: 'Omar Said', privilege: 14, group_id: '2' },
    { uid: 3, user_id: '1003', name: '', group_id: '1' },
    { uid: 4, user_id: '1004', name: 'Terminal name', group_id: '1' },
  ],
  punches: [],
};

// The program answers through a real bridge; a loaded machine is slow.
const slow = { timeout: 15000 };

// eslint-disable-next-line @typescript-eslint/no-explicit-any
let simulator: any;
const users_reads: Record<string, unknown>[] = [];

describe.skipIf(!with_host)('the register reads the connected terminal itself', () => {
  let undo_height = () => {};
  beforeAll(async () => {
    undo_height = give_row_lists_height(480);
    finish_animations_at_once();
    await start_host_answering((name, args) => {
      if (name === 'get_users') users_reads.push(args);
      return undefined;
    });
    simulator = await startTerminalSimulator(terminal);
    await invoke('connect_device', { ip: '127.0.0.1', port: simulator.port, password: 0 });
  }, 30000);
  afterAll(async () => {
    undo_height();
    await invoke('disconnect_device', {}).catch(() => undefined);
    await stop_host();
    await simulator?.stop();
  });
  afterEach(() => {
    cleanup();
    toasts.length = 0;
    terminal_state.sync_busy = false;
    reset_layout_memory();
  }, 30000);

  it('takes the users over, keeps a local change waiting for its push, and says how many it read', async () => {
    // Slot 4 holds a local edit not yet written to the terminal.
    await run_sql(
      "INSERT INTO users (uid, user_id, name, source, needs_push, updated_at) VALUES (4, '1004', 'Local name', 'local', 1, datetime('now'))",
    );
    const user = userEvent.setup();
    render(Page, { connected: true, seedRefreshKey: 0, searchQuery: '' });
    const button = await screen.findByRole('button', { name: 'Sync users on all devices' }, slow);
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false), slow);
    await user.click(button);

    await waitFor(() => expect(toasts.map((toast) => toast.message)).toContain('Synced 4 users from the device'), slow);
    const rows = await select_sql('SELECT uid, user_id, name, privilege, password, card, source, needs_push FROM users ORDER BY uid');
    expect(rows).toEqual([
      { uid: 1, user_id: '1001', name: 'Amal Hassan', privilege: 0, password: '12', card: 4242, source: 'device', needs_push: 0 },
      { uid: 2, user_id: '1002', name: 'Omar Said', privilege: 14, password: '', card: 0, source: 'device', needs_push: 0 },
      { uid: 3, user_id: '1003', name: 'NN-1003', privilege: 0, password: '', card: 0, source: 'device', needs_push: 0 },
      { uid: 4, user_id: '1004', name: 'Local name', privilege: 0, password: '', card: 0, source: 'local', needs_push: 1 },
    ]);
    expect((await select_sql("SELECT details FROM sync_log WHERE event = 'users_sync'")).map((row) => row.details)).toEqual([
      '4 users pulled, 4 merged',
    ]);
    // The list reloads after the read, and the terminal is free again.
    await waitFor(() => expect(document.querySelector('[data-user-id="3"]')?.textContent).toContain('NN-1003'), slow);
    expect(terminal_state.sync_busy).toBe(false);
  }, 30000);

  it('reads at the record width learned for the terminal', async () => {
    layout_memory.widths = { attRecWidth: null, userRecWidth: 72 };
    users_reads.length = 0;
    expect(await pull_terminal_users()).toBe(4);
    expect(users_reads).toEqual([{ userRecWidth: 72 }]);
  }, 30000);

  it('leaves the terminal alone while other terminal work holds it', async () => {
    terminal_state.sync_busy = true;
    render(Page, { connected: true, seedRefreshKey: 0, searchQuery: '' });
    const button = await screen.findByRole('button', { name: 'Sync users on all devices' }, slow);
    expect((button as HTMLButtonElement).disabled).toBe(true);
    calls.length = 0;
    expect(await pull_terminal_users()).toBeNull();
    expect(calls.map((call) => call.name)).toEqual([]);
    expect(terminal_state.sync_busy).toBe(true);
  }, 30000);

  it('is not offered without a connection', async () => {
    render(Page, { connected: false, seedRefreshKey: 0, searchQuery: '' });
    const button = await screen.findByRole('button', { name: 'Sync users on all devices' }, slow);
    expect((button as HTMLButtonElement).disabled).toBe(true);
  }, 30000);

  it('shows a failed read and writes nothing', async () => {
    await invoke('disconnect_device', {});
    const before = await select_sql('SELECT COUNT(*) AS n FROM sync_log');
    const user = userEvent.setup();
    render(Page, { connected: true, seedRefreshKey: 0, searchQuery: '' });
    const button = await screen.findByRole('button', { name: 'Sync users on all devices' }, slow);
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false), slow);
    await user.click(button);
    await waitFor(() => expect(toasts.some((toast) => toast.type === 'error')).toBe(true), slow);
    expect(toasts.map((toast) => toast.message)).not.toContain('Synced 0 users from the device');
    expect(await select_sql('SELECT COUNT(*) AS n FROM sync_log')).toEqual(before);
    expect(terminal_state.sync_busy).toBe(false);
  }, 30000);
});
