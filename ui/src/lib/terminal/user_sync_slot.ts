// The two-way user sync of one terminal, as the sync pass calls it; tests put
// another in its place. A terminal whose user sync is off gets no_user_sync.
import { sync_terminal_users } from './user_sync';

export type SkippedUser = { user: unknown; reason: string };

export type TerminalUserSyncResult = {
  pulled: number;
  pushed: number;
  deleted: number;
  skipped: SkippedUser[];
  needsReview: number;
  created: number;
};

export function no_user_sync(): Promise<TerminalUserSyncResult> {
  return Promise.resolve({ pulled: 0, pushed: 0, deleted: 0, skipped: [], needsReview: 0, created: 0 });
}

export const terminal_user_sync: { run: (serial: string) => Promise<TerminalUserSyncResult> } = {
  run: sync_terminal_users,
};
