// The interface's side of the terminals: the sync of all terminals, the time
// pass, the memory of terminal layouts and the busy flag every terminal job
// honours.
import { shell_operations } from '../shell/operations';
import type { CachedCounts } from '../shell/shell_state.svelte';
import { refresh_after_sync } from './refresh';
import { sync_all_devices } from './sync_pass';
import { sync_time_on_all_devices } from './time_pass';
import { connect_from_device_page, disconnect_from_device_page } from './keeper';
import { diagnose_connection } from './connection_loss';

export { sync_all_devices, enabled_managed_terminals } from './sync_pass';
export type { SyncOptions, SyncResult } from './sync_pass';
export { sync_time_on_all_devices, local_time_text } from './time_pass';
export { connect_managed_terminal, device_identity_mismatch } from './connect';
export {
  choose_terminal_profile,
  remember_user_record_width,
  reprobe_current_terminal,
  refresh_unsupported_commands,
} from './profile';
export {
  apply_profile,
  learned_record_widths,
  unsupported_commands,
  last_profiled_terminal,
  sync_busy,
  set_sync_busy,
  sync_status,
  set_sync_status,
} from './layout_memory.svelte';
export type { LearnedWidths } from './layout_memory.svelte';
export { refresh_after_sync } from './refresh';
export { read_sync_timings, default_sync_timings } from './timings';
export type { SyncTimings } from './timings';
export { user_push_fingerprint } from './fingerprint';
export { backoff_delay, jittered_delay } from './backoff';
export type { RandomSource } from './backoff';
export {
  autosync_preference,
  load_autosync_preference,
  save_autosync_preference,
  default_autosync_preference,
} from './autosync_preference.svelte';
export type { AutosyncPreference } from './autosync_preference.svelte';
export {
  connect_and_register,
  connect_from_device_page,
  disconnect_from_device_page,
  keeper_environment,
} from './keeper';
export { diagnose_connection } from './connection_loss';
export {
  auto_connect_at_startup,
  startup_sync,
  reconnect_with_backoff,
  recover_by_known_address,
  adopt_new_address,
} from './recovery';
export { start_connection_keeper } from './keeper_lifecycle.svelte';
export { terminal_user_sync } from './user_sync_slot';
export {
  check_push_user_id,
  has_leading_zero_id,
  name_too_long_for_terminal,
  to_terminal_user_record,
  split_pushable_users,
  find_terminal_uid_collisions,
  normalise_terminal_user_names,
} from './push_checks';
export type { PushEmployee, PushSkip } from './push_checks';
export { name_kept_by_terminal, terminal_name_field_bytes } from './terminal_name';
export { plan_user_push } from './push_plan';
export type { PushAction, PushItem, PushPlan } from './push_plan';
export type { TerminalUserSyncResult, SkippedUser } from './user_sync_slot';

// The sidebar's "Sync now", the palette, the pages and the connection-lost
// banner reach these through the shell's operation slots.
export function install_terminal_operations(): void {
  shell_operations.sync_all = () => sync_all_devices();
  shell_operations.sync_time_all = () => sync_time_on_all_devices();
  shell_operations.refresh_after_sync = (counts: CachedCounts) => refresh_after_sync(counts);
  shell_operations.connect = (...args: unknown[]) =>
    connect_from_device_page(String(args[0]), Number(args[1]), Number(args[2]));
  shell_operations.disconnect = () => disconnect_from_device_page();
  shell_operations.diagnose_connection = () => diagnose_connection();
}
