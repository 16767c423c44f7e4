import { afterEach, expect, test, vi } from 'vitest';
import { shell_operations, sync_all_available } from '../shell/operations';
import { terminal_state, initial_terminal_state } from '../shell/terminal_state.svelte';
import { dismiss_toast, toasts } from '../shell/toasts.svelte';
import { install_terminal_operations } from '.';

const original = { ...shell_operations };

afterEach(() => {
  Object.assign(shell_operations, original);
  Object.assign(terminal_state, initial_terminal_state());
  for (const toast of [...toasts]) dismiss_toast(toast.id);
});

test('the shell\'s terminal slots run the passes and the connection flows once installed; the palette then offers the sync', async () => {
  expect(sync_all_available()).toBe(false);
  install_terminal_operations();
  expect(sync_all_available()).toBe(true);
  // A busy flag answers both passes at once, without a terminal or a database.
  terminal_state.sync_busy = true;
  const fetch = vi.fn();
  vi.stubGlobal('fetch', fetch);
  try {
    expect(await shell_operations.sync_all()).toBeNull();
    await shell_operations.sync_time_all();
    await shell_operations.connect('10.0.0.5', 4370, 0);
    await shell_operations.diagnose_connection();
  } finally {
    vi.unstubAllGlobals();
  }
  expect(fetch).not.toHaveBeenCalled();
  const busy = 'A sync is already in progress';
  expect(toasts.map((toast) => toast.message)).toEqual([busy, busy, busy, 'Device not connected']);
});
