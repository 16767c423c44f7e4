// The terminal state the shell holds and the synchronisation and connection
// code drive: whether a terminal is connected and which, the connect flags,
// the multi-terminal progress list, and the interface-wide sync busy flag
// with the sync status shown in the top bar.
export type DeviceInfo = { serial: string; firmware: string; platform: string; device_name: string; mac: string };
export type SyncStatus = 'idle' | 'ready' | 'attention';

export type ProgressStatus = 'queued' | 'connecting' | 'syncing' | 'success' | 'partial' | 'failed';

// One terminal of the last pass. `error` is set on partial and failed rows only.
export type ProgressRow = {
  serial: string;
  deviceName: string;
  status: ProgressStatus;
  records: number;
  users: number;
  pushed: number;
  deleted: number;
  error?: string;
};

export type TerminalState = {
  connected: boolean;
  device_info: DeviceInfo | null;
  device_serial: string;
  connecting: boolean;
  disconnecting: boolean;
  auto_connecting: boolean;
  // A pass over all terminals runs (the busy flag covers every terminal job).
  syncing: boolean;
  // Raised to restart the automatic sync timer.
  auto_sync_rearm: number;
  multi_device_progress: ProgressRow[];
  sync_busy: boolean;
  sync_status: SyncStatus;
};

export function initial_terminal_state(): TerminalState {
  return {
    connected: false,
    device_info: null,
    device_serial: '',
    connecting: false,
    disconnecting: false,
    auto_connecting: false,
    syncing: false,
    auto_sync_rearm: 0,
    multi_device_progress: [],
    sync_busy: false,
    sync_status: 'idle',
  };
}

export const terminal_state: TerminalState = $state(initial_terminal_state());
