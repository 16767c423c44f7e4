// The sessions the administrator decided whose punches still stand, as the
// attendance engine reads them before it pairs: approved after a review,
// modified or rejected, each check-in and check-out reference still naming a
// live punch at that time. A planned day stored before planned days kept
// their check-out (its check-in alone, "INCOMPLETE") is paired again by the
// engine and is left out here too. Each comes with the ids of its employee's
// live punches of its dates stored after the decision, which the pairing
// weighs against what the decision was made on.
import { open_ui_database, ui_database_at_hand } from '../database';
import type { DecidedSession } from '../pairing/decided_pairing';

const still_names_its_punch = (id: string, time: string) =>
  `((${id} IS NULL AND ${time} IS NULL) OR EXISTS (SELECT 1 FROM attendance a WHERE a.id = ${id} AND a.deleted_at IS NULL AND a.timestamp = ${time}))`;

// From the check-in's date to the day after the check-out's, so that both
// spellings of a time ("T" or a blank) are found by the index on times. Only
// a session with both punches spans a stretch a later punch can fall into.
const stored_after_decision =
  "(SELECT group_concat(a.id, ',') FROM attendance a WHERE s.reviewed_at IS NOT NULL AND s.check_in IS NOT NULL AND s.check_out IS NOT NULL " +
  "AND a.user_id = s.user_id AND a.deleted_at IS NULL AND a.timestamp >= substr(s.check_in, 1, 10) AND a.timestamp < date(s.check_out, '+1 day') " +
  'AND a.synced_at > s.reviewed_at)';

// The ids the statement lists, a comma between each two.
const read_ids = (text: string | null): number[] => (text ? text.split(',').map(Number).filter(Number.isSafeInteger) : []);

type StoredRow = Omit<DecidedSession, 'stored_after'> & { stored_after: string | null };

export async function list_decided_sessions(): Promise<DecidedSession[]> {
  const db = ui_database_at_hand() ?? (await open_ui_database());
  const rows = await db.select<StoredRow>(
    `SELECT s.user_id, s.work_date, s.punch_in_id, s.punch_out_id, s.check_in, s.check_out, s.review_status, ${stored_after_decision} AS stored_after ` +
      'FROM attendance_sessions s ' +
      "WHERE s.review_status IN ('APPROVED', 'MODIFIED', 'REJECTED') " +
      "AND NOT (s.review_status = 'APPROVED' AND s.reviewed_at IS NULL AND s.reviewed_by IS NULL) " +
      `AND ${still_names_its_punch('s.punch_in_id', 's.check_in')} AND ${still_names_its_punch('s.punch_out_id', 's.check_out')} ` +
      "AND NOT (s.is_unscheduled = 0 AND s.status = 'INCOMPLETE' AND s.check_in IS NOT NULL AND s.check_out IS NULL AND s.punch_out_id IS NULL)",
  );
  return rows.map((row) => ({ ...row, stored_after: read_ids(row.stored_after) }));
}
