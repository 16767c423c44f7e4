// The sessions whose punches stay together, as the attendance engine reads
// them before it pairs: those the administrator decided (approved after a
// review, modified or rejected) and those a run sent back to review after a
// decision ("PENDING" with the time it went back), each check-in and
// check-out reference still holding. A planned day stored before planned days
// kept their check-out (its check-in alone, "INCOMPLETE") is paired again by
// the engine and is left out here too. Each comes with the ids of its
// employee's live punches of its dates stored after the decision, which the
// pairing weighs against what the decision was made on, and whether a
// finalized pay period holds its date.
import { open_ui_database, ui_database_at_hand } from '../database';
import type { DecidedSession } from '../pairing/decided_pairing';

// A reference holds while a live punch of the session's employee with that
// id carries that time (the sync may file a punch under another); the
// owner's modification keeps times of its own, and holds while the punch is
// live and no correction of it was logged after the modification.
const modified = "s.review_status = 'MODIFIED'";
const reference_changed = (id: string, time: string) =>
  `(${id} IS NULL AND ${time} IS NOT NULL) OR (${id} IS NOT NULL AND (${time} IS NULL ` +
  `OR NOT EXISTS (SELECT 1 FROM attendance a WHERE a.id = ${id} AND a.deleted_at IS NULL AND a.user_id = s.user_id AND (a.timestamp = ${time} OR ${modified})) ` +
  `OR (${modified} AND EXISTS (SELECT 1 FROM attendance_edit_log l, json_each(CASE WHEN json_valid(l.attendance_ids) THEN l.attendance_ids ELSE '[]' END) j ` +
  `WHERE l.user_id = s.user_id AND l.edited_at > s.reviewed_at AND j.value = ${id}))))`;
const punches_changed = `(${reference_changed('s.punch_in_id', 's.check_in')} OR ${reference_changed('s.punch_out_id', 's.check_out')})`;

const holds_its_punches =
  "((s.review_status IN ('APPROVED', 'MODIFIED', 'REJECTED') AND NOT (s.review_status = 'APPROVED' AND s.reviewed_at IS NULL AND s.reviewed_by IS NULL)) " +
  "OR (s.review_status = 'PENDING' AND s.reviewed_at IS NOT NULL))";

const in_finalized_period =
  "EXISTS (SELECT 1 FROM payroll_periods p WHERE p.status = 'finalized' AND p.start_date <= s.work_date AND s.work_date <= p.end_date)";

// From the check-in's date to the day after the check-out's, so that both
// spellings of a time ("T" or a blank) are found by the index on times. Only
// a session with both punches spans a stretch a later punch can fall into.
const stored_after_decision =
  "(SELECT group_concat(a.id, ',') FROM attendance a WHERE s.reviewed_at IS NOT NULL AND s.check_in IS NOT NULL AND s.check_out IS NOT NULL " +
  "AND a.user_id = s.user_id AND a.deleted_at IS NULL AND a.timestamp >= substr(s.check_in, 1, 10) AND a.timestamp < date(s.check_out, '+1 day') " +
  'AND a.synced_at > s.reviewed_at)';

// The ids the statement lists, a comma between each two.
const read_ids = (text: string | null): number[] => (text ? text.split(',').map(Number).filter(Number.isSafeInteger) : []);

type StoredRow = Omit<DecidedSession, 'stored_after' | 'in_finalized_period'> & { stored_after: string | null; in_finalized_period: number };

export async function list_decided_sessions(): Promise<DecidedSession[]> {
  const db = ui_database_at_hand() ?? (await open_ui_database());
  const rows = await db.select<StoredRow>(
    'SELECT s.user_id, s.work_date, s.punch_in_id, s.punch_out_id, s.check_in, s.check_out, s.review_status, ' +
      `${in_finalized_period} AS in_finalized_period, ${stored_after_decision} AS stored_after ` +
      `FROM attendance_sessions s WHERE ${holds_its_punches} AND NOT ${punches_changed} ` +
      "AND NOT (s.is_unscheduled = 0 AND s.status = 'INCOMPLETE' AND s.check_in IS NOT NULL AND s.check_out IS NULL AND s.punch_out_id IS NULL)",
  );
  return rows.map((row) => ({ ...row, in_finalized_period: Boolean(row.in_finalized_period), stored_after: read_ids(row.stored_after) }));
}
