// What the shell hands each page. Pages declare the properties they use; the
// shell's side of each is its own state or an operation of its owner.
import type { PageId } from '../lib/shell';
import { switch_page, terminal_state } from '../lib/shell';
import { load_workspace_data } from '../lib/shell/data_load';
import { navigation } from '../lib/shell/navigation.svelte';
import { shell_operations, sync_all_available } from '../lib/shell/operations';
import { raise_data_refresh_key, shell_state, type CachedCounts } from '../lib/shell/shell_state.svelte';
import { update_state } from '../lib/shell/update.svelte';
import { set_workspace_settings, workspace_settings_store, type AppSettings } from '../lib/workspace_settings.svelte';

const sync_all = () => shell_operations.sync_all();

export function page_properties(id: PageId): Record<string, unknown> {
  const connected = terminal_state.connected;
  switch (id) {
    case 'dashboard':
      return {
        connected,
        deviceInfo: terminal_state.device_info,
        cached: shell_state.cached_counts,
        recordsToReview: shell_state.anomaly_count,
        onsync: (counts: CachedCounts) => shell_operations.refresh_after_sync(counts),
        onmultisync: sync_all,
        onseeded: () => {
          raise_data_refresh_key();
          void load_workspace_data();
        },
        onnavigate: switch_page,
        isActive: navigation.current === 'dashboard',
        seedRefreshKey: shell_state.data_refresh_key,
      };
    // Without a sync of all terminals the records page reads the connected
    // terminal itself.
    case 'attendance':
      return {
        isActive: navigation.current === 'attendance',
        connected,
        deviceSerial: terminal_state.device_serial,
        seedRefreshKey: shell_state.data_refresh_key,
        searchQuery: shell_state.search_query,
        shiftStartProp: workspace_settings_store.shift_start,
        overtimeThresholdProp: workspace_settings_store.overtime_threshold,
        lateGraceProp: workspace_settings_store.late_grace_minutes,
        punchRoundingMinutesProp: workspace_settings_store.punch_rounding_minutes,
        ondatachange: (has_data: boolean) => (shell_state.has_data = has_data),
        onpendingreviewchange: (count: number) => (shell_state.pending_review_count = count),
        onmultisync: sync_all_available() ? sync_all : undefined,
        // Punches a USB file brought are the shell's too: its cached punches
        // and the sidebar's count are made again as after a sync.
        onimported: () => shell_operations.refresh_after_sync({ ...shell_state.cached_counts }),
      };
    case 'users':
      // Without a sync of all terminals the register reads the connected
      // terminal itself.
      return {
        connected,
        seedRefreshKey: shell_state.data_refresh_key,
        searchQuery: shell_state.search_query,
        onsyncall: sync_all_available() ? sync_all : undefined,
      };
    case 'scheduler':
      return { weeklyHoursCapProp: workspace_settings_store.weekly_hours_cap };
    case 'payroll':
      return {};
    case 'device':
      return {
        connected,
        connecting: terminal_state.connecting,
        disconnecting: terminal_state.disconnecting,
        autoConnecting: terminal_state.auto_connecting,
        deviceInfo: terminal_state.device_info,
        savedConfig: shell_state.saved_connection,
        multiDeviceProgress: terminal_state.multi_device_progress,
        onconnect: (...args: unknown[]) => shell_operations.connect(...args),
        ondisconnect: () => shell_operations.disconnect(),
        onsyncall: sync_all,
        onsynctimeall: () => shell_operations.sync_time_all(),
      };
    case 'settings':
      return {
        onsetup: () => shell_operations.open_setup(),
        pendingUpdate: update_state.pending,
        onsave: (settings: AppSettings) => set_workspace_settings(settings),
      };
  }
}
