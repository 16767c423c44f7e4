// Statements on punches, the dashboard counts, the edit log and the finalized
// payroll periods, issued over the interface's own connection. Every value
// goes through a placeholder; only placeholder numbers are spliced in.
import { open_ui_database, ui_database_at_hand, schedule_reencryption, type SqlValue } from '../database';
import { calendar_date_text } from '../i18n/dates';
import { placeholders } from './placeholders';
import type { AttendanceRecord } from './terminal/shapes';

export type Row = Record<string, unknown>;

// The columns the records page reads of a punch. The terminal's own time and
// user number, the sync time and who corrected it are read by nobody there,
// and on tens of thousands of rows they are a good part of the text to send.
const page_punch_columns = 'id, timestamp, user_id, status, punch_label, punch, device_serial, source, approved, note, deleted_at';

// Ties in time are ordered by id: the live list and the list with deleted
// punches are read by different plans, and the same rows must come in the
// same order for a pairing of one to serve the other.
export async function list_punches(include_deleted = false): Promise<Row[]> {
  const db = ui_database_at_hand() ?? (await open_ui_database());
  const where = include_deleted ? '' : ' WHERE deleted_at IS NULL';
  return db.select(`SELECT ${page_punch_columns} FROM attendance${where} ORDER BY timestamp DESC, id DESC`);
}

// The live punches with only the columns the shell's counts and search read:
// the pairing's fields (the terminal tells a hand-entered punch on a planned
// day) and the label. Every column of tens of thousands of
// rows is several times the text to send and read. Same order as above, so
// the page's own rows pair the same.
export async function list_live_punch_keys(): Promise<Row[]> {
  const db = await open_ui_database();
  return db.select('SELECT id, timestamp, user_id, punch, punch_label, device_serial, source FROM attendance WHERE deleted_at IS NULL ORDER BY timestamp DESC, id DESC');
}

// The first and last dates of the stored punches, as the first ten characters
// of their texts; null without a punch. Read beside the punches themselves, so
// the shift plan over their dates can be read at the same time.
export async function punch_date_bounds(include_deleted = false): Promise<{ first: string; last: string } | null> {
  const db = ui_database_at_hand() ?? (await open_ui_database());
  const live = include_deleted ? '' : ' AND deleted_at IS NULL';
  // A text's first ten characters never sort after those of a larger text,
  // so the first and last by timestamp give the smallest and largest dates;
  // the live rows' index then finds each at once instead of reading them all.
  const end = (order: 'ASC' | 'DESC') =>
    `(SELECT SUBSTR(timestamp, 1, 10) FROM attendance WHERE LENGTH(SUBSTR(timestamp, 1, 10)) = 10${live} ORDER BY timestamp ${order} LIMIT 1)`;
  const rows = await db.select<{ first: string | null; last: string | null }>(`SELECT ${end('ASC')} AS first, ${end('DESC')} AS last`);
  const row = rows[0];
  return row?.first && row.last ? { first: row.first, last: row.last } : null;
}

export async function list_punch_device_serials(): Promise<string[]> {
  const db = ui_database_at_hand() ?? (await open_ui_database());
  const rows = await db.select<{ device_serial: string }>(
    "SELECT DISTINCT device_serial FROM attendance WHERE device_serial != '' ORDER BY device_serial",
  );
  return rows.map((row) => row.device_serial);
}

export async function read_dashboard_counts(): Promise<{ totalRecords: number; totalUsers: number }> {
  const db = await open_ui_database();
  // One statement: a second would wait behind whatever else holds the database.
  const rows = await db.select<{ records: number; users: number }>(
    'SELECT (SELECT COUNT(*) FROM attendance WHERE deleted_at IS NULL) AS records, (SELECT COUNT(*) FROM users) AS users',
  );
  return { totalRecords: Number(rows[0]?.records ?? 0), totalUsers: Number(rows[0]?.users ?? 0) };
}

// The bars are the local dates ending today. Stored times are local wall-clock
// texts, written with a blank or a "T" before the hour, so the cut is the first
// bar's date as text: every time of that day, in either spelling, sorts at or
// after it, and every time of the day before sorts before it. Compared on the
// column itself, the live punches' index on the time still serves the cut.
export async function daily_punch_counts(days = 14): Promise<{ labels: string[]; data: number[] }> {
  const labels: string[] = [];
  const today = new Date();
  for (let back = days - 1; back >= 0; back--) {
    labels.push(calendar_date_text(new Date(today.getFullYear(), today.getMonth(), today.getDate() - back, 12)));
  }
  if (labels.length === 0) return { labels, data: [] };
  const db = await open_ui_database();
  const rows = await db.select<{ date: string; count: number }>(
    [
      'SELECT SUBSTR(timestamp, 1, 10) AS date, COUNT(*) AS count',
      'FROM attendance',
      'WHERE deleted_at IS NULL',
      'AND timestamp >= $1',
      'GROUP BY SUBSTR(timestamp, 1, 10)',
    ].join(' '),
    [labels[0]],
  );
  const counts = new Map(rows.map((row) => [row.date, Number(row.count)]));
  return { labels, data: labels.map((label) => counts.get(label) ?? 0) };
}

export async function set_punch_approval(id: number, flag: number): Promise<void> {
  const db = await open_ui_database();
  await db.execute('UPDATE attendance SET approved = $1 WHERE id = $2', [flag, id]);
}

export async function set_approval_for_punches(ids: number[], flag: number): Promise<number> {
  if (ids.length === 0) return 0;
  const db = await open_ui_database();
  const result = await db.execute(
    `UPDATE attendance SET approved = $${ids.length + 1} WHERE id IN (${placeholders(ids.length)})`,
    [...ids, flag],
  );
  return result.rowsAffected;
}

export async function set_approvals_grouped(changes: Array<{ id: number; approved: number }>): Promise<number> {
  const groups = new Map<number, number[]>();
  for (const change of changes) {
    const ids = groups.get(change.approved) ?? [];
    ids.push(change.id);
    groups.set(change.approved, ids);
  }
  let total = 0;
  for (const [flag, ids] of groups) total += await set_approval_for_punches(ids, flag);
  return total;
}

export async function set_punch_note(id: number, note: string): Promise<number> {
  const db = await open_ui_database();
  return (await db.execute('UPDATE attendance SET note = $1 WHERE id = $2', [note, id])).rowsAffected;
}

export async function set_note_for_punches(ids: number[], note: string): Promise<number> {
  if (ids.length === 0) return 0;
  const db = await open_ui_database();
  const result = await db.execute(
    `UPDATE attendance SET note = $${ids.length + 1} WHERE id IN (${placeholders(ids.length)})`,
    [...ids, note],
  );
  schedule_reencryption();
  return result.rowsAffected;
}

export async function set_notes_individually(changes: Array<{ id: number; note: string }>): Promise<number> {
  let total = 0;
  for (const change of changes) total += await set_punch_note(change.id, change.note);
  return total;
}

export async function soft_delete_punch(id: number): Promise<void> {
  const db = await open_ui_database();
  await db.execute("UPDATE attendance SET deleted_at = datetime('now') WHERE id = $1", [id]);
}

export async function restore_punch(id: number): Promise<void> {
  const db = await open_ui_database();
  await db.execute('UPDATE attendance SET deleted_at = NULL WHERE id = $1', [id]);
}

export async function soft_delete_punches(ids: number[]): Promise<number> {
  if (ids.length === 0) return 0;
  const db = await open_ui_database();
  return (
    await db.execute(`UPDATE attendance SET deleted_at = datetime('now') WHERE id IN (${placeholders(ids.length)})`, ids)
  ).rowsAffected;
}

// Hides two punches together or neither: only while both are still live, so
// 2 means this call hid them and 0 that another change reached them first.
export async function soft_delete_live_pair(ids: readonly [number, number]): Promise<number> {
  const db = await open_ui_database();
  return (
    await db.execute(
      "UPDATE attendance SET deleted_at = datetime('now') WHERE id IN ($1, $2) AND deleted_at IS NULL AND (SELECT COUNT(*) FROM attendance WHERE id IN ($1, $2) AND deleted_at IS NULL) = 2",
      [...ids],
    )
  ).rowsAffected;
}

export async function restore_punches(ids: number[]): Promise<number> {
  if (ids.length === 0) return 0;
  const db = await open_ui_database();
  return (await db.execute(`UPDATE attendance SET deleted_at = NULL WHERE id IN (${placeholders(ids.length)})`, ids))
    .rowsAffected;
}

// A punch typed in by hand has a terminal punch's fields; it has no source identity.
export type ManualPunch = Omit<AttendanceRecord, 'source_user_id'>;

export async function insert_manual_punch(punch: ManualPunch): Promise<number> {
  const db = await open_ui_database();
  const result = await db.execute(
    "INSERT OR IGNORE INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, source, corrected_by) VALUES ($1, $2, $3, $4, $5, $6, 'manual', 'manual')",
    [punch.timestamp, punch.user_id, punch.status, punch.punch, punch.punch_label, punch.device_serial],
  );
  schedule_reencryption();
  // An ignored duplicate still reports the connection's last id, so only the
  // affected-row count tells whether this punch was written.
  return result.rowsAffected > 0 ? result.lastInsertId : 0;
}

export type EditLogEntry = {
  action: string;
  user_id: string;
  work_date: string;
  attendance_ids: number[];
  old_value?: string | null;
  new_value?: string | null;
  reason?: string;
};

export async function ui_insert_edit_log_entry(entry: EditLogEntry): Promise<void> {
  const db = await open_ui_database();
  const values: SqlValue[] = [
    entry.action,
    entry.user_id,
    entry.work_date,
    JSON.stringify(entry.attendance_ids),
    entry.old_value ?? null,
    entry.new_value ?? null,
    entry.reason ?? '',
    'admin',
  ];
  await db.execute(
    'INSERT INTO attendance_edit_log (action, user_id, work_date, attendance_ids, old_value, new_value, reason, edited_by) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)',
    values,
  );
  schedule_reencryption();
}

const edit_log_statement =
  'SELECT id, action, user_id, work_date, attendance_ids, old_value, new_value, reason, edited_by, edited_at FROM attendance_edit_log ORDER BY id DESC';

export async function list_edit_log(limit?: number): Promise<Row[]> {
  const db = await open_ui_database();
  if (limit === undefined || limit === null) return db.select(edit_log_statement);
  const whole = Number.isFinite(limit) ? Math.floor(limit) : limit > 0 ? 5000 : 1;
  const bounded = Math.min(5000, Math.max(1, whole));
  return db.select(`${edit_log_statement} LIMIT $1`, [bounded]);
}

export type PayrollPeriod = { id: number; name: string; start_date: string; end_date: string };

export async function find_finalized_period_covering(date: string): Promise<PayrollPeriod | null> {
  const db = await open_ui_database();
  const rows = await db.select<PayrollPeriod>(
    "SELECT id, name, start_date, end_date FROM payroll_periods WHERE status = 'finalized' AND start_date <= $1 AND end_date >= $1 ORDER BY start_date DESC LIMIT 1",
    [date],
  );
  return rows[0] ?? null;
}
