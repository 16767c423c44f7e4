// What the interface knows of the terminal profiled last: the record widths
// to ask it for (null lets the backend find out) and the commands it refuses.
// Also the interface-wide busy flag and the sync status, with their
// accessors.
import type { DeviceInfo, StoredProfile } from '../statements';
import { terminal_state, type SyncStatus } from '../shell/terminal_state.svelte';

export type LearnedWidths = { attRecWidth: number | null; userRecWidth: number | null };

class LayoutMemory {
  widths: LearnedWidths = $state({ attRecWidth: null, userRecWidth: null });
  unsupported: string[] = $state([]);
  last_profiled: DeviceInfo | null = $state(null);
}

export const layout_memory = new LayoutMemory();

export function reset_layout_memory(): void {
  layout_memory.widths = { attRecWidth: null, userRecWidth: null };
  layout_memory.unsupported = [];
  layout_memory.last_profiled = null;
}

export function learned_record_widths(): LearnedWidths {
  return { ...layout_memory.widths };
}

export function unsupported_commands(): string[] {
  return [...layout_memory.unsupported];
}

export function last_profiled_terminal(): DeviceInfo | null {
  return layout_memory.last_profiled;
}

export function apply_profile(profile: StoredProfile): void {
  layout_memory.widths = {
    attRecWidth: profile.att_rec_confidence === 'high' ? profile.att_rec_width : null,
    userRecWidth: profile.user_rec_confidence === 'high' ? profile.user_rec_width : null,
  };
  layout_memory.unsupported = [...(profile.unsupported_commands ?? [])];
}

export function set_learned_user_width(width: number | null): void {
  layout_memory.widths = { ...layout_memory.widths, userRecWidth: width };
}

export function set_unsupported_commands(names: string[]): void {
  layout_memory.unsupported = [...names];
}

export function sync_busy(): boolean {
  return terminal_state.sync_busy;
}

export function set_sync_busy(busy: boolean): void {
  terminal_state.sync_busy = busy;
}

export function sync_status(): SyncStatus {
  return terminal_state.sync_status;
}

export function set_sync_status(status: SyncStatus): void {
  terminal_state.sync_status = status;
}
