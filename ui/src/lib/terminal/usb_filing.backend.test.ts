// A terminal whose user number N is linked to employee M, its punches
// reaching the shop by its USB export and by the network, in either order:
// every punch ends under M once and nothing stays under N. The real program
// on the loopback host (USB import commands, corrections, database), the
// terminal simulator on 127.0.0.1 read over real TCP by the interface's own
// sync pass and the connected terminal's pull.
// @ts-ignore node's modules have no types in the interface's build
import { writeFileSync } from 'node:fs';
// @ts-ignore as above
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { host_root, run_sql, select_sql, start_host, stop_host, with_host } from '../statements/loopback_host';

vi.mock('../database', async (original) => ({
  ...(await original<typeof import('../database')>()),
  schedule_reencryption: () => undefined,
}));

import { apply_attendance_correction, analyze_usb_import, connect_device, execute_usb_import } from '../commands';
import { set_language } from '../i18n';
import { initial_shell_state, shell_state } from '../shell/shell_state.svelte';
import { initial_terminal_state, terminal_state } from '../shell/terminal_state.svelte';
import { dismiss_toast, toasts } from '../shell/toasts.svelte';
import { insert_terminal_employee, register_managed_device, soft_delete_punch, upsert_device_user_mapping } from '../statements';
import { pull_connected_punches } from './autosync_timer';
import { reset_layout_memory } from './layout_memory.svelte';
import { sync_all_devices } from './sync_pass';
import { no_user_sync, terminal_user_sync } from './user_sync_slot';
// @ts-ignore the helper is plain JavaScript shared with the browser tests
import { startSimulators, terminalFixture } from '../../../e2e/simulators.mjs';

const serial = 'SIM-FILING';
const address = '127.0.0.1';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
let simulators: any;

type Stored = { user_id: string; source_user_id: string | null; device_serial: string; timestamp: string; deleted: number };

// Every row that is, or was, the terminal user's: under N, under the
// employees, or holding N as its source number.
const rows_of = async (numbers: string[]) =>
  (await select_sql(
    'SELECT user_id, source_user_id, device_serial, timestamp, deleted_at IS NOT NULL AS deleted FROM attendance ' +
      `WHERE user_id IN (SELECT value FROM json_each($1)) OR source_user_id IN (SELECT value FROM json_each($1)) ORDER BY id`,
    [JSON.stringify(numbers)],
  )) as Stored[];

let files = 0;
async function import_file(lines: string[], terminal: string | null) {
  const path = join(host_root(), `filing-${++files}.dat`);
  writeFileSync(path, lines.map((line) => `${line}\r\n`).join(''));
  const analysis = await analyze_usb_import(path, terminal);
  const result = await execute_usb_import(path, terminal);
  return { analysis, result };
}

// The terminal holds exactly these punches of user N while the pass reads it.
async function sync_terminal(user: string, moments: string[]) {
  const punches = moments.map((timestamp) => ({ uid: 7, user_id: user, timestamp, status: 1, punch: 0 }));
  await simulators.restart(address, terminalFixture(serial, { punches }));
  const result = await sync_all_devices({ silent: true });
  expect(result?.devices[0].status).not.toBe('failed');
  const [run] = await select_sql('SELECT status, error FROM device_sync_runs ORDER BY id DESC LIMIT 1');
  return run as { status: string; error: string };
}

async function employee(number: string): Promise<number> {
  return insert_terminal_employee({ uid: 0, user_id: number, name: `Worker ${number}`, privilege: 0, password: '', group_id: '', card: 0 });
}

// Each terminal user gets its own slot.
let slots = 0;
async function link(user: string, employee_uid: number, slot = ++slots) {
  await upsert_device_user_mapping(serial, slot, user, employee_uid);
  return slot;
}

// The row today's import writes for a line of a file that names no terminal.
async function stored_by_todays_import(user: string, timestamp: string) {
  await run_sql(
    'INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, source_timestamp, source, ' +
      "note, approved, corrected_by, deleted_at, synced_at) VALUES ($1, $2, 1, 0, 'Check In', 'USB_IMPORT', $1, 'usb_import', " +
      "'', 0, '', NULL, datetime('now'))",
    [timestamp, user],
  );
}

async function only_row(user: string) {
  const [row] = (await select_sql('SELECT id, timestamp, user_id FROM attendance WHERE user_id = $1', [user])) as Array<{
    id: number;
    timestamp: string;
    user_id: string;
  }>;
  return row;
}

async function correct(user: string, timestamp: string) {
  const row = await only_row(user);
  await apply_attendance_correction(
    { edits: [{ id: row.id, prevTimestamp: row.timestamp, timestamp }], additions: [] },
    user,
    row.timestamp.slice(0, 10),
    'wrong time',
  );
}

async function add_by_hand(user: string, timestamp: string) {
  await apply_attendance_correction(
    { edits: [], additions: [{ timestamp, user_id: user, status: 1, punch: 0, punch_label: 'Check In', device_serial: '' }] },
    user,
    timestamp.slice(0, 10),
    'forgot to punch',
  );
}

async function finalize(name: string, from: string, to: string) {
  await run_sql("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ($1, $2, $3, 'finalized')", [name, from, to]);
}

const row = (user_id: string, source_user_id: string | null, device_serial: string, timestamp: string, deleted = 0): Stored => ({
  user_id,
  source_user_id,
  device_serial,
  timestamp,
  deleted,
});

const usb = 'USB_IMPORT';

describe.skipIf(!with_host)('a mapped terminal user\'s punches by USB export and by network', () => {
  beforeAll(async () => {
    await start_host();
    simulators = await startSimulators([{ address, fixture: terminalFixture(serial) }]);
    await register_managed_device(
      { serial, firmware: 'Ver 6.60', platform: 'ZMM220_TFT', device_name: 'Door', mac: '00:17:61:00:00:01' },
      address,
      simulators.port,
      0,
    );
    await run_sql("UPDATE managed_devices SET sync_users = 0 WHERE serial = $1", [serial]);
  }, 60_000);
  afterAll(async () => {
    await simulators?.stop();
    await stop_host();
  });

  beforeEach(() => {
    set_language('en');
    Object.assign(terminal_state, initial_terminal_state());
    Object.assign(shell_state, initial_shell_state());
    reset_layout_memory();
    terminal_user_sync.run = no_user_sync;
    for (const toast of [...toasts]) dismiss_toast(toast.id);
  });

  // Each case: the terminal user N, what happens (in order), the rows that
  // then stand for the punch, and the sync run's message.
  type Case = { name: string; user: string; steps: () => Promise<{ status: string; error: string } | void>; rows: Stored[]; error?: string };
  const cases: Case[] = [
    {
      name: 'USB first, terminal not known, then the sync',
      user: '8101',
      steps: async () => {
        await link('8101', await employee('E8101'));
        expect((await import_file(['8101\t2026-04-01 08:00:00\t1\t0'], null)).result.inserted).toBe(1);
        return sync_terminal('8101', ['2026-04-01 08:00:00']);
      },
      rows: [row('E8101', '8101', usb, '2026-04-01 08:00:00')],
    },
    {
      name: 'USB first, the terminal chosen in the dialog, then the sync',
      user: '8102',
      steps: async () => {
        await link('8102', await employee('E8102'));
        const { analysis, result } = await import_file(['8102\t2026-04-02T08:00:00\t1\t0'], serial);
        expect(analysis).toMatchObject({ new_records: 1, duplicates_skipped: 0, unknown_users: 0 });
        expect(result.inserted).toBe(1);
        return sync_terminal('8102', ['2026-04-02 08:00:00']);
      },
      rows: [row('E8102', '8102', usb, '2026-04-02T08:00:00')],
    },
    {
      name: 'the sync first, then USB with the terminal not known',
      user: '8103',
      steps: async () => {
        await link('8103', await employee('E8103'));
        await sync_terminal('8103', ['2026-04-03 08:00:00']);
        expect((await import_file(['8103\t2026-04-03T08:00:00\t1\t0'], null)).result).toEqual({ inserted: 0, skipped: 1, errors: 0, first_date: null, last_date: null });
      },
      rows: [row('E8103', '8103', serial, '2026-04-03 08:00:00')],
    },
    {
      name: 'the sync first, then USB with the terminal chosen',
      user: '8104',
      steps: async () => {
        await link('8104', await employee('E8104'));
        await sync_terminal('8104', ['2026-04-04 08:00:00']);
        expect((await import_file(['8104\t2026-04-04 08:00:00\t1\t0'], serial)).result).toEqual({ inserted: 0, skipped: 1, errors: 0, first_date: null, last_date: null });
      },
      rows: [row('E8104', '8104', serial, '2026-04-04 08:00:00')],
    },
    {
      name: 'a row imported by today\'s program in "T" form and corrected under N, then synced: the correction stays',
      user: '8105',
      steps: async () => {
        await stored_by_todays_import('8105', '2026-04-06T08:00:00');
        await correct('8105', '2026-04-06 08:07:00');
        await link('8105', await employee('E8105'));
        return sync_terminal('8105', ['2026-04-06 08:00:00']);
      },
      rows: [row('E8105', '8105', usb, '2026-04-06 08:07:00')],
    },
    {
      name: 'a row imported by today\'s program and deleted, then synced: it stays deleted, under M',
      user: '8106',
      steps: async () => {
        await stored_by_todays_import('8106', '2026-04-07 08:00:00');
        await soft_delete_punch((await only_row('8106')).id);
        await link('8106', await employee('E8106'));
        return sync_terminal('8106', ['2026-04-07 08:00:00']);
      },
      rows: [row('E8106', '8106', usb, '2026-04-07 08:00:00', 1)],
    },
    {
      name: 'the mapping changed between the roads, terminal not known: the mapping at the sync decides',
      user: '8107',
      steps: async () => {
        const slot = await link('8107', await employee('E8107A'));
        await import_file(['8107\t2026-04-08 08:00:00\t1\t0'], null);
        await link('8107', await employee('E8107B'), slot);
        return sync_terminal('8107', ['2026-04-08 08:00:00']);
      },
      rows: [row('E8107B', '8107', usb, '2026-04-08 08:00:00')],
    },
    {
      name: 'the mapping changed between the roads, terminal chosen: the row keeps its employee',
      user: '8108',
      steps: async () => {
        const slot = await link('8108', await employee('E8108A'));
        await import_file(['8108\t2026-04-09 08:00:00\t1\t0'], serial);
        await link('8108', await employee('E8108B'), slot);
        return sync_terminal('8108', ['2026-04-09 08:00:00']);
      },
      rows: [row('E8108A', '8108', usb, '2026-04-09 08:00:00')],
    },
    {
      name: 'M already holds the punch, added by hand: the USB row goes to M\'s trash',
      user: '8109',
      steps: async () => {
        await link('8109', await employee('E8109'));
        await import_file(['8109\t2026-04-10T08:00:00\t1\t0'], null);
        await add_by_hand('E8109', '2026-04-10 08:00:00');
        return sync_terminal('8109', ['2026-04-10 08:00:00']);
      },
      rows: [row('E8109', '8109', usb, '2026-04-10T08:00:00', 1), row('E8109', null, '', '2026-04-10 08:00:00')],
    },
    {
      name: 'rows inside a finalized period stay under N and are counted',
      user: '8110',
      steps: async () => {
        await link('8110', await employee('E8110'));
        await import_file(['8110\t2025-10-15 08:00:00\t1\t0', '8110\t2025-10-15T12:00:00\t1\t0'], null);
        await finalize('October', '2025-10-01', '2025-10-31');
        return sync_terminal('8110', ['2025-10-15 08:00:00', '2025-10-15 12:00:00']);
      },
      rows: [row('8110', null, usb, '2025-10-15 08:00:00'), row('8110', null, usb, '2025-10-15T12:00:00')],
      error: "2 punches in finalized payroll periods stay under the terminal's user number",
    },
    {
      name: 'a row corrected out of a finalized period is judged by its time now: filed under M',
      user: '8111',
      steps: async () => {
        await stored_by_todays_import('8111', '2025-11-30 23:50:00');
        await correct('8111', '2025-12-01 00:05:00');
        await link('8111', await employee('E8111'));
        await finalize('November', '2025-11-01', '2025-11-30');
        return sync_terminal('8111', ['2025-11-30 23:50:00']);
      },
      rows: [row('E8111', '8111', usb, '2025-12-01 00:05:00')],
    },
    {
      name: 'a row corrected into a finalized period stays under N, though the terminal\'s moment is open; told in Arabic',
      user: '8112',
      steps: async () => {
        set_language('ar');
        await stored_by_todays_import('8112', '2025-09-01 00:10:00');
        await correct('8112', '2025-08-31 23:55:00');
        await link('8112', await employee('E8112'));
        await finalize('August', '2025-08-01', '2025-08-31');
        return sync_terminal('8112', ['2025-09-01 00:10:00']);
      },
      rows: [row('8112', null, usb, '2025-08-31 23:55:00')],
      error: 'بصمة واحدة ضمن فترة رواتب مُقفلة تبقى تحت رقم المستخدم في الجهاز',
    },
  ];

  test.each(cases)('$name', async (given) => {
    const run = await given.steps();
    const numbers = [given.user, ...new Set(given.rows.map((stored) => stored.user_id))];
    expect(await rows_of(numbers)).toEqual(given.rows);
    if (run) expect(run).toEqual(given.error ? { status: 'partial', error: given.error } : { status: 'success', error: '' });
  });

  test('the connected terminal\'s own pull (the automatic sync and the records page) files a row of today\'s import too', async () => {
    await stored_by_todays_import('8201', '2026-04-20 08:00:00');
    await link('8201', await employee('E8201'));
    await simulators.restart(
      address,
      terminalFixture(serial, { punches: [{ uid: 7, user_id: '8201', timestamp: '2026-04-20 08:00:00', status: 1, punch: 0 }] }),
    );
    terminal_state.device_info = await connect_device(address, simulators.port, 0);
    terminal_state.connected = true;
    expect(await pull_connected_punches()).toMatchObject({ new_rows: 0, refiled: 1 });
    expect(await rows_of(['8201', 'E8201'])).toEqual([row('E8201', '8201', usb, '2026-04-20 08:00:00')]);
  });

  test('a correction written under N stays in the history under N', async () => {
    const entries = await select_sql("SELECT user_id FROM attendance_edit_log WHERE reason = 'wrong time' ORDER BY id");
    expect(entries.map((entry) => entry.user_id)).toEqual(['8105', '8111', '8112']);
  });
});
