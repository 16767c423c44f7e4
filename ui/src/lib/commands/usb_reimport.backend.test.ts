// A terminal's punches reaching the shop twice, by the network sync and by
// its USB export, in either order, with the administrator's corrections and
// deletions in between: every punch is stored once, and a corrected or
// deleted one never comes back. Real program on the loopback host, real
// database, the interface's own sync statements and correction commands.
// @ts-ignore node's modules have no types in the interface's build
import { writeFileSync } from 'node:fs';
// @ts-ignore as above
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { host_root, run_sql, select_sql, start_host, stop_host, with_host } from '../statements/loopback_host';

vi.mock('../database', async (original) => ({
  ...(await original<typeof import('../database')>()),
  schedule_reencryption: () => {},
}));

import {
  insert_mapped_attendance,
  insert_terminal_employee,
  register_managed_device,
  soft_delete_punch,
  upsert_device_user_mapping,
  type AttendanceRecord,
} from '../statements';
import { apply_attendance_correction } from './corrections';
import { analyze_usb_import, execute_usb_import } from './usb_import';

const serial = 'SIM-USB';

// A punch as the terminal reads it over the network.
function terminal_punch(user_id: string, timestamp: string, punch = 0): AttendanceRecord {
  return { timestamp, user_id, status: 1, punch, punch_label: punch === 0 ? 'Check In' : 'Check Out', device_serial: serial };
}

let files = 0;
async function import_export(lines: string[]) {
  const path = join(host_root(), `export-${++files}.txt`);
  writeFileSync(path, lines.map((line) => `${line}\n`).join(''));
  return { analysis: await analyze_usb_import(path), result: await execute_usb_import(path) };
}

type Row = { id: number; timestamp: string; user_id: string; deleted: number; device_serial: string };
const rows_of = async (source_user_id: string) =>
  (await select_sql(
    'SELECT id, timestamp, user_id, deleted_at IS NOT NULL AS deleted, device_serial FROM attendance ' +
      'WHERE COALESCE(source_user_id, user_id) = $1 OR user_id = $1 ORDER BY id',
    [source_user_id],
  )) as Row[];

async function correct(row: Row, timestamp: string) {
  await apply_attendance_correction(
    { edits: [{ id: row.id, prevTimestamp: row.timestamp, timestamp }], additions: [] },
    row.user_id,
    row.timestamp.slice(0, 10),
    'wrong time',
  );
}

async function add_by_hand(user_id: string, timestamp: string) {
  await apply_attendance_correction(
    {
      edits: [],
      additions: [{ timestamp, user_id, status: 1, punch: 0, punch_label: 'Check In', device_serial: '' }],
    },
    user_id,
    timestamp.slice(0, 10),
    'forgot to punch',
  );
}

async function employee(user_id: string): Promise<number> {
  return insert_terminal_employee({ uid: 0, user_id, name: `Worker ${user_id}`, privilege: 0, password: '', group_id: '', card: 0 });
}

describe.skipIf(!with_host)("a terminal's punches by network and by USB export", () => {
  beforeAll(async () => {
    await start_host();
    await register_managed_device(
      { serial, firmware: 'Ver 6.60', platform: 'ZEM560', device_name: 'Front door', mac: '00:17:61:01:02:03' },
      '127.0.0.2',
      4370,
      0,
    );
  }, 30000);
  afterAll(stop_host);

  // Each case stores the punch its own way, changes it as the administrator
  // would, and expects the stored rows as they then stand after importing the
  // export `line` of the same punch.
  type Case = {
    name: string;
    user: string;
    store: () => Promise<void>;
    line: string;
    after: Array<Partial<Row>>;
  };
  const cases: Case[] = [
    {
      name: 'synced, then corrected to another time',
      user: '7001',
      store: async () => {
        await insert_mapped_attendance([terminal_punch('7001', '2026-02-02 08:00:00')], serial);
        await correct((await rows_of('7001'))[0], '2026-02-02 08:10:00');
      },
      line: '7001\t2026-02-02 08:00:00\t1\t0',
      after: [{ timestamp: '2026-02-02 08:10:00', deleted: 0, device_serial: serial }],
    },
    {
      name: 'synced, then soft-deleted; the export spells the moment with "T"',
      user: '7002',
      store: async () => {
        await insert_mapped_attendance([terminal_punch('7002', '2026-02-03 08:00:00')], serial);
        await soft_delete_punch((await rows_of('7002'))[0].id);
      },
      line: '7002\t2026-02-03T08:00:00\t1\t0',
      after: [{ timestamp: '2026-02-03 08:00:00', deleted: 1 }],
    },
    {
      name: 'synced and filed by a mapping under another employee number',
      user: '7003',
      store: async () => {
        await upsert_device_user_mapping(serial, 3, '7003', await employee('E7003'));
        await insert_mapped_attendance([terminal_punch('7003', '2026-02-04 08:00:00')], serial);
      },
      line: '7003\t2026-02-04 08:00:00\t1\t0',
      after: [{ timestamp: '2026-02-04 08:00:00', user_id: 'E7003', deleted: 0 }],
    },
    {
      name: 'filed by a mapping, then corrected',
      user: '7004',
      store: async () => {
        await upsert_device_user_mapping(serial, 4, '7004', await employee('E7004'));
        await insert_mapped_attendance([terminal_punch('7004', '2026-02-05 08:00:00')], serial);
        await correct((await rows_of('7004'))[0], '2026-02-05 07:58:00');
      },
      line: '7004\t2026-02-05T08:00:00\t1\t0',
      after: [{ timestamp: '2026-02-05 07:58:00', user_id: 'E7004', deleted: 0 }],
    },
    {
      name: 'imported from an export in "T" form, then corrected',
      user: '7005',
      store: async () => {
        await import_export(['7005\t2026-02-06T08:00:00\t1\t0']);
        await correct((await rows_of('7005'))[0], '2026-02-06 08:05:00');
      },
      line: '7005\t2026-02-06 08:00:00\t1\t0',
      after: [{ timestamp: '2026-02-06 08:05:00', deleted: 0, device_serial: 'USB_IMPORT' }],
    },
    {
      name: 'imported from an export in "T" form, then soft-deleted',
      user: '7006',
      store: async () => {
        await import_export(['7006\t2026-02-07T08:00:00\t1\t0']);
        await soft_delete_punch((await rows_of('7006'))[0].id);
      },
      line: '7006\t2026-02-07 08:00:00\t1\t0',
      after: [{ timestamp: '2026-02-07T08:00:00', deleted: 1 }],
    },
    {
      name: 'added by hand at the same second',
      user: '7007',
      store: () => add_by_hand('7007', '2026-02-08 08:00:00'),
      line: '7007\t2026-02-08 08:00:00\t1\t0',
      after: [{ timestamp: '2026-02-08 08:00:00', deleted: 0, device_serial: '' }],
    },
  ];

  test.each(cases)('$name: the export line is a duplicate and the stored punch stays as it is', async (given) => {
    await given.store();
    const { analysis, result } = await import_export([given.line]);
    expect(analysis).toMatchObject({ total_records: 1, new_records: 0, duplicates_skipped: 1 });
    expect(result).toEqual({ inserted: 0, skipped: 1, errors: 0, first_date: null, last_date: null });
    const rows = await rows_of(given.user);
    expect(rows).toHaveLength(given.after.length);
    rows.forEach((row, index) => expect(row).toMatchObject(given.after[index]));
  });

  test('the export first, then the network sync of the same terminal: nothing is stored twice or comes back', async () => {
    await upsert_device_user_mapping(serial, 85, '7105', await employee('E7105'));
    const exported = await import_export([
      '7101\t2026-03-02 08:00:00\t1\t0',
      '7102\t2026-03-02T08:00:00\t1\t0',
      '7103\t2026-03-02 08:00:00\t1\t0',
      '7104\t2026-03-02T08:00:00\t1\t0',
      '7105\t2026-03-02 08:00:00\t1\t0',
    ]);
    expect(exported.result).toEqual({ inserted: 5, skipped: 0, errors: 0, first_date: '2026-03-02', last_date: '2026-03-02' });
    await correct((await rows_of('7103'))[0], '2026-03-02 08:07:00');
    await soft_delete_punch((await rows_of('7104'))[0].id);

    const users = ['7101', '7102', '7103', '7104', '7105'];
    const synced = await insert_mapped_attendance(
      users.map((user) => terminal_punch(user, '2026-03-02 08:00:00')),
      serial,
    );
    expect(synced.new_rows).toBe(0);
    const stored = await Promise.all(users.map(rows_of));
    expect(stored.map((rows) => rows.length)).toEqual([1, 1, 1, 1, 1]);
    expect(stored.map(([row]) => [row.timestamp, row.deleted])).toEqual([
      ['2026-03-02 08:00:00', 0],
      ['2026-03-02T08:00:00', 0],
      ['2026-03-02 08:07:00', 0],
      ['2026-03-02T08:00:00', 1],
      ['2026-03-02 08:00:00', 0],
    ]);

    // Another code at the same moment is another punch.
    expect((await insert_mapped_attendance([terminal_punch('7101', '2026-03-02 08:00:00', 1)], serial)).new_rows).toBe(1);
  });

  test('a punch of a finalized period the export already brought is not reported as left out by the sync', async () => {
    await import_export(['7201\t2026-01-12T08:00:00\t1\t0']);
    await run_sql(
      "INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('January', '2026-01-01', '2026-01-31', 'finalized')",
    );
    const synced = await insert_mapped_attendance(
      [terminal_punch('7201', '2026-01-12 08:00:00'), terminal_punch('7202', '2026-01-12 08:00:00')],
      serial,
    );
    expect(synced).toEqual({ new_rows: 0, finalized_not_stored: 1, refiled: 0, finalized_kept: 0 });
  });
});
