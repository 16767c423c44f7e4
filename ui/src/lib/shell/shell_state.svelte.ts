// What the shell holds for the pages besides the terminal state: the screen
// flags, the saved connection, the sidebar counts, the punches of the last
// data load with their planned shifts, the dashboard's cached figures, the reload counter and the top
// bar's filter text.
import type { ConnectionConfig } from '../connection_config';
import type { DecidedSession, ScheduleEntry } from '../pairing';
import type { Row } from '../statements';

export type CachedCounts = { records: number; users: number; lastSync: string | null };

export type ShellState = {
  ready: boolean;
  blocked: boolean;
  blocked_reason: string;
  saved_connection: ConnectionConfig | null;
  anomaly_count: number;
  pending_review_count: number;
  has_data: boolean;
  cached_counts: CachedCounts;
  data_refresh_key: number;
  search_query: string;
};

export function initial_shell_state(): ShellState {
  return {
    ready: false,
    blocked: false,
    blocked_reason: '',
    saved_connection: null,
    anomaly_count: 0,
    pending_review_count: 0,
    has_data: false,
    cached_counts: { records: 0, users: 0, lastSync: null },
    data_refresh_key: 0,
    search_query: '',
  };
}

export const shell_state: ShellState = $state(initial_shell_state());

// Pages reload their data when this counter changes.
export function raise_data_refresh_key(): void {
  shell_state.data_refresh_key += 1;
}

export function data_refresh_key(): number {
  return shell_state.data_refresh_key;
}

// The live punches of the last data load. Held as one unproxied value: the
// list can run to a hundred thousand rows and is only ever replaced whole.
class PunchCache {
  punches: Row[] = $state.raw([]);
  // The employees of that load, the administrator's decisions and the shifts
  // planned for them over the punches' dates, for pairing the punches.
  employees: Row[] = [];
  decided: DecidedSession[] = [];
  schedule: Map<string, ScheduleEntry> = new Map();
}

export const punch_cache = new PunchCache();
