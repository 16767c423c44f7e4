// Background connection series: the start-up run to the saved terminal, the
// reconnection after a loss, and the search for a terminal that moved (its
// earlier addresses, then a scan for its serial). Each series remembers its
// generation and stops, without a toast, once a newer one or a connection
// made elsewhere has taken over.
import { disconnect_device, scan_network, type FoundDevice } from '../commands/terminal';
import { error_clause_text, error_message_text } from '../errors';
import { isolated, translate } from '../i18n';
import { shell_state } from '../shell/shell_state.svelte';
import { terminal_state } from '../shell/terminal_state.svelte';
import { show_toast, type ToastAction } from '../shell/toasts.svelte';
import { recent_terminal_identities, terminal_identity_history, type TerminalIdentity } from '../statements';
import { backoff_delay, jittered_delay } from './backoff';
import { ignore_failure } from './connect';
import {
  connect_and_register,
  current_generation,
  keeper_environment,
  raise_generation,
  terminal_display_name,
  wait_while_busy,
} from './keeper';
import { connection_config_saved } from './saved_connection';
import { sync_all_devices } from './sync_pass';
import { read_sync_timings } from './timings';

const startup_sync_wait_limit_ms = 60_000;

function series_over(generation: number | null): boolean {
  if (terminal_state.connected || shell_state.saved_connection === null) return true;
  return generation !== null && current_generation() !== generation;
}

// Waits out other terminal work, then says whether the series may still act.
async function may_touch_terminal(generation: number | null): Promise<boolean> {
  if (series_over(generation)) return false;
  await wait_while_busy();
  return !series_over(generation);
}

function pause_before(attempt: number, base_ms: number): Promise<void> {
  const timings = read_sync_timings();
  const ms = jittered_delay(backoff_delay(attempt - 1, base_ms, timings.reconnectMaxMs), timings.jitterRatio, keeper_environment.random);
  return keeper_environment.sleep(ms);
}

export async function startup_sync(): Promise<void> {
  if (await wait_while_busy(startup_sync_wait_limit_ms)) await sync_all_devices({ startup: true });
}

// A saved row without an address names no terminal: nothing to connect to.
export async function auto_connect_at_startup(ip: string, port: number, password: number): Promise<void> {
  const timings = read_sync_timings();
  const generation = raise_generation();
  if (ip === '') return;
  let last_error = '';
  for (let attempt = 1; attempt <= timings.startupAttempts; attempt++) {
    if (series_over(generation)) return;
    if (attempt > 1) await pause_before(attempt, timings.startupBaseMs);
    if (!(await may_touch_terminal(generation))) return;
    try {
      await connect_and_register(ip, port, password);
      await startup_sync();
      return;
    } catch (error) {
      last_error = error_message_text(error);
    }
  }
  if (await recover_by_known_address(null)) {
    await startup_sync();
    return;
  }
  if (series_over(generation)) return;
  show_toast(translate('device.toast.auto_connect_failed', { ip, reason: last_error }), 'warning', 8000);
}

export async function reconnect_with_backoff(ip: string, port: number, password: number, first_failure_toast = true): Promise<void> {
  const timings = read_sync_timings();
  const generation = raise_generation();
  const retry: ToastAction = {
    label: translate('common.retry'),
    run: () => reconnect_with_backoff(ip, port, password, false),
  };
  let last_error = '';
  for (let attempt = 1; attempt <= timings.reconnectAttempts; attempt++) {
    if (series_over(generation)) return;
    if (attempt > 1) {
      await pause_before(attempt, timings.reconnectBaseMs);
      if (!(await may_touch_terminal(generation))) return;
      await ignore_failure(disconnect_device());
    }
    if (!(await may_touch_terminal(generation))) return;
    try {
      const info = await connect_and_register(ip, port, password);
      show_toast(translate('device.toast.reconnected', { name: isolated(terminal_display_name(info, ip)) }), 'success');
      return;
    } catch (error) {
      // Both toasts go on after the reason with a full stop of their own.
      last_error = error_clause_text(error);
      if (attempt === 1 && first_failure_toast) {
        show_toast(translate('device.toast.reconnect_failed', { ip, reason: last_error }), 'warning', 12000, retry);
      }
    }
  }
  if (await recover_by_known_address(generation)) return;
  if (series_over(generation)) return;
  show_toast(
    translate('device.toast.reconnect_gave_up', { ip, attempts: timings.reconnectAttempts, reason: last_error }),
    'error',
    15000,
    retry,
  );
}

async function sought_serial(): Promise<string> {
  if (terminal_state.device_serial !== '') return terminal_state.device_serial;
  try {
    return (await recent_terminal_identities())[0]?.serial ?? '';
  } catch {
    return '';
  }
}

async function identity_history(serial: string): Promise<TerminalIdentity[]> {
  try {
    return await terminal_identity_history(serial);
  } catch {
    return [];
  }
}

async function scan_for(serial: string, port: number, password: number): Promise<FoundDevice[]> {
  try {
    return (await scan_network(serial, port, password)).filter((device) => device.serial === serial);
  } catch {
    return [];
  }
}

async function connect_and_adopt(ip: string, port: number, password: number): Promise<boolean> {
  try {
    await connect_and_register(ip, port, password);
    await adopt_new_address(ip, port, password);
    return true;
  } catch {
    return false;
  }
}

// `generation` null: the caller's own generation is not checked (the
// start-up run); a connection made elsewhere still stops the search.
export async function recover_by_known_address(generation: number | null): Promise<boolean> {
  const saved = shell_state.saved_connection;
  if (!saved) return false;
  const serial = await sought_serial();
  if (serial === '') return false;
  const history = await identity_history(serial);
  if (!(await may_touch_terminal(generation))) return false;
  await ignore_failure(disconnect_device());

  const tried = new Set([saved.ip, '']);
  for (const identity of history) {
    const ip = identity.ip ?? '';
    if (tried.has(ip)) continue;
    tried.add(ip);
    if (!(await may_touch_terminal(generation))) return false;
    if (await connect_and_adopt(ip, identity.port || saved.port, saved.password)) return true;
  }

  if (series_over(generation)) return false;
  const found = await scan_for(serial, saved.port, saved.password);
  if (found.length === 1) {
    if (!(await may_touch_terminal(generation))) return false;
    return connect_and_adopt(found[0].ip, saved.port, saved.password);
  }
  if (found.length > 1) show_toast(translate('device.toast.scan_multiple', { count: found.length }), 'warning', 10000);
  return false;
}

// The managed terminal's row already carries the new address: the connect
// registered it.
export async function adopt_new_address(ip: string, port: number, password: number): Promise<void> {
  await connection_config_saved(ip, port, password);
  const name = terminal_display_name(terminal_state.device_info, ip);
  show_toast(translate('device.toast.ip_changed', { name: isolated(name), ip: isolated(ip) }), 'success');
}
