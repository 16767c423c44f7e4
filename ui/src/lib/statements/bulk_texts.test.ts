// A text holding a NUL character through each statement that takes its rows
// as one bound value: stored, compared and filed whole, as a text bound as a
// parameter of its own is, and the rows beside it as before. The real
// program on the loopback host (see loopback_host.ts).
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { run_sql, select_sql, start_host, stop_host, with_host } from './loopback_host';

vi.mock('../database', async (original) => ({
  ...(await original<typeof import('../database')>()),
  schedule_reencryption: () => undefined,
}));

import { user_push_fingerprint } from '../terminal/fingerprint';
import {
  insert_attendance_batch,
  insert_mapped_attendance,
  insert_terminal_employees,
  record_users_held,
  register_managed_device,
  upsert_device_user_mapping,
} from '.';
import type { AttendanceRecord, UserRecord } from '.';

// A NUL inside, first and last.
const texts = ['json\u0000each', '\u0000lead', 'tail\u0000'];

// The bytes a text is stored as when it is bound on its own.
const bytes_of = async (text: string) => String((await select_sql('SELECT hex(CAST($1 AS BLOB)) AS h', [text]))[0].h);
const stored_bytes = async (query: string, values: unknown[] = []) =>
  (await select_sql(query, values)).map((row) => Object.fromEntries(Object.entries(row).map(([key, value]) => [key, String(value)])));

const punch = (timestamp: string, user_id: string, punch_label = 'Check In'): AttendanceRecord => ({
  timestamp,
  user_id,
  status: 1,
  punch: 0,
  punch_label,
  device_serial: '',
});

const user = (user_id: string, name: string): UserRecord => ({ uid: 0, user_id, name, privilege: 0, password: '', group_id: '', card: 0 });

describe.skipIf(!with_host)('texts holding a NUL through the bulk statements', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  test.each(texts.map((text, index) => [JSON.stringify(text), text, index] as const))(
    'the punch insert stores %s whole, between rows of plain texts',
    async (_, text, index) => {
      const serial = `NUL-INSERT-${index}`;
      const given = [punch('2026-02-02 08:00:00', '7'), punch('2026-02-02 08:05:00', text, text), punch('2026-02-02 17:00:00', '7')];
      expect(await insert_attendance_batch(given, serial)).toEqual({ new_rows: 3, finalized_not_stored: 0 });
      expect(
        await stored_bytes(
          'SELECT hex(CAST(user_id AS BLOB)) AS user_id, hex(CAST(punch_label AS BLOB)) AS label, hex(CAST(source_user_id AS BLOB)) AS source ' +
            'FROM attendance WHERE device_serial = $1 ORDER BY timestamp',
          [serial],
        ),
      ).toEqual([
        { user_id: await bytes_of('7'), label: await bytes_of('Check In'), source: await bytes_of('7') },
        { user_id: await bytes_of(text), label: await bytes_of(text), source: await bytes_of(text) },
        { user_id: await bytes_of('7'), label: await bytes_of('Check In'), source: await bytes_of('7') },
      ]);
      // Given again, each is found stored under its own identity.
      expect(await insert_attendance_batch(given, serial)).toEqual({ new_rows: 0, finalized_not_stored: 0 });
    },
  );

  test('the check of punches a finalized period holds finds one stored under a number with a NUL, and counts one not stored', async () => {
    const [stored, other] = ['json\u0000each', 'json\u0000else'];
    await run_sql(
      "INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, source_timestamp, source_user_id) VALUES ('2025-11-03 08:00:00', $1, 1, 0, '', 'NUL-FROZEN', '2025-11-03 08:00:00', $1)",
      [stored],
    );
    await run_sql("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('November', '2025-11-01', '2025-11-30', 'finalized')");
    const given = [punch('2025-11-03 08:00:00', stored), punch('2025-11-03 08:00:00', other), punch('2025-11-03 08:00:00', 'json')];
    expect(await insert_attendance_batch(given, 'NUL-FROZEN')).toEqual({ new_rows: 0, finalized_not_stored: 2 });
  });

  test('the USB refiling files a row under an employee whose number, and whose terminal number, hold a NUL', async () => {
    const [terminal_number, employee_number] = ['usb\u0000seven', 'E\u0000100'];
    await run_sql(
      "INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES (900, $1, 'Nadia Refiled', 0, 0, datetime('now'))",
      [employee_number],
    );
    await run_sql(
      "INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, source_timestamp) VALUES ('2026-02-09 08:00:00', $1, 1, 0, '', 'USB_IMPORT', '2026-02-09 08:00:00')",
      [terminal_number],
    );
    await register_managed_device({ serial: 'NUL-USB', firmware: '', platform: '', device_name: 'Back door', mac: '' }, '10.0.0.9', 4370, 0);
    await upsert_device_user_mapping('NUL-USB', 1, terminal_number, 900);

    const result = await insert_mapped_attendance([punch('2026-02-09 08:00:00', terminal_number)], 'NUL-USB');
    expect(result).toEqual({ new_rows: 0, finalized_not_stored: 0, refiled: 1, finalized_kept: 0 });
    expect(
      await stored_bytes(
        "SELECT hex(CAST(user_id AS BLOB)) AS user_id, hex(CAST(source_user_id AS BLOB)) AS source, device_serial FROM attendance WHERE timestamp = '2026-02-09 08:00:00'",
      ),
    ).toEqual([{ user_id: await bytes_of(employee_number), source: await bytes_of(terminal_number), device_serial: 'USB_IMPORT' }]);
  });

  // The one other statement reading texts out of one bound value: it takes
  // fingerprints, JSON texts themselves, in which a NUL is written out.
  test("the record of slots already holding their employee keeps the fingerprint of a name with a NUL", async () => {
    await run_sql("INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES (950, '950', $1, 0, 1, datetime('now'))", ['json\u0000each']);
    await register_managed_device({ serial: 'NUL-HELD', firmware: '', platform: '', device_name: 'Side door', mac: '' }, '10.0.0.10', 4370, 0);
    const fingerprint = user_push_fingerprint({ user_id: '950', name: 'json\u0000each' });
    await record_users_held('NUL-HELD', [{ canonical_uid: 950, device_uid: 4, last_pushed_hash: fingerprint }]);
    expect(await stored_bytes("SELECT hex(CAST(last_pushed_hash AS BLOB)) AS hash FROM device_user_sync_state WHERE device_serial = 'NUL-HELD'")).toEqual([
      { hash: await bytes_of(fingerprint) },
    ]);
  });

  test('the new-employee insert stores a name and a number with a NUL whole, the uids following the users in order', async () => {
    const [{ top }] = (await select_sql('SELECT COALESCE(MAX(uid), 0) AS top FROM users')) as { top: number }[];
    const given = [user('N1', 'Amal Hassan'), user('N\u00002', 'json\u0000each'), user('N3', 'Basem Fahmy'), user('N4', '\u0000'), user('N5', 'Dina')];
    const uids = await insert_terminal_employees(given);
    expect(uids).toEqual(given.map((_, index) => Number(top) + index + 1));
    const stored = await stored_bytes(
      'SELECT uid, hex(CAST(user_id AS BLOB)) AS user_id, hex(CAST(name AS BLOB)) AS name FROM users WHERE uid > $1 ORDER BY uid',
      [top],
    );
    expect(stored).toEqual(
      await Promise.all(
        given.map(async (one, index) => ({ uid: String(Number(top) + index + 1), user_id: await bytes_of(one.user_id), name: await bytes_of(one.name) })),
      ),
    );
  });
});
