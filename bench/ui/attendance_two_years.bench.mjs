// The attendance screens in headless Chromium against the loopback host with
// 50 employees punching in and out six days a week for two years, each on a
// weekly shift plan: the time from opening the program to the sidebar's
// counts, from the sidebar's Attendance to the first session rows, to the
// sessions tab settled, to the first time card of the hours tab, to the first
// rows of the records tab, and from a grouping change to the groups. Beside
// each figure its floor: the backend calls that screen makes, timed alone over
// HTTP. Prints the figures; asserts nothing.
//
//   MT_BUILD_DIR=build node bench/ui/attendance_two_years.bench.mjs
import { startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { call, insert_rows } from '../support/host_calls.mjs';

const EMPLOYEES = 50;
const DAYS = 730;

const pad = (n) => String(n).padStart(2, '0');
const local_date = (day) => `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;

// A check-in near 08:00 and a check-out near 16:30 on every day but Friday;
// one employee in forty forgets a check-out now and then.
function punches() {
  const rows = [];
  for (let back = DAYS; back >= 1; back--) {
    const day = new Date(Date.now() - back * 86_400_000);
    if (day.getDay() === 5) continue;
    const date = local_date(day);
    for (let employee = 0; employee < EMPLOYEES; employee++) {
      const user_id = String(5000 + employee);
      const late = (employee * 7 + back) % 11;
      rows.push([`${date} 08:${pad(late)}:00`, user_id, 0, 1, '', 'BENCH1']);
      if ((employee + back) % 40 !== 0) rows.push([`${date} 16:${pad(30 + (back % 20))}:00`, user_id, 1, 1, '', 'BENCH1']);
    }
  }
  return rows;
}

const timed = async (page, act, done, arg = null) => {
  const started = await page.evaluate(() => performance.now());
  await act();
  await page.waitForFunction(done, arg, { timeout: 600_000, polling: 20 });
  return (await page.evaluate(() => performance.now())) - started;
};

// The backend calls alone, each round trip timed over HTTP.
async function floor(calls) {
  const started = performance.now();
  await Promise.all(calls.map((run) => run()));
  return performance.now() - started;
}

const host = await startHost();
let context;
try {
  const db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  const staff = Array.from({ length: EMPLOYEES }, (_, i) => [i + 1, String(5000 + i), `Employee ${String(i).padStart(2, '0')}`]);
  await insert_rows(host, db, 'INSERT INTO users (uid, user_id, name)', staff);
  const since = local_date(new Date(Date.now() - (DAYS + 7) * 86_400_000));
  const plan = staff.flatMap(([uid]) => [0, 1, 2, 3, 4, 6].map((weekday) => [uid, weekday, 'Day', '08:00', '16:30', since]));
  await insert_rows(host, db, 'INSERT INTO shift_templates (user_id, day_of_week, name, start_time, end_time, effective_from)', plan);
  const rows = punches();
  await insert_rows(host, db, 'INSERT INTO attendance (timestamp, user_id, punch, status, punch_label, device_serial)', rows);
  console.log(`seeded ${rows.length} punches of ${EMPLOYEES} employees over ${DAYS} days`);

  const today = local_date(new Date());
  const first_day = local_date(new Date(Date.now() - DAYS * 86_400_000));
  const select = (query) => () => call(host, 'plugin:sql|select', { db, query, values: [] });
  const calendar = () => call(host, 'get_shift_calendar_range', { from: first_day, to: today, userIds: null });
  // The engine derives the sessions once; the screens' figures below are
  // taken after it, as a shop that has run the program sees them.
  await call(host, 'punchtally', { fromDate: first_day, toDate: today, userId: null, dryRun: false, skipFinalizedPeriods: true });
  const reads = {
    'live punches': select('SELECT * FROM attendance WHERE deleted_at IS NULL ORDER BY timestamp DESC'),
    // What the shell reads at start: the columns its counts and search use.
    'shell punches': select('SELECT id, timestamp, user_id, punch, punch_label, source FROM attendance WHERE deleted_at IS NULL ORDER BY timestamp DESC, id DESC'),
    // What the records page reads: every punch, deleted ones too, with the columns it shows.
    'all punches': select(
      'SELECT id, timestamp, user_id, status, punch_label, punch, device_serial, source, approved, note, deleted_at FROM attendance ORDER BY timestamp DESC, id DESC',
    ),
    employees: select('SELECT * FROM users'),
    'shift calendar': calendar,
    'hours summary': () => call(host, 'get_hours_summary', { fromDate: first_day, toDate: today, userIds: null }),
    'sessions to review': () => call(host, 'get_pending_review_sessions', { startDate: first_day, endDate: today, employeeId: null }),
  };
  const alone = {};
  for (const [name, run] of Object.entries(reads)) alone[name] = await floor([run]);
  console.log(`backend calls alone: ${Object.entries(alone).map(([name, ms]) => `${name} ${ms.toFixed(0)} ms`).join(', ')}`);
  const floors = {
    start: await floor([reads['shell punches'], reads.employees, reads['shift calendar']]),
    attendance: await floor([reads['all punches'], reads.employees, reads['shift calendar']]),
    settled: await floor([reads['all punches'], reads.employees, reads['shift calendar'], reads['hours summary'], reads['sessions to review']]),
  };

  context = await startBrowser({ viewport: { width: 1366, height: 860 } });
  const page = await context.newPage();
  const start = await timed(
    page,
    () => page.goto(`${host.origin}/index.html#mt-token=${host.token}`),
    () => document.querySelector('[data-testid=badge-anomalies]') !== null,
  );
  const settled = () => document.querySelector('[data-summary-loading]') === null && document.querySelector('[data-records-count]') !== null;
  const opened = await page.evaluate(() => performance.now());
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Attendance/ }).click();
  await page.waitForFunction(() => document.querySelector('[data-view="sessions"] [data-row-id]') !== null, null, { timeout: 600_000, polling: 20 });
  const sessions_rows = (await page.evaluate(() => performance.now())) - opened;
  await page.waitForFunction(settled, null, { timeout: 600_000, polling: 20 });
  const sessions_settled = (await page.evaluate(() => performance.now())) - opened;
  const hours = await timed(
    page,
    () => page.getByRole('tab', { name: 'Hours', exact: true }).click(),
    () => document.querySelector('[data-hours-card]') !== null,
  );
  const records = await timed(
    page,
    () => page.getByRole('tab', { name: 'Records', exact: true }).click(),
    () => document.querySelector('[data-view="records"] [data-row-id]') !== null,
  );
  await page.getByRole('combobox', { name: 'Group by' }).click();
  const grouping = await timed(
    page,
    () => page.getByRole('option', { name: 'By employee', exact: true }).click(),
    () => document.querySelector('[data-group]') !== null,
  );
  await page.getByRole('combobox', { name: 'Group by' }).click();
  await page.getByRole('option', { name: 'No grouping', exact: true }).click();
  const sessions = await timed(
    page,
    () => page.getByRole('tab', { name: 'Sessions', exact: true }).click(),
    () => document.querySelector('[data-view="sessions"] [data-row-id]') !== null,
  );

  const line = (label, ms, floor_ms) => console.log(`${label.padEnd(36)} ${ms.toFixed(0).padStart(6)} ms   (floor ${floor_ms.toFixed(0)} ms)`);
  line('start to sidebar counts', start, floors.start);
  line('attendance to first session rows', sessions_rows, floors.attendance);
  line('attendance to the sessions tab settled', sessions_settled, floors.settled);
  line('sessions to the hours tab first card', hours, 0);
  line('hours to the records tab first rows', records, 0);
  line('grouping by employee to groups', grouping, 0);
  line('records back to the sessions tab', sessions, 0);
} finally {
  await context?.close();
  await host.stop();
}
