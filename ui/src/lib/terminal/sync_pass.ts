// "Sync now": every enabled managed terminal in turn, one connection at a
// time. A terminal that fails is reported in its row and its run, and the
// pass goes on; punches reach the database only by insert-or-ignore, so a
// pass cut short anywhere is completed by the next one without doubles.
import { get_attendance } from '../commands/terminal';
import { error_message_text, is_unreachable_error, retry_transient } from '../errors';
import { translate, translate_count } from '../i18n';
import { shell_state, raise_data_refresh_key } from '../shell/shell_state.svelte';
import { terminal_state, type ProgressRow } from '../shell/terminal_state.svelte';
import { show_toast } from '../shell/toasts.svelte';
import {
  clear_settled_push_flags,
  finish_device_sync_run,
  insert_mapped_attendance,
  list_employees,
  list_managed_devices,
  record_terminal_identity,
  register_managed_device,
  start_device_sync_run,
  type ManagedDevice,
  type Row,
} from '../statements';
import {
  adopt_connected_terminal,
  connect_managed_terminal,
  forget_connected_terminal,
  ignore_failure,
  is_identity_mismatch,
  terminal_work_blocked,
} from './connect';
import { lose_connection } from './connection_loss';
import { user_push_fingerprint } from './fingerprint';
import { settle_new_connection } from './first_pull';
import { layout_memory } from './layout_memory.svelte';
import { choose_terminal_profile } from './profile';
import { refresh_after_sync } from './refresh';
import { read_sync_timings } from './timings';
import { no_user_sync, terminal_user_sync } from './user_sync_slot';

export type SyncOptions = { startup?: boolean; silent?: boolean };

export type SyncResult = {
  devices: ProgressRow[];
  records: number;
  users: number;
  pushed: number;
  deleted: number;
  failed: number;
};

type Totals = Omit<SyncResult, 'devices'>;

// For profiling and the benchmark: how long a terminal's pull and insert took.
function measure_span(name: string, start: number, detail: Record<string, unknown>): void {
  try {
    performance.measure(name, { start, detail });
  } catch {
    // A runtime without user timing measures nothing.
  }
}

export async function enabled_managed_terminals(): Promise<ManagedDevice[]> {
  try {
    return await list_managed_devices();
  } catch {
    return [];
  }
}

// The terminal of a first manual connection becomes a managed one (or an
// enabled one again) the first time a pass finds none.
async function register_connected_terminal(): Promise<void> {
  const info = terminal_state.device_info;
  const saved = shell_state.saved_connection;
  if (!terminal_state.connected || !info || !saved) return;
  await ignore_failure(register_managed_device(info, saved.ip, saved.port, saved.password));
}

export function queued_rows(devices: ManagedDevice[]): ProgressRow[] {
  return devices.map((device) => ({
    serial: device.serial,
    deviceName: device.device_name !== '' ? device.device_name : device.serial,
    status: 'queued',
    records: 0,
    users: 0,
    pushed: 0,
    deleted: 0,
  }));
}

// Only the terminal the shell holds decides the connection: another one that
// cannot be reached shows in its own row.
function held_terminal_unreachable(device: ManagedDevice, error: unknown): boolean {
  return terminal_state.connected && terminal_state.device_serial === device.serial && is_unreachable_error(error);
}

async function sync_one_terminal(device: ManagedDevice, row: ProgressRow, pause: number, totals: Totals): Promise<void> {
  row.status = 'connecting';
  let run_id = 0;
  try {
    run_id = await start_device_sync_run(device.serial);
    const info = await connect_managed_terminal(device, pause);
    adopt_connected_terminal(info);
    await ignore_failure(record_terminal_identity(info, device.ip, device.port));
    await ignore_failure(register_managed_device(info, device.ip, device.port, device.password));
    await choose_terminal_profile(info, false, true);
    row.status = 'syncing';

    const users =
      device.sync_users === 1
        ? await retry_transient(() => terminal_user_sync.run(device.serial), 2, pause)
        : await no_user_sync();
    let pulled = 0;
    let left_out = 0;
    let kept_under_terminal = 0;
    if (device.sync_attendance === 1) {
      const pull_start = performance.now();
      const punches = await retry_transient(() => get_attendance(layout_memory.widths.attRecWidth), 2, pause);
      pulled = punches.length;
      const insert_start = performance.now();
      measure_span('mt-sync-pull', pull_start, { serial: device.serial, punches: pulled });
      const stored = await insert_mapped_attendance(punches, device.serial);
      left_out = stored.finalized_not_stored;
      kept_under_terminal = stored.finalized_kept;
      measure_span('mt-sync-insert', insert_start, { serial: device.serial, punches: pulled, left_out });
    }
    totals.records += pulled;
    totals.users += users.pulled;
    totals.pushed += users.pushed;
    totals.deleted += users.deleted;

    // Punches a finalized payroll period kept out, or kept under the
    // terminal's user number where a mapping names another employee, are
    // never passed over in silence: the run says how many.
    const problems: string[] = [];
    if (users.skipped.length > 0 || users.needsReview > 0) problems.push(translate('sync.device_attention'));
    if (left_out > 0) problems.push(translate_count('sync.finalized_left_out', left_out));
    if (kept_under_terminal > 0) problems.push(translate_count('sync.finalized_kept_under_terminal', kept_under_terminal));
    const status = problems.length > 0 ? 'partial' : 'success';
    const error = problems.join(' · ');
    await finish_device_sync_run(run_id, device.serial, status, pulled, users.pulled, users.pushed, users.deleted, error);
    Object.assign(row, { status, records: pulled, users: users.pulled, pushed: users.pushed, deleted: users.deleted });
    if (status === 'partial') {
      row.error = error;
      totals.failed += 1;
    }
  } catch (error) {
    if (is_identity_mismatch(error)) forget_connected_terminal();
    else if (held_terminal_unreachable(device, error)) lose_connection();
    const message = error_message_text(error);
    totals.failed += 1;
    await ignore_failure(finish_device_sync_run(run_id, device.serial, 'failed', 0, 0, 0, 0, message));
    Object.assign(row, { status: 'failed', records: 0, users: 0, pushed: 0, deleted: 0, error: message });
  }
}

async function clear_settled_flags(): Promise<Row[]> {
  let employees: Row[] = [];
  try {
    employees = await list_employees(true);
  } catch {
    return [];
  }
  const entries = employees.map((employee) => ({
    canonical_uid: Number(employee.uid),
    desired_hash: user_push_fingerprint(employee),
  }));
  await ignore_failure(clear_settled_push_flags(entries));
  return employees;
}

// A pass in which no terminal synced is a failure, told in the terminals'
// own error texts, never "Synced".
function report_failures(rows: ProgressRow[]): void {
  const failed = rows.filter((row) => row.status !== 'success');
  if (failed.length === 0) return;
  if (rows.every((row) => row.status === 'failed')) {
    const reasons = [...new Set(rows.map((row) => row.error ?? ''))].filter((reason) => reason !== '');
    show_toast(translate('sync.all_failed', { reason: reasons.join(' · ') }), 'error');
    return;
  }
  show_toast(translate('sync.all_partial', { devices: rows.length, failed: failed.length }), 'warning');
}

async function run_pass(quiet: boolean): Promise<SyncResult | null> {
  let devices = await enabled_managed_terminals();
  if (devices.length === 0 && terminal_state.connected) {
    await register_connected_terminal();
    devices = await enabled_managed_terminals();
  }
  if (devices.length === 0) {
    if (!quiet) show_toast(translate('device.toast.not_connected'), 'warning');
    return null;
  }

  settle_new_connection();
  terminal_state.multi_device_progress = queued_rows(devices);
  const rows = terminal_state.multi_device_progress;
  const totals: Totals = { records: 0, users: 0, pushed: 0, deleted: 0, failed: 0 };
  const pause = read_sync_timings().syncRetryDelayMs;
  for (const [index, device] of devices.entries()) await sync_one_terminal(device, rows[index], pause, totals);

  const employees = await clear_settled_flags();
  await refresh_after_sync({
    records: totals.records,
    users: employees.filter((employee) => employee.deleted_at === null || employee.deleted_at === undefined).length,
    lastSync: totals.failed < devices.length ? new Date().toISOString() : null,
  });
  raise_data_refresh_key();
  terminal_state.auto_sync_rearm += 1;
  terminal_state.sync_status = totals.failed === 0 ? 'ready' : 'attention';
  if (!quiet) report_failures(rows);
  return { devices: rows.map((row) => ({ ...row })), ...totals };
}

export async function sync_all_devices(options: SyncOptions = {}): Promise<SyncResult | null> {
  const quiet = options.startup === true || options.silent === true;
  if (terminal_work_blocked(quiet)) return null;
  terminal_state.sync_busy = true;
  terminal_state.syncing = true;
  try {
    return await run_pass(quiet);
  } catch (error) {
    terminal_state.sync_status = 'attention';
    throw error;
  } finally {
    terminal_state.sync_busy = false;
    terminal_state.syncing = false;
  }
}
