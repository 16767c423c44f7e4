// The terminal statements against the real program (see loopback_host.ts),
// every bridge call recorded. Re-encryption is a debounced timer, so the tests
// count the requests to schedule it instead.
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { calls, run_sql, select_sql, start_host, stop_host, with_host, type BridgeCall } from './loopback_host';

const reencryption = vi.hoisted(() => ({ requests: 0 }));
vi.mock('../database', async (original) => ({
  ...(await original<typeof import('../database')>()),
  schedule_reencryption: () => {
    reencryption.requests++;
  },
}));

import {
  clear_push_flags,
  clear_settled_push_flags,
  disable_managed_device,
  find_model_profile,
  find_other_linked_terminal,
  finish_device_sync_run,
  insert_attendance_batch,
  insert_mapped_attendance,
  insert_terminal_employee,
  learn_user_record_width,
  link_device_user,
  list_device_user_mappings,
  list_managed_devices,
  list_user_sync_states,
  load_device_profile,
  merge_terminal_users,
  punches_per_insert,
  recent_terminal_identities,
  record_terminal_identity,
  record_user_push_result,
  register_managed_device,
  retire_device_user_mapping,
  start_device_sync_run,
  store_device_profile,
  terminal_identity_history,
  update_managed_device_address,
  update_managed_device_options,
  update_terminal_employee_fields,
  upsert_device_user_mapping,
  type AttendanceRecord,
  type DeviceInfo,
  type ProbeReport,
  type UserRecord,
} from '.';

const statements = (pattern: RegExp) =>
  calls.filter((call) => call.name.startsWith('plugin:sql|') && pattern.test(call.query));
const count = async (query: string, values: unknown[] = []) => Number((await select_sql(query, values))[0].n);
const last_log = async () =>
  (await select_sql("SELECT details FROM sync_log WHERE event = 'attendance_sync' ORDER BY id DESC LIMIT 1"))[0]
    ?.details;

const identity = (serial: string, device_name = 'Front door'): DeviceInfo => ({
  serial,
  firmware: 'Ver 6.60',
  platform: 'ZEM560',
  device_name,
  mac: '00:17:61:01:02:03',
});

// A run of punches one minute apart from `start`, in and out by turns.
function punches(how_many: number, start: string, user_id = '7', device_serial = 'OWN'): AttendanceRecord[] {
  const first = Date.parse(`${start}Z`);
  return Array.from({ length: how_many }, (_, n) => ({
    timestamp: new Date(first + n * 60000).toISOString().slice(0, 19).replace('T', ' '),
    user_id,
    status: 1,
    punch: n % 2,
    punch_label: n % 2 === 0 ? 'Check In' : 'Check Out',
    device_serial,
  }));
}

async function employee(user_id: string, name = `Worker ${user_id}`): Promise<number> {
  return insert_terminal_employee({ uid: 0, user_id, name, privilege: 0, password: '', group_id: '', card: 0 });
}

const per_insert = punches_per_insert;

// The rows a bulk statement was given, as one JSON array.
const rows_given = (call: BridgeCall): unknown[][] => JSON.parse(String(call.values[0]));

describe.skipIf(!with_host)('terminal statements against the loopback host', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  beforeEach(() => {
    calls.length = 0;
    reencryption.requests = 0;
  });

  describe('punch batches', () => {
    test('punches go in as two full statements and one of a single row, then are logged', async () => {
      const result = await insert_attendance_batch(punches(2 * per_insert + 1, '2026-01-05 06:00:00'), 'BATCH');
      expect(result).toEqual({ new_rows: 2 * per_insert + 1, finalized_not_stored: 0 });
      const inserts = statements(/^INSERT OR IGNORE INTO attendance/);
      // Each statement's rows are one value: its text and binding stay the
      // size of one row's however many rows it carries.
      expect(inserts.map((call) => call.values.length)).toEqual([1, 1, 1]);
      expect(inserts.map((call) => rows_given(call).length)).toEqual([per_insert, per_insert, 1]);
      expect(rows_given(inserts[0])[0]).toEqual(['2026-01-05 06:00:00', '7', 1, 0, 'Check In', 'BATCH', '2026-01-05 06:00:00', '7']);
      expect(new Set(inserts.map((call) => call.query)).size).toBe(1);
      expect(await last_log()).toBe(`${2 * per_insert + 1} pulled, ${2 * per_insert + 1} new`);
      expect(reencryption.requests).toBe(1);
      expect(await count("SELECT COUNT(*) AS n FROM attendance WHERE device_serial = 'BATCH' AND source = 'sync'")).toBe(2 * per_insert + 1);
    });

    test('an empty list inserts nothing but still logs and schedules re-encryption', async () => {
      expect(await insert_attendance_batch([])).toEqual({ new_rows: 0, finalized_not_stored: 0 });
      expect(statements(/INTO attendance/)).toEqual([]);
      expect(await last_log()).toBe('0 pulled, 0 new');
      expect(reencryption.requests).toBe(1);
    });

    test('a punch soft-deleted, corrected or re-attributed is not imported again', async () => {
      const three = punches(3, '2026-01-06 08:00:00');
      expect((await insert_attendance_batch(three, 'AGAIN')).new_rows).toBe(3);
      const [first, second, third] = three.map((punch) => punch.timestamp);
      await run_sql("UPDATE attendance SET deleted_at = datetime('now') WHERE device_serial = 'AGAIN' AND timestamp = $1", [first]);
      await run_sql("UPDATE attendance SET timestamp = '2026-01-06 07:55:00' WHERE device_serial = 'AGAIN' AND timestamp = $1", [second]);
      await run_sql("UPDATE attendance SET user_id = '99' WHERE device_serial = 'AGAIN' AND timestamp = $1", [third]);
      expect(await insert_attendance_batch(three, 'AGAIN')).toEqual({ new_rows: 0, finalized_not_stored: 0 });
      expect(await last_log()).toBe('3 pulled, 0 new');
      expect(await count("SELECT COUNT(*) AS n FROM attendance WHERE device_serial = 'AGAIN'")).toBe(3);
    });

    test('a punch through the mapped and the unmapped path, either order, is stored once with the first number', async () => {
      await register_managed_device(identity('MAPPED'), '10.0.0.5', 4370, 0);
      const mapped_uid = await employee('E100');
      await upsert_device_user_mapping('MAPPED', 1, '7', mapped_uid);
      const [early, late] = punches(2, '2026-01-07 08:00:00');

      await insert_mapped_attendance([early], 'MAPPED');
      await insert_attendance_batch([early], 'MAPPED');
      await insert_attendance_batch([late], 'MAPPED');
      await insert_mapped_attendance([late], 'MAPPED');

      const rows = await select_sql(
        "SELECT timestamp, user_id, source_user_id FROM attendance WHERE device_serial = 'MAPPED' ORDER BY timestamp",
      );
      expect(rows).toEqual([
        { timestamp: early.timestamp, user_id: 'E100', source_user_id: '7' },
        { timestamp: late.timestamp, user_id: '7', source_user_id: '7' },
      ]);
    });

    test("a mapping's employee number replaces the terminal's whatever its status; an unlinked one keeps it", async () => {
      await register_managed_device(identity('STATUS'), '10.0.0.6', 4370, 0);
      const reviewed = await employee('E200');
      await upsert_device_user_mapping('STATUS', 1, '21', reviewed, 'needs_review', 'name_match');
      await upsert_device_user_mapping('STATUS', 2, '22', null, 'needs_review');
      const given = [
        ...punches(1, '2026-01-08 08:00:00', '21'),
        ...punches(1, '2026-01-08 08:01:00', '22'),
        ...punches(1, '2026-01-08 08:02:00', '23'),
      ];
      expect((await insert_mapped_attendance(given, 'STATUS')).new_rows).toBe(3);
      const rows = await select_sql(
        "SELECT user_id, source_user_id, device_serial FROM attendance WHERE device_serial = 'STATUS' ORDER BY timestamp",
      );
      expect(rows).toEqual([
        { user_id: 'E200', source_user_id: '21', device_serial: 'STATUS' },
        { user_id: '22', source_user_id: '22', device_serial: 'STATUS' },
        { user_id: '23', source_user_id: '23', device_serial: 'STATUS' },
      ]);
    });

    test('a refused second chunk keeps the first, logs nothing; the repeat stores the rest once', async () => {
      const given = punches(2 * per_insert, '2026-01-10 06:00:00');
      // A trigger takes no parameters; the timestamp is a fixture constant.
      await run_sql(
        `CREATE TRIGGER refuse_one_punch BEFORE INSERT ON attendance WHEN NEW.timestamp = '${given[per_insert + 200].timestamp}' ` +
          "BEGIN SELECT RAISE(ABORT, 'refused by the test trigger'); END",
      );
      const logs = await count('SELECT COUNT(*) AS n FROM sync_log');

      await expect(insert_attendance_batch(given, 'CHUNKS')).rejects.toBe('refused by the test trigger');
      expect(await count("SELECT COUNT(*) AS n FROM attendance WHERE device_serial = 'CHUNKS'")).toBe(per_insert);
      expect(await count('SELECT COUNT(*) AS n FROM sync_log')).toBe(logs);
      expect(reencryption.requests).toBe(0);

      await run_sql('DROP TRIGGER refuse_one_punch');
      expect(await insert_attendance_batch(given, 'CHUNKS')).toEqual({ new_rows: per_insert, finalized_not_stored: 0 });
      expect(await count("SELECT COUNT(*) AS n FROM attendance WHERE device_serial = 'CHUNKS'")).toBe(2 * per_insert);
      expect(await count("SELECT COUNT(DISTINCT timestamp) AS n FROM attendance WHERE device_serial = 'CHUNKS'")).toBe(2 * per_insert);
    });

    test('punches of a finalized period are left out; the rest go in, and the unstored ones are counted', async () => {
      const april = punches(2 * per_insert + 197, '2026-04-01 06:00:00');
      const march = punches(3, '2026-03-30 08:00:00');
      const given = [...april.slice(0, 400), march[0], ...april.slice(400, 900), march[1], march[2], ...april.slice(900)];
      expect((await insert_attendance_batch(march.slice(0, 2), 'FROZEN')).new_rows).toBe(2);
      await run_sql(
        "INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('March', '2026-03-01', '2026-03-31', 'finalized')",
      );
      calls.length = 0;
      reencryption.requests = 0;

      expect(await insert_attendance_batch(given, 'FROZEN')).toEqual({ new_rows: 2 * per_insert + 197, finalized_not_stored: 1 });
      expect(statements(/^INSERT OR IGNORE INTO attendance/).map((call) => rows_given(call).length)).toEqual([per_insert, per_insert, 197]);
      expect(statements(/^SELECT start_date, end_date FROM payroll_periods/)).toHaveLength(1);
      expect(statements(/^WITH given/)).toHaveLength(1);
      expect(await last_log()).toBe(`${2 * per_insert + 200} pulled, ${2 * per_insert + 197} new`);
      expect(reencryption.requests).toBe(1);

      expect(await insert_attendance_batch(given, 'FROZEN')).toEqual({ new_rows: 0, finalized_not_stored: 1 });
      expect(await insert_mapped_attendance(given, 'FROZEN')).toEqual({ new_rows: 0, finalized_not_stored: 1, refiled: 0, finalized_kept: 0 });
      expect(await count("SELECT COUNT(*) AS n FROM attendance WHERE device_serial = 'FROZEN'")).toBe(2 * per_insert + 199);
    });

    test('a period finalized after the periods were read still fails its chunk with the guard text', async () => {
      await run_sql(
        'CREATE TRIGGER finalize_on_first_punch AFTER INSERT ON attendance ' +
          "WHEN NEW.device_serial = 'LATE' AND NOT EXISTS (SELECT 1 FROM payroll_periods WHERE name = 'May') " +
          "BEGIN INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('May', '2026-05-01', '2026-05-31', 'finalized'); END",
      );
      const given = [...punches(per_insert, '2026-04-20 06:00:00'), ...punches(10, '2026-05-02 06:00:00')];
      await expect(insert_attendance_batch(given, 'LATE')).rejects.toBe('Attendance belongs to a finalized payroll period');
      await run_sql('DROP TRIGGER finalize_on_first_punch');
      expect(await count("SELECT COUNT(*) AS n FROM attendance WHERE device_serial = 'LATE'")).toBe(per_insert);
    });
  });

  describe('managed terminals and runs', () => {
    test('options: none issue no statement; two fields are one update in column order', async () => {
      await register_managed_device(identity('OPT'), '10.0.0.7', 4370, 1234, 'Store room');
      await run_sql("UPDATE managed_devices SET updated_at = '2020-01-01 00:00:00' WHERE serial = 'OPT'");
      calls.length = 0;
      await update_managed_device_options('OPT', {});
      expect(calls.filter((call) => call.name === 'plugin:sql|execute')).toEqual([]);
      expect((await select_sql("SELECT updated_at FROM managed_devices WHERE serial = 'OPT'"))[0].updated_at).toBe(
        '2020-01-01 00:00:00',
      );

      await update_managed_device_options('OPT', { sync_users: false, location: "Back'; DROP TABLE users; --" });
      expect(statements(/^UPDATE managed_devices/)).toEqual([
        {
          name: 'plugin:sql|execute',
          query: "UPDATE managed_devices SET location = $1, sync_users = $2, updated_at = datetime('now') WHERE serial = $3",
          values: ["Back'; DROP TABLE users; --", 0, 'OPT'],
        },
      ]);
      const [row] = await select_sql("SELECT location, sync_users, updated_at FROM managed_devices WHERE serial = 'OPT'");
      expect(row).toMatchObject({ location: "Back'; DROP TABLE users; --", sync_users: 0 });
      expect(row.updated_at).not.toBe('2020-01-01 00:00:00');
    });

    test('re-registering a disabled terminal enables it; an empty location, the switches and the status stay', async () => {
      await register_managed_device(identity('REREG'), '10.0.0.8', 4370, 0, 'Gate');
      await update_managed_device_options('REREG', { sync_attendance: false });
      const run = await start_device_sync_run('REREG');
      await finish_device_sync_run(run, 'REREG', 'partial', 3, 0, 0, 0, 'Some users need attention');
      await disable_managed_device('REREG');
      await run_sql("UPDATE managed_devices SET created_at = '2020-01-01 00:00:00' WHERE serial = 'REREG'");

      await register_managed_device(identity('REREG', 'Gate terminal'), '10.0.0.9', 4371, 55);
      const [row] = await select_sql("SELECT * FROM managed_devices WHERE serial = 'REREG'");
      expect(row).toMatchObject({
        device_name: 'Gate terminal',
        ip: '10.0.0.9',
        port: 4371,
        password: 55,
        location: 'Gate',
        enabled: 1,
        sync_attendance: 0,
        sync_users: 1,
        last_sync_status: 'partial',
        last_sync_error: 'Some users need attention',
        created_at: '2020-01-01 00:00:00',
      });

      await update_managed_device_address('REREG', '10.0.0.10', 4370, 0);
      expect(await select_sql("SELECT ip, port, password FROM managed_devices WHERE serial = 'REREG'")).toEqual([
        { ip: '10.0.0.10', port: 4370, password: 0 },
      ]);
    });

    test('a run: started, then finished; zero punches keep the last punch sync time', async () => {
      await register_managed_device(identity('RUNS'), '10.0.0.11', 4370, 0);
      await run_sql(
        "UPDATE managed_devices SET last_attendance_sync_at = '2020-01-01 00:00:00', last_users_sync_at = '2020-01-01 00:00:00', last_sync_error = 'old' WHERE serial = 'RUNS'",
      );
      const run = await start_device_sync_run('RUNS');
      expect(run).toBeGreaterThan(0);
      expect(await select_sql("SELECT last_sync_status, last_sync_error FROM managed_devices WHERE serial = 'RUNS'")).toEqual([
        { last_sync_status: 'running', last_sync_error: '' },
      ]);

      await finish_device_sync_run(run, 'RUNS', 'success', 0, 4, 2, 1);
      const [device] = await select_sql("SELECT * FROM managed_devices WHERE serial = 'RUNS'");
      expect(device).toMatchObject({ last_sync_status: 'success', last_attendance_sync_at: '2020-01-01 00:00:00' });
      expect(device.last_users_sync_at).not.toBe('2020-01-01 00:00:00');
      const [row] = await select_sql('SELECT * FROM device_sync_runs WHERE id = $1', [run]);
      expect(row).toMatchObject({
        device_serial: 'RUNS',
        status: 'success',
        attendance_pulled: 0,
        users_pulled: 4,
        users_pushed: 2,
        users_deleted: 1,
        error: '',
      });
      expect(row.finished_at).not.toBeNull();
    });

    test('run id 0 changes no run row but still updates the terminal', async () => {
      await register_managed_device(identity('ZERO'), '10.0.0.12', 4370, 0);
      const runs = await count('SELECT COUNT(*) AS n FROM device_sync_runs WHERE finished_at IS NULL');
      await finish_device_sync_run(0, 'ZERO', 'failed', 0, 0, 0, 0, 'Connection refused');
      expect(await count('SELECT COUNT(*) AS n FROM device_sync_runs WHERE finished_at IS NULL')).toBe(runs);
      expect(await select_sql("SELECT last_sync_status, last_sync_error FROM managed_devices WHERE serial = 'ZERO'")).toEqual([
        { last_sync_status: 'failed', last_sync_error: 'Connection refused' },
      ]);
    });

    test('the list: location, name without case, serial; disabled terminals on request only', async () => {
      await register_managed_device(identity('ORD-3', 'beta'), '10.0.1.1', 4370, 0, 'Depot');
      await register_managed_device(identity('ORD-2', 'Beta'), '10.0.1.2', 4370, 0, 'depot');
      await register_managed_device(identity('ORD-1', 'alpha'), '10.0.1.3', 4370, 0, 'Depot');
      await register_managed_device(identity('ORD-4', 'Zulu'), '10.0.1.4', 4370, 0, 'Annex');
      await register_managed_device(identity('ORD-5', 'Aardvark'), '10.0.1.5', 4370, 0, 'Annex');
      await disable_managed_device('ORD-5');
      const ours = (rows: Array<{ serial: string }>) => rows.map((row) => row.serial).filter((serial) => serial.startsWith('ORD-'));
      expect(ours(await list_managed_devices())).toEqual(['ORD-4', 'ORD-1', 'ORD-2', 'ORD-3']);
      expect(ours(await list_managed_devices(true))).toEqual(['ORD-5', 'ORD-4', 'ORD-1', 'ORD-2', 'ORD-3']);
    });

    test('identities: the history of one terminal and the five newest of all, newest first', async () => {
      for (let n = 1; n <= 6; n++) {
        await record_terminal_identity(identity(n % 2 === 0 ? 'HIST-A' : 'HIST-B'), `10.0.2.${n}`, 4370);
      }
      // Rows written within one second share their time; spread them out.
      await run_sql("UPDATE device_info SET synced_at = printf('2030-01-01 00:00:%02d', id) WHERE serial LIKE 'HIST-%'");
      expect((await terminal_identity_history('HIST-A')).map((row) => row.ip)).toEqual(['10.0.2.6', '10.0.2.4', '10.0.2.2']);
      const recent = await recent_terminal_identities();
      expect(recent.map((row) => row.ip)).toEqual(['10.0.2.6', '10.0.2.5', '10.0.2.4', '10.0.2.3', '10.0.2.2']);
      expect(recent[0]).toMatchObject({ serial: 'HIST-A', platform: 'ZEM560', device_name: 'Front door', port: 4370 });
    });
  });

  describe('layout profiles', () => {
    const report: ProbeReport = {
      serial: 'PROF',
      platform: 'ZEM600',
      firmware: 'Ver 6.70',
      free_sizes_shape: 'standard',
      sizes_truncate_after_prepare: true,
      user_rec_width: 72,
      user_rec_confidence: 'high',
      att_rec_width: 40,
      att_rec_confidence: 'high',
      confidence: 'high',
      users_sample_hex: '0100',
      att_sample_hex: '0200',
    };

    test('a stored row is read in one fixed form, and a new store keeps the refused commands', async () => {
      await run_sql(
        'INSERT INTO device_profiles (serial, platform, firmware, sizes_truncate_after_prepare, user_rec_width, ' +
          "user_rec_confidence, confidence, unsupported_commands) VALUES ('PROF', 'ZEM600', 'Ver 6.60', 2, 28, 'HIGH', 'high', ' unlock, ,reboot')",
      );
      expect(await load_device_profile('PROF')).toMatchObject({
        serial: 'PROF',
        free_sizes_shape: 'unknown',
        sizes_truncate_after_prepare: false,
        user_rec_width: 28,
        user_rec_confidence: 'low',
        att_rec_confidence: 'low',
        confidence: 'high',
        unsupported_commands: ['unlock', 'reboot'],
      });

      await store_device_profile(report);
      const stored = await load_device_profile('PROF');
      const { users_sample_hex: _users, att_sample_hex: _att, ...fields } = report;
      expect(stored).toMatchObject({ ...fields, unsupported_commands: ['unlock', 'reboot'] });
      expect(await find_model_profile('ZEM600', 'Ver 6.70')).toMatchObject({ serial: 'PROF', user_rec_width: 72 });
      expect(await find_model_profile('ZEM600', 'Ver 6.60')).toBeNull();
      expect(await load_device_profile('NONE')).toBeNull();
    });

    test('an empty platform asks nothing; a width is learned only where a profile row exists', async () => {
      expect(await find_model_profile('', 'Ver 6.70')).toBeNull();
      expect(await find_model_profile(undefined, 'Ver 6.70')).toBeNull();
      expect(calls.filter((call) => call.name.startsWith('plugin:sql|s'))).toEqual([]);

      await learn_user_record_width('NO-PROFILE', 72);
      expect(await count("SELECT COUNT(*) AS n FROM device_profiles WHERE serial = 'NO-PROFILE'")).toBe(0);
      calls.length = 0;
      await learn_user_record_width('', 72);
      await learn_user_record_width('PROF', 0);
      expect(calls).toEqual([]);

      await store_device_profile({ ...report, serial: 'LEARN', user_rec_width: 0, user_rec_confidence: 'low', confidence: 'low' });
      await learn_user_record_width('LEARN', 28);
      expect(await load_device_profile('LEARN')).toMatchObject({
        user_rec_width: 28,
        user_rec_confidence: 'high',
        confidence: 'high',
      });
    });
  });

  describe('identity mappings', () => {
    test('moving a number or an employee to another slot deletes the older rows and keeps first_seen_at', async () => {
      await register_managed_device(identity('SLOTS'), '10.0.3.1', 4370, 0);
      const ana = await employee('A1', 'Ana');
      const ben = await employee('B1', 'Ben');
      await upsert_device_user_mapping('SLOTS', 1, '10', ana);
      await upsert_device_user_mapping('SLOTS', 2, '20', ben);
      await run_sql("UPDATE device_user_mappings SET first_seen_at = '2020-01-01 00:00:00' WHERE device_serial = 'SLOTS'");

      await upsert_device_user_mapping('SLOTS', 2, '10', ben, 'needs_review', 'name_match');
      expect(await list_device_user_mappings('SLOTS')).toEqual([
        expect.objectContaining({
          device_uid: 2,
          device_user_id: '10',
          canonical_uid: ben,
          canonical_user_id: 'B1',
          status: 'needs_review',
          match_method: 'name_match',
          first_seen_at: '2020-01-01 00:00:00',
        }),
      ]);

      await upsert_device_user_mapping('SLOTS', 3, '30', ben);
      await upsert_device_user_mapping('SLOTS', 4, '', null, 'needs_review');
      await upsert_device_user_mapping('SLOTS', 5, '', null, 'needs_review');
      const rows = await list_device_user_mappings('SLOTS');
      expect(rows.map((row) => [row.device_uid, row.device_user_id, row.canonical_user_id])).toEqual([
        [3, '30', 'B1'],
        [4, '', null],
        [5, '', null],
      ]);
    });

    test("linking: the three refusals change nothing; a link replaces a retired row's hold", async () => {
      await register_managed_device(identity('LINK'), '10.0.3.2', 4370, 0);
      const kept = await employee('K1', 'Kept');
      const gone = await employee('G1', 'Gone');
      const free = await employee('F1', 'Free');
      await run_sql("UPDATE users SET deleted_at = datetime('now') WHERE uid = $1", [gone]);
      await upsert_device_user_mapping('LINK', 1, '11', null, 'needs_review');
      await upsert_device_user_mapping('LINK', 2, '12', kept);
      await upsert_device_user_mapping('LINK', 3, '13', free);
      await retire_device_user_mapping('LINK', 3);
      const before = await list_device_user_mappings('LINK');

      for (const [device_uid, canonical_uid, text] of [
        [9, kept, 'device_mapping_not_found'],
        [1, gone, 'canonical_user_not_found'],
        [1, 999999, 'canonical_user_not_found'],
        [1, kept, 'device_user_already_linked'],
      ] as const) {
        await expect(link_device_user('LINK', device_uid, canonical_uid)).rejects.toBe(text);
      }
      expect(await list_device_user_mappings('LINK')).toEqual(before);

      await link_device_user('LINK', 1, free);
      const rows = await list_device_user_mappings('LINK');
      expect(rows.map((row) => [row.device_uid, row.canonical_uid, row.status, row.match_method])).toEqual([
        [1, free, 'linked', 'admin_review'],
        [2, kept, 'linked', 'exact_user_id'],
      ]);
    });

    test("the mapped merge's statements: new uid after the largest, other-terminal probe, guarded update, retire", async () => {
      const [{ top }] = await select_sql('SELECT MAX(uid) AS top FROM users');
      const user: UserRecord = { uid: 3, user_id: 'M1', name: 'Mona', privilege: 14, password: '123', group_id: '1', card: 555 };
      const uid = await insert_terminal_employee(user);
      expect(uid).toBe(Number(top) + 1);
      expect(await select_sql('SELECT user_id, name, privilege, card, source, needs_push, email, hire_date FROM users WHERE uid = $1', [uid])).toEqual([
        { user_id: 'M1', name: 'Mona', privilege: 14, card: 555, source: 'device', needs_push: 0, email: '', hire_date: '' },
      ]);

      await register_managed_device(identity('MERGE-A'), '10.0.3.3', 4370, 0);
      await register_managed_device(identity('MERGE-B'), '10.0.3.4', 4370, 0);
      await upsert_device_user_mapping('MERGE-A', 1, 'M1', uid);
      expect(await find_other_linked_terminal(uid, 'MERGE-B')).toBe('MERGE-A');
      expect(await find_other_linked_terminal(uid, 'MERGE-A')).toBeNull();
      await retire_device_user_mapping('MERGE-A', 1);
      expect(await find_other_linked_terminal(uid, 'MERGE-B')).toBeNull();

      expect(await update_terminal_employee_fields(uid, { ...user, name: 'Mona K' })).toBe(1);
      await run_sql('UPDATE users SET needs_push = 1 WHERE uid = $1', [uid]);
      expect(await update_terminal_employee_fields(uid, { ...user, name: 'Someone else' })).toBe(0);
      expect(await select_sql('SELECT name FROM users WHERE uid = $1', [uid])).toEqual([{ name: 'Mona K' }]);
    });
  });

  describe('push state', () => {
    test('a flag clears only once every enabled user-syncing terminal holds the current fingerprint', async () => {
      await run_sql('UPDATE managed_devices SET sync_users = 0');
      const uid = await employee('P1', 'Pia');
      await run_sql('UPDATE users SET needs_push = 1 WHERE uid = $1', [uid]);
      const entries = [{ canonical_uid: uid, desired_hash: 'h2' }];
      expect(await clear_settled_push_flags(entries)).toBe(0);

      await register_managed_device(identity('PUSH-1'), '10.0.4.1', 4370, 0);
      await register_managed_device(identity('PUSH-2'), '10.0.4.2', 4370, 0);
      await register_managed_device(identity('PUSH-OFF'), '10.0.4.3', 4370, 0);
      await disable_managed_device('PUSH-OFF');
      await record_user_push_result('PUSH-1', uid, 4, 'h2', 'success');

      const flag = async () => (await select_sql('SELECT needs_push FROM users WHERE uid = $1', [uid]))[0].needs_push;
      for (const [hash, status] of [
        ['h2', 'failed'],
        ['h1', 'deleted'],
        ['h2', 'pending'],
      ]) {
        await record_user_push_result('PUSH-2', uid, 4, hash, status, status === 'failed' ? 'write refused' : '');
        expect(await clear_settled_push_flags(entries)).toBe(0);
        expect(await flag()).toBe(1);
      }
      expect(reencryption.requests).toBe(0);

      await record_user_push_result('PUSH-2', uid, 4, 'h2', 'deleted');
      expect(await list_user_sync_states('PUSH-2')).toEqual([
        expect.objectContaining({ canonical_uid: uid, device_uid: 4, last_pushed_hash: 'h2', status: 'deleted', last_error: '' }),
      ]);
      expect(await clear_settled_push_flags(entries)).toBe(1);
      expect(await flag()).toBe(0);
      expect(reencryption.requests).toBe(1);

      calls.length = 0;
      expect(await clear_settled_push_flags([])).toBe(0);
      expect(calls).toEqual([]);
    });

    // A pass over a large register settles every flag with the same few
    // statements; employees whose flag is already clear cost nothing.
    test('flags of many employees are settled in a fixed number of statements', async () => {
      await run_sql('UPDATE managed_devices SET sync_users = 0');
      await register_managed_device(identity('PUSH-MANY'), '10.0.4.9', 4370, 0);
      const uids: number[] = [];
      for (let n = 0; n < 40; n++) uids.push(await employee(`M${n}`));
      // Even employees wait for their push; the first ten of them are held by the terminal.
      for (const [n, uid] of uids.entries()) {
        if (n % 2 === 0) await run_sql('UPDATE users SET needs_push = 1 WHERE uid = $1', [uid]);
        if (n < 20) await record_user_push_result('PUSH-MANY', uid, n + 1, `h${n}`, 'success');
      }
      const entries = uids.map((uid, n) => ({ canonical_uid: uid, desired_hash: `h${n}` }));

      calls.length = 0;
      expect(await clear_settled_push_flags(entries)).toBe(10);
      expect(calls.filter((call) => call.name.startsWith('plugin:sql|')).length).toBeLessThanOrEqual(3);
      const flagged = await select_sql('SELECT uid FROM users WHERE needs_push = 1 AND uid IN (SELECT value FROM json_each($1))', [
        JSON.stringify(uids),
      ]);
      expect(flagged.map((row) => row.uid)).toEqual(uids.filter((_, n) => n % 2 === 0 && n >= 20));
    });
  });

  describe('the register page pull', () => {
    const user = (uid: number, user_id: string, name: string): UserRecord => ({
      uid,
      user_id,
      name,
      privilege: 0,
      password: 'pw',
      group_id: '2',
      card: 4242,
    });

    test('a slot is updated only under its own number, and no number reaches a second employee', async () => {
      await run_sql('DELETE FROM device_user_sync_state');
      await run_sql('DELETE FROM device_user_mappings');
      await run_sql('DELETE FROM users');
      const put = (uid: number, user_id: string, name: string, needs_push = 0, deleted = false) =>
        run_sql(
          "INSERT INTO users (uid, user_id, name, needs_push, deleted_at) VALUES ($1, $2, $3, $4, CASE WHEN $5 = 1 THEN datetime('now') END)",
          [uid, user_id, name, needs_push, deleted ? 1 : 0],
        );
      await put(5, '5', 'Five');
      await put(6, '6', 'Six', 1);
      await put(7, '7', 'Seven');
      await put(8, '8', 'Eight', 0, true);

      await merge_terminal_users([
        user(5, '55', 'Someone in slot five'),
        user(6, '6', 'Six from the terminal'),
        user(9, '7', 'Seven again'),
        user(10, 'N1', 'New one'),
        user(11, 'N1', 'New one twice'),
        user(12, '8', 'Eight again'),
        user(7, '7', 'Seven renamed'),
        user(13, '55', 'Fifty-five'),
      ]);

      const rows = await select_sql('SELECT uid, user_id, name, password, card, source, needs_push FROM users ORDER BY uid');
      expect(rows).toEqual([
        { uid: 5, user_id: '5', name: 'Five', password: '', card: 0, source: 'device', needs_push: 0 },
        { uid: 6, user_id: '6', name: 'Six', password: '', card: 0, source: 'device', needs_push: 1 },
        { uid: 7, user_id: '7', name: 'Seven renamed', password: 'pw', card: 4242, source: 'device', needs_push: 0 },
        { uid: 8, user_id: '8', name: 'Eight', password: '', card: 0, source: 'device', needs_push: 0 },
        { uid: 10, user_id: 'N1', name: 'New one', password: 'pw', card: 4242, source: 'device', needs_push: 0 },
      ]);
      const [log] = await select_sql("SELECT details FROM sync_log WHERE event = 'users_sync' ORDER BY id DESC LIMIT 1");
      expect(log.details).toBe('8 users pulled, 8 merged');
      expect(reencryption.requests).toBe(1);
    });

    test('clearing push flags: an empty list runs nothing; a list is one update', async () => {
      expect(await clear_push_flags([])).toBe(0);
      expect(calls).toEqual([]);
      expect(reencryption.requests).toBe(0);
      expect(await clear_push_flags([6, 404])).toBe(1);
      expect(statements(/^UPDATE users/).map((call) => call.query)).toEqual([
        'UPDATE users SET needs_push = 0 WHERE uid IN ($1, $2)',
      ]);
      expect(reencryption.requests).toBe(1);
    });
  });
});
