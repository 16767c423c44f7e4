// The connection keeper's core: one generation counter through which every
// manual action stops whatever background series runs, the connect that
// every background path shares, and the device page's connect and
// disconnect. The banner's diagnosis is in connection_loss.
import { connect_device, disconnect_device } from '../commands/terminal';
import { error_message_text } from '../errors';
import { isolated, translate } from '../i18n';
import { hide_connection_lost } from '../shell/connection_banner.svelte';
import { terminal_state } from '../shell/terminal_state.svelte';
import { show_toast } from '../shell/toasts.svelte';
import { record_terminal_identity, register_managed_device, type DeviceInfo } from '../statements';
import type { RandomSource } from './backoff';
import { adopt_connected_terminal, ignore_failure } from './connect';
import { set_sync_status } from './layout_memory.svelte';
import { choose_terminal_profile } from './profile';
import { mark_new_connection } from './first_pull';
import { connection_config_saved } from './saved_connection';

export type KeeperEnvironment = {
  random: RandomSource;
  sleep: (ms: number) => Promise<void>;
  // Runs `beat` every `ms` until the returned function is called. A beat's
  // promise is left to run: a failure it lets out reaches the shell's
  // handler of unhandled failures.
  repeat: (ms: number, beat: () => Promise<void>) => () => void;
};

// The keeper's clock and random draws; tests put their own in place.
export const keeper_environment: KeeperEnvironment = {
  random: Math.random,
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  repeat: (ms, beat) => {
    const timer = setInterval(beat, ms);
    return () => clearInterval(timer);
  },
};

let generation = 0;

export function raise_generation(): number {
  generation += 1;
  return generation;
}

export function current_generation(): number {
  return generation;
}

export function raise_auto_sync_rearm(): void {
  terminal_state.auto_sync_rearm += 1;
}

// Background work touches the terminal only between other terminal jobs:
// a connect in the middle of a pass would swap the backend's one connection
// under it. Gives up after `limit_ms` and says whether the flag is clear.
export async function wait_while_busy(limit_ms = Infinity): Promise<boolean> {
  let waited = 0;
  while (terminal_state.sync_busy && waited < limit_ms) {
    await keeper_environment.sleep(50);
    waited += 50;
  }
  return !terminal_state.sync_busy;
}

export function terminal_display_name(info: DeviceInfo | null, fallback: string): string {
  if (info && info.device_name !== '') return info.device_name;
  if (info && info.serial !== '') return info.serial;
  return fallback;
}

function take_terminal(info: DeviceInfo): void {
  if (!terminal_state.connected) raise_auto_sync_rearm();
  mark_new_connection();
  adopt_connected_terminal(info);
}

// The common core of background connections. Bookkeeping failures after the
// connect do not undo it.
export async function connect_and_register(ip: string, port: number, password: number): Promise<DeviceInfo> {
  terminal_state.auto_connecting = true;
  try {
    const info = await connect_device(ip, port, password);
    take_terminal(info);
    void ignore_failure(record_terminal_identity(info, ip, port));
    await ignore_failure(register_managed_device(info, ip, port, password));
    await choose_terminal_profile(info);
    return info;
  } finally {
    terminal_state.auto_connecting = false;
  }
}

export function refuse_during_terminal_work(): boolean {
  if (!terminal_state.sync_busy) return false;
  show_toast(translate('sync.in_progress'), 'info');
  return true;
}

export async function connect_from_device_page(ip: string, port: number, password: number): Promise<void> {
  if (refuse_during_terminal_work()) return;
  terminal_state.connecting = true;
  raise_generation();
  try {
    const info = await connect_device(ip, port, password);
    mark_new_connection();
    adopt_connected_terminal(info);
    raise_auto_sync_rearm();
    void ignore_failure(record_terminal_identity(info, ip, port));
    await register_managed_device(info, ip, port, password);
    void ignore_failure(choose_terminal_profile(info));
    // A failed save reaches the shell's handler of unhandled failures.
    void connection_config_saved(ip, port, password);
    show_toast(translate('device.toast.connected', { name: isolated(terminal_display_name(info, ip)) }), 'success');
  } catch (error) {
    show_toast(error_message_text(error), 'error');
  } finally {
    terminal_state.connecting = false;
  }
}

// The saved connection stays, so the next start connects again.
export async function disconnect_from_device_page(): Promise<void> {
  terminal_state.disconnecting = true;
  raise_generation();
  try {
    await disconnect_device();
    terminal_state.device_info = null;
    raise_auto_sync_rearm();
    terminal_state.connected = false;
    set_sync_status('idle');
    hide_connection_lost();
    show_toast(translate('device.toast.disconnected'), 'success');
  } catch (error) {
    show_toast(error_message_text(error), 'error');
  } finally {
    terminal_state.disconnecting = false;
  }
}
