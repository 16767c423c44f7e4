// The interface's own connection to attendance.db through the shell's SQL
// bridge. Swapping the file (restore) and re-encrypting it run as exclusive
// operations: while one runs, no statement that starts receives the connection.
import { Database } from './plugins/sql';
import { invoke } from './transport';

export { Database } from './plugins/sql';
export type { QueryResult, SqlValue } from './plugins/sql';

export type BackupSummary = { path: string; bytes: number; sha256: string };

export const reencryption_delay_ms = 8000;
export const rows_per_insert = 500;

let cached_path: string | null = null;
let cached_connection: Promise<Database> | null = null;
let opened_connection: Database | null = null;
let exclusive_marker: Promise<void> | null = null;
let reencryption_timer: ReturnType<typeof setTimeout> | null = null;

async function wait_for_exclusive(): Promise<void> {
  while (exclusive_marker !== null) await exclusive_marker;
}

export async function fetch_db_path(): Promise<string> {
  return invoke<string>('get_db_path');
}

async function open_connection(): Promise<Database> {
  if (cached_path === null) cached_path = await fetch_db_path();
  return Database.load(`sqlite:${cached_path}`);
}

export async function open_ui_database(): Promise<Database> {
  await wait_for_exclusive();
  if (cached_connection === null) {
    const opening = open_connection();
    cached_connection = opening;
    // A failed opening leaves no trace, so the next statement tries again.
    opening.catch(() => {
      if (cached_connection === opening) cached_connection = null;
    });
  }
  const connection = await cached_connection;
  opened_connection = connection;
  await wait_for_exclusive();
  return connection;
}

// The connection once it is open, while nothing runs exclusively: a statement
// issued on it leaves at once rather than after a few turns of waiting, so a
// read started just before the interface draws a page is under way while it
// draws. Null otherwise; the caller then waits through open_ui_database.
export function ui_database_at_hand(): Database | null {
  return exclusive_marker === null ? opened_connection : null;
}

export async function run_exclusive_db_operation<T>(operation: () => Promise<T>): Promise<T> {
  // Checked in place, not through wait_for_exclusive: an extra await there
  // would let a second caller pass the check before this one sets its marker.
  while (exclusive_marker !== null) await exclusive_marker;
  const running = Promise.resolve().then(operation);
  const marker: Promise<void> = running.then(
    () => undefined,
    () => undefined,
  );
  exclusive_marker = marker;
  try {
    return await running;
  } finally {
    if (exclusive_marker === marker) exclusive_marker = null;
  }
}

async function run_scheduled_reencryption(): Promise<void> {
  // Dropped, not postponed: whatever runs exclusively swaps or re-encrypts the
  // file itself, and the next bulk write schedules a new run.
  if (exclusive_marker !== null) return;
  try {
    await run_exclusive_db_operation(() => invoke('reencrypt_db'));
  } catch {
    // The encrypted copy is refreshed by the next run or at exit.
  }
}

export function schedule_reencryption(delay: number = reencryption_delay_ms): void {
  if (reencryption_timer !== null) clearTimeout(reencryption_timer);
  reencryption_timer = setTimeout(() => {
    reencryption_timer = null;
    void run_scheduled_reencryption();
  }, delay);
}

export async function backup_database(destination: string): Promise<BackupSummary> {
  await wait_for_exclusive();
  return invoke<BackupSummary>('backup_db', { destPath: destination });
}

export async function restore_database(source: string): Promise<BackupSummary> {
  if (reencryption_timer !== null) {
    clearTimeout(reencryption_timer);
    reencryption_timer = null;
  }
  return run_exclusive_db_operation(() => invoke<BackupSummary>('restore_db', { srcPath: source }));
}
