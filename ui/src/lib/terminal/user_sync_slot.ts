// The two-way user sync of one terminal, as the sync pass calls it. Its owner
// puts it in place; until then a terminal's users are left as they are.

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
  run: no_user_sync,
};
