// The terminal operations the pages and the sidebar start (sync of all
// terminals, time sync, connect, disconnect), the dashboard's refresh after a
// sync, opening the setup checklist and the connection-lost banner's
// reconnect to the saved terminal. Their owners put them in place at
// start-up; until then a request does nothing.
import type { CachedCounts } from './shell_state.svelte';

export type ShellOperations = {
  sync_all: () => unknown;
  sync_time_all: () => unknown;
  connect: (...args: unknown[]) => unknown;
  disconnect: () => unknown;
  refresh_after_sync: (counts: CachedCounts) => unknown;
  open_setup: () => unknown;
  diagnose_connection: () => unknown;
};

const nothing = () => undefined;

export const shell_operations: ShellOperations = {
  sync_all: nothing,
  sync_time_all: nothing,
  connect: nothing,
  disconnect: nothing,
  refresh_after_sync: nothing,
  open_setup: nothing,
  diagnose_connection: nothing,
};

// Whether the sync of all terminals has an owner yet: the palette offers it
// only then.
export function sync_all_available(): boolean {
  return shell_operations.sync_all !== nothing;
}
