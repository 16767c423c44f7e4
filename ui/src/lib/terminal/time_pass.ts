// "Sync time on all": every enabled managed terminal gets the same local
// time, taken once when the pass starts. No run rows, no status change.
import { device_set_time } from '../commands/terminal';
import { error_message_text } from '../errors';
import { translate } from '../i18n';
import { terminal_state } from '../shell/terminal_state.svelte';
import { show_toast } from '../shell/toasts.svelte';
import { record_terminal_identity, register_managed_device, type ManagedDevice } from '../statements';
import {
  adopt_connected_terminal,
  connect_managed_terminal,
  forget_connected_terminal,
  ignore_failure,
  is_identity_mismatch,
  terminal_work_blocked,
} from './connect';
import { choose_terminal_profile } from './profile';
import { enabled_managed_terminals, queued_rows } from './sync_pass';
import { read_sync_timings } from './timings';

const two = (value: number) => String(value).padStart(2, '0');

export function local_time_text(now: Date): string {
  return (
    `${String(now.getFullYear()).padStart(4, '0')}-${two(now.getMonth() + 1)}-${two(now.getDate())} ` +
    `${two(now.getHours())}:${two(now.getMinutes())}:${two(now.getSeconds())}`
  );
}

async function set_time_on(device: ManagedDevice, time_text: string, pause: number): Promise<void> {
  const info = await connect_managed_terminal(device, pause);
  adopt_connected_terminal(info);
  await choose_terminal_profile(info, false, true);
  await device_set_time(time_text);
  await ignore_failure(record_terminal_identity(info, device.ip, device.port));
  await ignore_failure(register_managed_device(info, device.ip, device.port, device.password));
}

export async function sync_time_on_all_devices(): Promise<void> {
  if (terminal_work_blocked(false)) return;
  terminal_state.sync_busy = true;
  terminal_state.syncing = true;
  try {
    const devices = await enabled_managed_terminals();
    if (devices.length === 0) {
      show_toast(translate('device.toast.not_connected'), 'warning');
      return;
    }
    const time_text = local_time_text(new Date());
    terminal_state.multi_device_progress = queued_rows(devices);
    const rows = terminal_state.multi_device_progress;
    const pause = read_sync_timings().syncRetryDelayMs;
    let failed = 0;
    for (const [index, device] of devices.entries()) {
      const row = rows[index];
      row.status = 'connecting';
      try {
        await set_time_on(device, time_text, pause);
        row.status = 'success';
      } catch (error) {
        if (is_identity_mismatch(error)) forget_connected_terminal();
        Object.assign(row, { status: 'failed', error: error_message_text(error) });
        failed += 1;
      }
    }
    if (failed === 0) show_toast(translate('sync.time_all_done', { devices: devices.length }), 'success');
    else show_toast(translate('sync.time_all_partial', { failed }), 'warning');
  } finally {
    terminal_state.sync_busy = false;
    terminal_state.syncing = false;
  }
}
