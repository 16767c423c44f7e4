// The statements, the settings row and the connection row against the real
// program (see loopback_host.ts), every bridge call recorded.
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { calls, run_sql, select_sql, start_host, stop_host, with_host } from './loopback_host';
import {
  daily_punch_counts,
  insert_local_employee,
  insert_manual_punch,
  list_edit_log,
  list_employees,
  list_live_punch_keys,
  list_punches,
  punch_date_bounds,
  read_dashboard_counts,
  set_approvals_grouped,
  set_punch_note,
  soft_delete_employee,
  soft_delete_punch,
  ui_insert_edit_log_entry,
  upsert_employees_from_csv,
  type CsvEmployee,
} from '.';
import { calendar_date_text } from '../i18n/dates';
import { load_app_settings, save_app_settings, type AppSettings } from '../workspace_settings.svelte';
import { load_connection_config, save_connection_config } from '../connection_config';

const executes = (pattern: RegExp) => calls.filter((call) => call.name === 'plugin:sql|execute' && pattern.test(call.query));

describe.skipIf(!with_host)('statements against the loopback host', () => {
  beforeAll(start_host, 30000);
  afterAll(stop_host);

  test('a CSV upsert of 1,200 employees: three inserts, new uids after the largest, later line wins', async () => {
    const kept = await insert_local_employee({ user_id: 'E1', name: 'Kept' });
    const gone = await insert_local_employee({ user_id: 'E2', name: 'Gone' });
    expect([kept, gone]).toEqual([1, 2]);
    await soft_delete_employee(gone);
    await run_sql('UPDATE users SET needs_push = 0');

    const lines: CsvEmployee[] = [{ user_id: 'E2', name: 'Gone Renamed', department: 'Stores' }];
    for (let n = 1; n <= 1199; n++) lines.push({ user_id: `C${String(n).padStart(4, '0')}`, name: `Worker ${n}` });
    lines.push({ user_id: 'C0005', name: 'Worker 5 later' });
    calls.length = 0;
    expect(await upsert_employees_from_csv(lines)).toBe(1200);

    const inserts = executes(/^INSERT INTO users/);
    expect(inserts.map((call) => call.values.length / 12)).toEqual([500, 500, 200]);

    const rows = await select_sql('SELECT uid, user_id, name, department, needs_push, deleted_at FROM users ORDER BY uid');
    expect(rows).toHaveLength(1201);
    // The soft-deleted uid 2 is the largest, so the new ones start at 3, in file order.
    expect(rows.slice(2).map((row) => row.uid)).toEqual(Array.from({ length: 1199 }, (_, i) => i + 3));
    expect(rows[2]).toMatchObject({ uid: 3, user_id: 'C0001' });
    expect(rows.filter((row) => row.user_id === 'C0005')).toEqual([
      expect.objectContaining({ uid: 7, name: 'Worker 5 later' }),
    ]);
    const deleted = rows.find((row) => row.user_id === 'E2');
    expect(deleted).toMatchObject({ uid: 2, name: 'Gone Renamed', department: 'Stores', needs_push: 1 });
    expect(deleted?.deleted_at).not.toBeNull();
    expect(rows[0]).toMatchObject({ user_id: 'E1', name: 'Kept', needs_push: 0 });
    expect((await list_employees()).some((row) => row.user_id === 'E2')).toBe(false);
  });

  test('a manual punch inserted twice gives its id, then 0', async () => {
    const punch = {
      timestamp: '2026-11-10 08:00:00',
      user_id: 'E1',
      status: 0,
      punch: 0,
      punch_label: 'Check In',
      device_serial: '',
    };
    const id = await insert_manual_punch(punch);
    expect(id).toBeGreaterThan(0);
    expect(await insert_manual_punch(punch)).toBe(0);
    expect(await select_sql('SELECT COUNT(*) AS c FROM attendance')).toEqual([{ c: 1 }]);
  });

  test('a punch of a finalized period cannot be soft-deleted, but its note changes', async () => {
    const [row] = await select_sql("SELECT id FROM attendance WHERE timestamp = '2026-11-10 08:00:00'");
    const id = Number(row.id);
    await run_sql(
      "INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('November', '2026-11-01', '2026-11-30', 'finalized')",
    );
    await expect(soft_delete_punch(id)).rejects.toBe('Attendance belongs to a finalized payroll period');
    expect(await set_punch_note(id, 'Forgot the card')).toBe(1);
    expect(await select_sql('SELECT note, deleted_at FROM attendance WHERE id = $1', [id])).toEqual([
      { note: 'Forgot the card', deleted_at: null },
    ]);
  });

  test('approvals grouped by flag: 1, -1, 1 run two statements', async () => {
    const ids: number[] = [];
    for (const hour of ['09', '10', '11']) {
      ids.push(
        await insert_manual_punch({
          timestamp: `2026-12-01 ${hour}:00:00`,
          user_id: 'E1',
          status: 0,
          punch: 0,
          punch_label: 'Check In',
          device_serial: '',
        }),
      );
    }
    calls.length = 0;
    const changed = await set_approvals_grouped([
      { id: ids[0], approved: 1 },
      { id: ids[1], approved: -1 },
      { id: ids[2], approved: 1 },
    ]);
    expect(changed).toBe(3);
    expect(executes(/^UPDATE attendance SET approved/)).toHaveLength(2);
    const rows = await select_sql(`SELECT id, approved FROM attendance WHERE id IN ($1, $2, $3) ORDER BY id`, ids);
    expect(rows.map((row) => row.approved)).toEqual([1, -1, 1]);
  });

  test('the edit log read with limits 0 and 10000', async () => {
    for (const reason of ['first', 'second']) {
      await ui_insert_edit_log_entry({ action: 'note', user_id: 'E1', work_date: '2026-12-01', attendance_ids: [1], reason });
    }
    calls.length = 0;
    const one = await list_edit_log(0);
    expect(one.map((row) => row.reason)).toEqual(['second']);
    const all = await list_edit_log(10000);
    expect(all.map((row) => row.reason)).toEqual(['second', 'first']);
    expect(all[0]).toMatchObject({ action: 'note', attendance_ids: '[1]', edited_by: 'admin' });
    expect(calls.filter((call) => call.name === 'plugin:sql|select').map((call) => call.values)).toEqual([[1], [5000]]);
  });

  test('the dashboard counts live punches and every employee row, deleted employees included', async () => {
    const counted = async () => {
      const [punches] = await select_sql('SELECT COUNT(*) AS n FROM attendance WHERE deleted_at IS NULL');
      const [users] = await select_sql('SELECT COUNT(*) AS n FROM users');
      return { totalRecords: Number(punches.n), totalUsers: Number(users.n) };
    };
    const punch = { user_id: 'E7', status: 0, punch: 0, punch_label: 'Check In', device_serial: '' };
    const kept = await insert_manual_punch({ ...punch, timestamp: '2041-11-03 08:00:00' });
    const deleted = await insert_manual_punch({ ...punch, timestamp: '2041-11-03 17:00:00' });
    await soft_delete_punch(deleted);
    await insert_local_employee({ user_id: 'D2', name: 'Stays' });
    await soft_delete_employee(await insert_local_employee({ user_id: 'D1', name: 'Left' }));
    const before = await counted();
    expect(before.totalRecords).toBeGreaterThan(0);
    calls.length = 0;
    expect(await read_dashboard_counts()).toEqual(before);
    expect(calls.filter((call) => call.name === 'plugin:sql|select')).toHaveLength(1);
    await soft_delete_punch(kept);
    expect(await read_dashboard_counts()).toEqual({ ...before, totalRecords: before.totalRecords - 1 });
  });

  test('daily punch counts for seven days end with the local date of today', async () => {
    const { labels, data } = await daily_punch_counts(7);
    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    expect(labels).toHaveLength(7);
    expect(labels.at(-1)).toBe(today);
    expect(data).toHaveLength(7);
  });

  // SQLite's clock is UTC; the bars are local dates. The page's clock is set to
  // an evening west of UTC (in either zone the tests run in): the first bar's
  // date is then the date of UTC now less the bars' count.
  test('daily punch counts start at the first bar, punches of that day counted in either spelling at any hour', async () => {
    const days = 7;
    const first = new Date(Date.now() - days * 86_400_000).toISOString().slice(0, 10);
    const [year, month, day] = first.split('-').map(Number);
    const before = calendar_date_text(new Date(year, month - 1, day - 1, 12));
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(new Date(year, month - 1, day + days - 1, 21, 30));
      const counted = async () => [(await daily_punch_counts(days)).data, (await daily_punch_counts(days + 1)).data];
      const [week_before, longer_before] = await counted();
      for (const date of [before, first]) {
        for (const time of ['00:00:00', '23:59:59']) {
          for (const separator of [' ', 'T']) {
            await run_sql(
              "INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial) VALUES ($1, 'DC1', 0, 0, '', '')",
              [`${date}${separator}${time}`],
            );
          }
        }
      }
      const [week, longer] = await counted();
      expect((await daily_punch_counts(days)).labels[0]).toBe(first);
      expect(week.map((count, at) => count - week_before[at])).toEqual([4, 0, 0, 0, 0, 0, 0]);
      // One bar more shows the day before, and only then.
      expect(longer.map((count, at) => count - longer_before[at])).toEqual([4, 4, 0, 0, 0, 0, 0, 0]);
      // The cut is found through the live punches' index, not by reading every punch.
      calls.length = 0;
      await daily_punch_counts(days);
      const [read] = calls.filter((call) => call.name === 'plugin:sql|select');
      const plan = await select_sql(`EXPLAIN QUERY PLAN ${read.query}`, read.values);
      expect(plan.map((step) => step.detail)).toContain('SEARCH attendance USING INDEX idx_attendance_dedup (timestamp>?)');
    } finally {
      vi.useRealTimers();
    }
  });

  test('the settings row keeps all 24 fields; a missing late grace is refused and the row stays', async () => {
    const settings: AppSettings = {
      app_title: 'Morvanta Bakery',
      app_subtitle: 'Main branch',
      shift_start: '08:30',
      overtime_threshold: 9,
      weekly_hours_cap: 48,
      staffing_morning: 4,
      staffing_evening: 3,
      staffing_night: 1,
      staffing_on_call: 2,
      late_grace_minutes: 7,
      early_leave_grace_minutes: 6,
      default_expected_work_minutes: 420,
      punch_rounding_minutes: 15,
      max_loan_net_pct: 30,
      time_format: '24h',
      shop_open_time: '07:00',
      shop_close_time: '02:00',
      capture_buffer_minutes: 45,
      unscheduled_pairing_enabled: 0,
      unscheduled_max_window_hours: 14,
      unscheduled_min_session_minutes: 20,
      auto_checkout_hours: 16,
      lunch_deduction_minutes: 30,
      merge_gap_minutes: 90,
    };
    await save_app_settings(settings);
    expect(await load_app_settings()).toEqual(settings);

    const { late_grace_minutes: _dropped, ...incomplete } = settings;
    await expect(save_app_settings({ ...incomplete, app_title: 'Other' })).rejects.toBe(
      'NOT NULL constraint failed: app_settings.late_grace_minutes',
    );
    expect(await load_app_settings()).toEqual(settings);
  });

  test('the first and last punch dates match what the punch list gives, with and without the deleted ones', async () => {
    for (const [timestamp, deleted] of [
      ['2000-02-29T08:00:00', null],
      ['2098-03-01 17:00:00', null],
      ['1999-12-31 23:59:59', '2000-01-02 00:00:00'],
      ['2099-03-05 08:00:00', '2099-03-06 00:00:00'],
      ['bad', null],
    ] as const) {
      await run_sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, deleted_at) VALUES ($1, '7', 1, '', 0, 'B1', $2)", [timestamp, deleted]);
    }
    const dates = (rows: Array<Record<string, unknown>>) => rows.map((row) => String(row.timestamp).slice(0, 10)).filter((date) => date.length === 10).sort();
    const live = dates(await list_punches());
    const all = dates(await list_punches(true));
    expect(await punch_date_bounds()).toEqual({ first: live[0], last: live.at(-1) });
    expect(await punch_date_bounds(true)).toEqual({ first: all[0], last: all.at(-1) });
    expect(await punch_date_bounds()).toEqual({ first: '2000-02-29', last: '2098-03-01' });
    expect(await punch_date_bounds(true)).toEqual({ first: '1999-12-31', last: '2099-03-05' });
  });

  test('the first and last punch dates equal the smallest and largest first ten characters, odd texts included', async () => {
    for (const [timestamp, deleted] of [
      [' 1990-05-05 08:00:00', null],
      ['1980', null],
      ['2150-01-01T08:00', null],
      ['ڤ2200-01-01 08:00:00', '2200-01-02 00:00:00'],
      ['2199-01-01', null],
      ['٢٠٢٥-٠١-٠١ 08:00', null],
    ] as const) {
      await run_sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, deleted_at) VALUES ($1, '8', 1, '', 0, 'B1', $2)", [timestamp, deleted]);
    }
    for (const include_deleted of [false, true]) {
      const live = include_deleted ? '' : ' AND deleted_at IS NULL';
      const [expected] = await select_sql(
        `SELECT MIN(SUBSTR(timestamp, 1, 10)) AS first, MAX(SUBSTR(timestamp, 1, 10)) AS last FROM attendance WHERE LENGTH(SUBSTR(timestamp, 1, 10)) = 10${live}`,
      );
      expect(await punch_date_bounds(include_deleted)).toEqual(expected);
    }
    expect(await punch_date_bounds()).toEqual({ first: ' 1990-05-0', last: '٢٠٢٥-٠١-٠١' });
    expect(await punch_date_bounds(true)).toEqual({ first: ' 1990-05-0', last: 'ڤ2200-01-0' });
  });

  test("the shell's short list holds the live punches of the full list, in its order, ties and manual rows too", async () => {
    for (const [timestamp, punch, source, label, deleted] of [
      ['2031-05-06 08:00:00', 0, 'sync', 'Check In', null],
      ['2031-05-06 08:00:00', 1, 'manual', 'Check Out', null],
      ['2031-05-06T17:00:00', 1, 'sync', '', null],
      ['2031-05-07 09:00:00', 0, 'sync', 'Check In', '2031-05-08 00:00:00'],
    ] as const) {
      await run_sql(
        "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, source, deleted_at) VALUES ($1, '31', 1, $2, $3, 'B1', $4, $5)",
        [timestamp, label, punch, source, deleted],
      );
    }
    const fields = ['id', 'timestamp', 'user_id', 'punch', 'punch_label', 'source', 'device_serial'];
    const short = (row: Record<string, unknown>) => Object.fromEntries(fields.map((field) => [field, row[field]]));
    const keys = await list_live_punch_keys();
    expect(keys.map((row) => Object.keys(row).sort())).toEqual(keys.map(() => [...fields].sort()));
    expect(keys).toEqual((await list_punches()).map(short));
  });

  test("the records page's list carries every field the page shows of a punch, deleted ones too", async () => {
    const stored = { timestamp: '2032-03-04 07:58:00', user_id: '44', status: 15, punch_label: 'Check In', punch: 0, device_serial: 'B7', source: 'manual', approved: -1, note: 'Flat tyre', deleted_at: '2032-03-05 10:00:00' };
    const columns = Object.keys(stored);
    await run_sql(`INSERT INTO attendance (${columns.join(', ')}) VALUES (${columns.map((_, i) => `$${i + 1}`).join(', ')})`, Object.values(stored));
    const row = (await list_punches(true)).find((punch) => punch.timestamp === stored.timestamp && punch.user_id === stored.user_id);
    expect(row).toMatchObject(stored);
    expect(typeof row?.id).toBe('number');
    expect((await list_punches()).some((punch) => punch.timestamp === stored.timestamp)).toBe(false);
  });

  test('the connection row round trip', async () => {
    await save_connection_config('192.168.1.201', 4370, 1234, 'ar');
    expect(await load_connection_config()).toEqual({ ip: '192.168.1.201', port: 4370, password: 1234, locale: 'ar' });
  });
});
