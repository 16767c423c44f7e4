// The sync's writes into attendance and users, and its event log. Each
// statement commits on its own: a call that stops half-way keeps what its
// earlier statements wrote, and a repeat completes it once, through the
// tables' keys and unique indexes.
import { open_ui_database, rows_per_insert, schedule_reencryption, type Database, type SqlValue } from '../../database';
import { load_finalized_periods } from '../finalized_periods';
import { chunks, placeholders, row_sources } from '../placeholders';
import { list_device_user_mappings } from './mappings';
import type { AttendanceBatchResult, AttendanceRecord, MappedAttendanceResult, UserRecord } from './shapes';
import { refile_usb_rows, same_moment, type RefiledIdentity } from './usb_refile';

export async function write_sync_log(event: 'attendance_sync' | 'users_sync', details: string): Promise<void> {
  const db = await open_ui_database();
  await db.execute('INSERT INTO sync_log (event, details) VALUES ($1, $2)', [event, details]);
}

// The eight values of a punch in the insert's column order; values 7, 2 (as
// the source user number), 4 and 6 are also its source identity.
type PunchRow = [string, string, number, number, string, string, string, string];

function punch_row(punch: AttendanceRecord, serial: string): PunchRow {
  return [
    punch.timestamp,
    punch.user_id,
    punch.status,
    punch.punch,
    punch.punch_label,
    serial !== '' ? serial : punch.device_serial,
    punch.timestamp,
    punch.source_user_id ?? punch.user_id,
  ];
}

// A USB export carries no serial: its punches are stored under "USB_IMPORT"
// with the moment and user number the terminal recorded as their source
// identity, and the network sync of the same terminal must not store them a
// second time, nor bring back one the administrator corrected or deleted
// since. The moment matches in both stored spellings, "YYYY-MM-DD HH:MM:SS"
// and "YYYY-MM-DDTHH:MM:SS" (an export may use either).
function imported_from_usb(moment: string, user_number: string, code: string): string {
  return (
    "EXISTS (SELECT 1 FROM attendance u WHERE u.device_serial = 'USB_IMPORT' " +
    `AND ${same_moment('u.source_timestamp', moment)} ` +
    `AND COALESCE(u.source_user_id, u.user_id) = ${user_number} AND u.punch = ${code})`
  );
}

// The given rows (see row_sources) are named column1 to column8, in
// PunchRow's order.
const insert_punches = (rows: string) =>
  'INSERT OR IGNORE INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, source_timestamp, source_user_id) ' +
  `SELECT * FROM (${rows}) AS g ` +
  `WHERE NOT ${imported_from_usb('g.column7', 'g.column8', 'g.column4')}`;

// How many of the given punches have no stored row under their source
// identity, nor one a USB import stored; one statement per 500 punches,
// answered by the identity index.
async function count_unstored(db: Database, rows: PunchRow[]): Promise<number> {
  const identities = new Map<string, SqlValue[]>();
  for (const row of rows) {
    const identity = [row[6], row[7], row[3], row[5]];
    identities.set(JSON.stringify(identity), identity);
  }
  let missing = 0;
  for (const chunk of chunks([...identities.values()], rows_per_insert)) {
    for (const rows of row_sources(chunk, 4)) {
      const found = await db.select<{ missing: number }>(
        `WITH given (source_timestamp, source_user_id, punch, device_serial) AS (${rows.text}) ` +
          'SELECT COUNT(*) AS missing FROM given g WHERE NOT EXISTS (SELECT 1 FROM attendance a ' +
          'WHERE a.source_timestamp = g.source_timestamp AND COALESCE(a.source_user_id, a.user_id) = g.source_user_id ' +
          'AND a.punch = g.punch AND a.device_serial = g.device_serial) ' +
          `AND NOT ${imported_from_usb('g.source_timestamp', 'g.source_user_id', 'g.punch')}`,
        rows.values,
      );
      missing += Number(found[0]?.missing ?? 0);
    }
  }
  return missing;
}

// Punches stored by one statement. Their rows are one bound value, so a
// statement costs what its rows do; fewer, larger statements spare the round
// trips, and a statement refused (a punch of a period finalized meanwhile)
// still leaves those before it stored.
export const punches_per_insert = 5000;

// Punches of a finalized payroll period are left out before writing: the
// database refuses any statement holding one, even one already stored, and
// would otherwise take its neighbours in the statement down with it on every pass. A
// period finalized while the call runs still fails the chunk it reaches.
export async function insert_attendance_batch(punches: AttendanceRecord[], serial = ''): Promise<AttendanceBatchResult> {
  const db = await open_ui_database();
  let new_rows = 0;
  let finalized_not_stored = 0;
  if (punches.length > 0) {
    const finalized = await load_finalized_periods(db);
    const kept: PunchRow[] = [];
    const left_out: PunchRow[] = [];
    for (const punch of punches) {
      const row = punch_row(punch, serial);
      (finalized.covers(row[0]) ? left_out : kept).push(row);
    }
    for (const chunk of chunks(kept, punches_per_insert)) {
      for (const rows of row_sources(chunk, 8)) new_rows += (await db.execute(insert_punches(rows.text), rows.values)).rowsAffected;
    }
    if (left_out.length > 0) finalized_not_stored = await count_unstored(db, left_out);
  }
  await write_sync_log('attendance_sync', `${punches.length} pulled, ${new_rows} new`);
  schedule_reencryption();
  return { new_rows, finalized_not_stored };
}

// Punches carry the terminal's own user number; a mapping of that number to
// an employee puts the employee's number in its place, whatever the
// mapping's status. The terminal's number stays as the source identity. A
// punch a USB import already stored under the terminal's number, its
// terminal not named, is filed under the employee the same way (usb_refile).
export async function insert_mapped_attendance(
  punches: AttendanceRecord[],
  serial: string,
): Promise<MappedAttendanceResult> {
  const mappings = await list_device_user_mappings(serial);
  const employee_numbers = new Map<string, string | null>();
  for (const mapping of mappings) employee_numbers.set(mapping.device_user_id, mapping.canonical_user_id);
  const refiled: RefiledIdentity[] = [];
  const mapped = punches.map((punch) => {
    const source_user_id = punch.source_user_id ?? punch.user_id;
    const employee_number = employee_numbers.get(source_user_id);
    const user_id = employee_number ? employee_number : punch.user_id;
    if (employee_number && employee_number !== source_user_id) {
      refiled.push({ moment: punch.timestamp, source_user_id, punch: punch.punch, user_id: employee_number });
    }
    return { ...punch, user_id, source_user_id, device_serial: serial };
  });
  const stored = await insert_attendance_batch(mapped, serial);
  if (refiled.length === 0) return { ...stored, refiled: 0, finalized_kept: 0 };
  const db = await open_ui_database();
  const mended = await refile_usb_rows(db, refiled, await load_finalized_periods(db));
  if (mended.refiled > 0) schedule_reencryption();
  return { ...stored, ...mended };
}

// The register page's pull of one terminal's users. The terminal's slot is
// the key, but a slot reused for another person must not hand that person's
// name, password and card to the employee stored there, and no user number
// may reach a second employee: an update needs the stored number to match,
// and an insert is refused for a number another employee (deleted ones
// included) or an earlier user of this pull already holds.
export async function merge_terminal_users(users: UserRecord[]): Promise<void> {
  const db = await open_ui_database();
  const earlier = new Map<string, number>();
  for (const user of users) {
    const first_uid = earlier.get(user.user_id);
    if (first_uid === undefined) earlier.set(user.user_id, user.uid);
    const taken_earlier = first_uid !== undefined && first_uid !== user.uid ? 1 : 0;
    await db.execute(
      'INSERT INTO users (uid, user_id, name, privilege, password, group_id, card, source, needs_push, ' +
        'email, phone, department, title, hire_date, notes, updated_at) ' +
        "SELECT $1, $2, $3, $4, $5, $6, $7, 'device', 0, '', '', '', '', '', '', datetime('now') " +
        'WHERE EXISTS (SELECT 1 FROM users WHERE uid = $1) ' +
        'OR ($8 = 0 AND NOT EXISTS (SELECT 1 FROM users WHERE user_id = $2)) ' +
        'ON CONFLICT(uid) DO UPDATE SET name = excluded.name, privilege = excluded.privilege, ' +
        'password = excluded.password, group_id = excluded.group_id, card = excluded.card, ' +
        "updated_at = datetime('now') WHERE users.needs_push = 0 AND users.user_id = excluded.user_id",
      [user.uid, user.user_id, user.name, user.privilege, user.password, user.group_id, user.card, taken_earlier],
    );
  }
  await write_sync_log('users_sync', `${users.length} users pulled, ${users.length} merged`);
  schedule_reencryption();
}

export async function clear_push_flags(uids: number[]): Promise<number> {
  if (uids.length === 0) return 0;
  const db = await open_ui_database();
  const result = await db.execute(`UPDATE users SET needs_push = 0 WHERE uid IN (${placeholders(uids.length)})`, uids);
  schedule_reencryption();
  return result.rowsAffected;
}
