// A USB export names no terminal. When the user did not say which terminal a
// file came from, its punches are stored under the file's user number N with
// no source number, and the network sync of the same terminal then skips
// each of them as already stored. Where that terminal's mapping files N
// under another employee M, the sync files the stored row under M instead:
// `user_id` M, `source_user_id` N, the terminal still "USB_IMPORT", so its
// source identity (moment, N, code) stays and later syncs and imports still
// find it. The row's time, corrections and deletion stay as they are; the
// correction history keeps the number each entry was written under. A row
// whose terminal was named at import has a source number and keeps the
// employee it was filed under, as the network's rows do.
//
// A row whose current time lies in a finalized payroll period is left under
// N (the database would refuse the change) and counted. Where M already holds
// a live punch at the row's moment and code, the row is filed under M hidden
// in the trash: M keeps one punch there, and the row keeps its identity.
import { rows_per_insert, type Database, type SqlValue } from '../../database';
import type { FinalizedPeriods } from '../finalized_periods';
import { chunks, row_sources } from '../placeholders';

// A punch the sync files under an employee other than its terminal number.
export type RefiledIdentity = { moment: string; source_user_id: string; punch: number; user_id: string };

// refiled: rows now under their employee. finalized_kept: live rows left
// under the terminal's user number because a finalized period holds them.
export type RefileResult = { refiled: number; finalized_kept: number };

// The same moment in both stored spellings, "YYYY-MM-DD HH:MM:SS" and
// "YYYY-MM-DDTHH:MM:SS".
export const same_moment = (column: string, moment: string) =>
  `${column} IN (replace(${moment}, 'T', ' '), replace(${moment}, ' ', 'T'))`;

const unfiled_usb_rows = (rows: string) =>
  `WITH given (moment, source_user_id, punch, user_id) AS (${rows}) ` +
  'SELECT a.id, a.timestamp, a.punch, a.deleted_at IS NULL AS live, g.user_id AS employee ' +
  "FROM given g JOIN attendance a ON a.device_serial = 'USB_IMPORT' AND a.source_user_id IS NULL " +
  `AND ${same_moment('a.source_timestamp', 'g.moment')} ` +
  'AND COALESCE(a.source_user_id, a.user_id) = g.source_user_id AND a.punch = g.punch ORDER BY a.id';

// A live punch the employee already holds at the row's moment and code hides
// the row; so does `hidden`, set for the later of two rows of this call that
// would stand for one punch. Written by insert-or-ignore: a punch stored
// between the read and this write leaves the row for the next sync rather
// than failing this one.
const file_under_employee = (rows: string) => {
  // The row being written, as the subqueries name it.
  const row = (column: string) => `attendance.${column}`;
  const given = (column: string) => `(SELECT g.${column} FROM given g WHERE g.id = ${row('id')})`;
  return (
    `WITH given (id, user_id, hidden) AS (${rows}) ` +
    `UPDATE OR IGNORE attendance SET user_id = ${given('user_id')}, source_user_id = user_id, ` +
    `deleted_at = CASE WHEN deleted_at IS NULL AND (${given('hidden')} = 1 OR EXISTS (SELECT 1 FROM attendance o ` +
    `WHERE o.id <> ${row('id')} AND o.deleted_at IS NULL AND o.user_id = ${given('user_id')} ` +
    `AND ${same_moment('o.timestamp', row('timestamp'))} AND o.punch = ${row('punch')})) ` +
    "THEN datetime('now') ELSE deleted_at END " +
    "WHERE id IN (SELECT id FROM given) AND device_serial = 'USB_IMPORT' AND source_user_id IS NULL"
  );
};

type UnfiledRow = { id: number; timestamp: string; punch: number; live: number; employee: string };

export async function refile_usb_rows(
  db: Database,
  identities: RefiledIdentity[],
  finalized: FinalizedPeriods,
): Promise<RefileResult> {
  const result: RefileResult = { refiled: 0, finalized_kept: 0 };
  // One look-up per punch, whichever spelling the terminal used.
  const unique = new Map<string, SqlValue[]>();
  for (const identity of identities) {
    const values = [identity.moment, identity.source_user_id, identity.punch, identity.user_id];
    unique.set(JSON.stringify([identity.moment.replace('T', ' '), ...values.slice(1)]), values);
  }
  // Rows standing for one punch of one employee: the first keeps it.
  const held = new Set<string>();
  for (const chunk of chunks([...unique.values()], rows_per_insert)) {
    const rows: UnfiledRow[] = [];
    for (const source of row_sources(chunk, 4)) rows.push(...(await db.select<UnfiledRow>(unfiled_usb_rows(source.text), source.values)));
    // In the order they were stored, whichever statement found them.
    rows.sort((a, b) => Number(a.id) - Number(b.id));
    const refile: SqlValue[][] = [];
    for (const row of rows) {
      if (finalized.covers(row.timestamp)) {
        if (Number(row.live) === 1) result.finalized_kept += 1;
        continue;
      }
      let hidden = 0;
      if (Number(row.live) === 1) {
        const punch = JSON.stringify([row.employee, row.timestamp.replace('T', ' '), Number(row.punch)]);
        hidden = held.has(punch) ? 1 : 0;
        held.add(punch);
      }
      refile.push([row.id, row.employee, hidden]);
    }
    for (const part of chunks(refile, rows_per_insert)) {
      for (const source of row_sources(part, 3)) {
        result.refiled += (await db.execute(file_under_employee(source.text), source.values)).rowsAffected;
      }
    }
  }
  return result;
}
