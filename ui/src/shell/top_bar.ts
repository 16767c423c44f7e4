// The top bar's rules apart from its markup: the sync chip's text and tone,
// and which view the search dropdown shows.
import type { SyncStatus } from '../lib/shell';
import type { SearchEntry } from '../lib/shell/search_index';

export const search_delay_ms = 80;
export const wide_window_px = 1024;

export type ChipTone = 'warning' | 'success' | 'muted';

export type ChipFlags = {
  connected: boolean;
  connecting: boolean;
  auto_connecting: boolean;
  sync_busy: boolean;
  sync_status: SyncStatus;
};

export function sync_chip(flags: ChipFlags): { key: string; tone: ChipTone } {
  const tone: ChipTone = flags.sync_status === 'attention' ? 'warning' : flags.connected ? 'success' : 'muted';
  let key = 'device.status.disconnected';
  if (flags.sync_busy) key = 'sync.status.busy';
  else if (flags.sync_status === 'attention') key = 'sync.status.attention';
  else if (flags.connected && flags.sync_status === 'ready') key = 'sync.status.ready';
  else if (flags.connected) key = 'dashboard.stat.connected';
  else if (flags.connecting || flags.auto_connecting) key = 'device.connect.connecting';
  return { key, tone };
}

// In a wide window the word "Connected" also stands beside the dot while a
// connected terminal syncs or has a status to show.
export function chip_shows_connected_word(flags: ChipFlags, wide: boolean): boolean {
  return wide && flags.connected && (flags.sync_busy || flags.sync_status !== 'idle');
}

export type DropdownView = 'none' | 'results' | 'recent' | 'no_results';

export function dropdown_view(open: boolean, query: string, results: number, recent: number): DropdownView {
  if (!open) return 'none';
  if (results > 0) return 'results';
  if (query.trim() !== '') return 'no_results';
  return recent > 0 ? 'recent' : 'none';
}

export function next_index(active: number, count: number, step: 1 | -1): number {
  if (count === 0) return -1;
  if (active < 0) return step === 1 ? 0 : count - 1;
  return (active + step + count) % count;
}

export type { SearchEntry };
