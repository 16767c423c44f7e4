// The sessions the administrator decided whose punches still stand, as the
// attendance engine reads them before it pairs: approved after a review,
// modified or rejected, each check-in and check-out reference still naming a
// live punch at that time. A planned day stored before planned days kept
// their check-out (its check-in alone, "INCOMPLETE") is paired again by the
// engine and is left out here too.
import { open_ui_database, ui_database_at_hand } from '../database';
import type { DecidedSession } from '../pairing/decided_pairing';

const still_names_its_punch = (id: string, time: string) =>
  `((${id} IS NULL AND ${time} IS NULL) OR EXISTS (SELECT 1 FROM attendance a WHERE a.id = ${id} AND a.deleted_at IS NULL AND a.timestamp = ${time}))`;

export async function list_decided_sessions(): Promise<DecidedSession[]> {
  const db = ui_database_at_hand() ?? (await open_ui_database());
  return db.select<DecidedSession>(
    'SELECT user_id, work_date, punch_in_id, punch_out_id, check_in, check_out FROM attendance_sessions ' +
      "WHERE review_status IN ('APPROVED', 'MODIFIED', 'REJECTED') " +
      "AND NOT (review_status = 'APPROVED' AND reviewed_at IS NULL AND reviewed_by IS NULL) " +
      `AND ${still_names_its_punch('punch_in_id', 'check_in')} AND ${still_names_its_punch('punch_out_id', 'check_out')} ` +
      "AND NOT (is_unscheduled = 0 AND status = 'INCOMPLETE' AND check_in IS NOT NULL AND check_out IS NULL AND punch_out_id IS NULL)",
  );
}
