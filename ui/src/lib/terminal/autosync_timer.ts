// The automatic sync while connected: with several enabled managed terminals
// each tick runs a quiet pass over all of them; with one or none it pulls the
// connected terminal's punches, and only when its record count moved since
// the last tick, so a quiet terminal costs one sizes request. The first tick
// after a connection to a terminal whose users are synced runs the whole
// quiet pass instead, users first.
import { get_attendance, get_device_sizes } from '../commands/terminal';
import { retry_transient } from '../errors';
import { raise_data_refresh_key, shell_state } from '../shell/shell_state.svelte';
import { terminal_state } from '../shell/terminal_state.svelte';
import { insert_attendance_batch, insert_mapped_attendance, type AttendanceRecord, type ManagedDevice } from '../statements';
import { autosync_preference, load_autosync_preference } from './autosync_preference.svelte';
import { keeper_environment } from './keeper';
import { layout_memory, set_sync_busy, set_sync_status, sync_status } from './layout_memory.svelte';
import { refresh_after_sync } from './refresh';
import { new_connection_needs_users, settle_new_connection } from './first_pull';
import { enabled_managed_terminals, sync_all_devices } from './sync_pass';
import { read_sync_timings } from './timings';

// A manual connect swaps the backend's connection: a tick meanwhile would
// read the new terminal with the old one's widths and file its punches under
// the old serial.
function gate_open(): boolean {
  return (
    autosync_preference().enabled &&
    terminal_state.connected &&
    !terminal_state.sync_busy &&
    !terminal_state.auto_connecting &&
    !terminal_state.connecting &&
    !terminal_state.syncing
  );
}

export function autosync_interval_ms(): number {
  const { autoSyncMs } = read_sync_timings();
  if (typeof autoSyncMs === 'number' && autoSyncMs > 0) return autoSyncMs;
  return autosync_preference().intervalSec * 1000;
}

async function records_count(): Promise<number | null> {
  try {
    return (await get_device_sizes()).records;
  } catch {
    return null;
  }
}

// Punches of a terminal with a serial go through its identity mappings, as a
// full pass files them: stored under the terminal's own numbers they would
// stay with a slot later linked to another employee for good. `refiled`
// counts stored punches the mappings moved to their employee.
async function store_punches(punches: AttendanceRecord[], serial: string): Promise<{ new_rows: number; refiled: number }> {
  if (serial === '') return { new_rows: (await insert_attendance_batch(punches, '')).new_rows, refiled: 0 };
  const { new_rows, refiled } = await insert_mapped_attendance(punches, serial);
  return { new_rows, refiled };
}

// The connected terminal's punch log, read in up to `tries` tries and stored
// under its serial; the records page pulls through here when the shell offers
// no sync of all terminals.
export async function pull_connected_punches(
  tries = 1,
): Promise<{ punches: AttendanceRecord[]; new_rows: number; refiled: number }> {
  const punches = await retry_transient(() => get_attendance(layout_memory.widths.attRecWidth), tries, read_sync_timings().syncRetryDelayMs);
  const serial = terminal_state.device_info?.serial ?? '';
  return { punches, ...(await store_punches(punches, serial)) };
}

// Returns the count to remember, or the one it had when nothing was stored.
async function pull_connected_terminal(last_seen: number | null): Promise<number | null> {
  const records = await records_count();
  if (last_seen !== null && records !== null && records === last_seen) return last_seen;
  const { punches, new_rows, refiled } = await pull_connected_punches();
  if (new_rows + refiled > 0) {
    await refresh_after_sync({ records: punches.length, users: shell_state.cached_counts.users, lastSync: new Date().toISOString() });
    raise_data_refresh_key();
    if (sync_status() !== 'attention') set_sync_status('ready');
  }
  return records ?? punches.length;
}

// Whether this tick owes the connected terminal its first whole pass.
function first_pass_due(terminals: ManagedDevice[]): boolean {
  if (!new_connection_needs_users()) return false;
  const serial = terminal_state.device_info?.serial ?? '';
  const connected = terminals.find((terminal) => terminal.serial === serial);
  if (connected?.sync_users === 1) return true;
  settle_new_connection();
  return false;
}

// Runs while connected; started afresh on every re-arm or preference change.
// Returns the function that stops it.
export function start_autosync_timer(): () => void {
  load_autosync_preference();
  let in_flight = false;
  let last_seen: number | null = null;

  async function tick(): Promise<void> {
    if (in_flight || !gate_open()) return;
    in_flight = true;
    try {
      const terminals = await enabled_managed_terminals();
      if (!gate_open()) return;
      if (terminals.length > 1 || first_pass_due(terminals)) {
        try {
          await sync_all_devices({ silent: true });
        } finally {
          last_seen = null;
        }
        return;
      }
      set_sync_busy(true);
      try {
        last_seen = await pull_connected_terminal(last_seen);
      } catch {
        // Tried again at the next tick.
      } finally {
        set_sync_busy(false);
      }
    } finally {
      in_flight = false;
    }
  }

  return keeper_environment.repeat(autosync_interval_ms(), tick);
}
