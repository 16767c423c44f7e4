// After a sync: the dashboard's figures, then the shell's data load again
// (punches, employees, search indexes, badge counts).
import { load_workspace_data } from '../shell/data_load';
import { shell_state, type CachedCounts } from '../shell/shell_state.svelte';

export async function refresh_after_sync(counts: CachedCounts): Promise<void> {
  shell_state.cached_counts = { records: counts.records, users: counts.users, lastSync: counts.lastSync };
  try {
    await load_workspace_data();
  } catch {
    // The pages still hold what they showed; the next load catches up.
  }
}
