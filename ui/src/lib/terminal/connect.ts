// Connecting to a managed terminal for a pass, and what the shell shows of
// the terminal a pass connected.
import { connect_device, disconnect_device } from '../commands/terminal';
import { classify_error, retry_transient } from '../errors';
import { translate } from '../i18n';
import { hide_connection_lost } from '../shell/connection_banner.svelte';
import { terminal_state } from '../shell/terminal_state.svelte';
import { show_toast } from '../shell/toasts.svelte';
import type { DeviceInfo, ManagedDevice } from '../statements';

export const device_identity_mismatch = 'device_identity_mismatch';

export function is_identity_mismatch(error: unknown): boolean {
  return classify_error(error) === 'error.device_identity_mismatch';
}

// The backend holds one connection: a terminal found at the stored address
// under another serial is let go at once, so nothing of a pass reaches it.
export async function connect_managed_terminal(device: ManagedDevice, pause: number): Promise<DeviceInfo> {
  const info = await retry_transient(() => connect_device(device.ip, device.port, device.password), 2, pause);
  if (info.serial !== device.serial) {
    await disconnect_device().catch(() => undefined);
    throw device_identity_mismatch;
  }
  return info;
}

export function adopt_connected_terminal(info: DeviceInfo): void {
  terminal_state.device_info = info;
  terminal_state.device_serial = info.serial;
  terminal_state.connected = true;
  hide_connection_lost();
}

export function forget_connected_terminal(): void {
  terminal_state.connected = false;
  terminal_state.device_info = null;
}

// A pass must not start while other terminal work runs: the busy flag, or a
// connection attempt, which would swap the backend's one connection between
// the pass's commands.
export function terminal_work_blocked(quiet: boolean): boolean {
  if (terminal_state.sync_busy) {
    if (!quiet) show_toast(translate('sync.in_progress'), 'info');
    return true;
  }
  if (terminal_state.auto_connecting || terminal_state.connecting) {
    if (!quiet) show_toast(translate('device.connect.connecting'), 'info');
    return true;
  }
  return false;
}

export async function ignore_failure(work: Promise<unknown>): Promise<void> {
  try {
    await work;
  } catch {
    // Bookkeeping that does not decide the outcome.
  }
}
