// The dashboard in headless Chromium against the loopback host with 300
// employees scheduled every day and 100,000 punches over the last month,
// evaluated by the engine: the time from opening the program to the filled
// cards, from a change of window (30 and 90 days) to the new figures, and the
// backend's `get_dashboard_stats` alone for each window. Prints the figures;
// asserts nothing.
//
//   MT_BUILD_DIR=build node bench/ui/dashboard.bench.mjs
import { startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { call, median } from '../support/host_calls.mjs';

const EMPLOYEES = 300;
const DAYS = 31;
const PUNCHES = 100_000;
const ROWS_PER_STATEMENT = 400;

const pad = (n) => String(n).padStart(2, '0');
const day_text = (back) => {
  const day = new Date(Date.now() - back * 86_400_000);
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
};

// Punches spread over the employees and the month's days, in pairs from a
// morning check-in (some late) to an afternoon check-out.
function punch(n) {
  const employee = n % EMPLOYEES;
  const slot = Math.floor(n / EMPLOYEES);
  const back = slot % DAYS;
  const round = Math.floor(slot / DAYS);
  const out = round % 2 === 1;
  const hour = out ? 16 + (round % 3) : 8 + (employee % 2);
  return [`${day_text(back)} ${pad(hour)}:${pad((employee * 7 + round) % 60)}:00`, String(2000 + employee), out ? 1 : 0];
}

async function insert_rows(host, db, table, columns, count, row) {
  for (let first = 0; first < count; first += ROWS_PER_STATEMENT) {
    const values = [];
    const groups = [];
    for (let n = first; n < Math.min(count, first + ROWS_PER_STATEMENT); n++) {
      const fields = row(n);
      groups.push(`(${fields.map((_, index) => `$${values.length + index + 1}`).join(', ')})`);
      values.push(...fields);
    }
    await call(host, 'plugin:sql|execute', { db, query: `INSERT INTO ${table} (${columns}) VALUES ${groups.join(', ')}`, values });
  }
}

const now = () => performance.now();
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

const host = await startHost();
let context;
try {
  const db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  const seeding = now();
  await insert_rows(host, db, 'users', 'uid, user_id, name', EMPLOYEES, (n) => [n + 1, String(2000 + n), `Employee ${String(n).padStart(3, '0')}`]);
  await insert_rows(host, db, 'shift_templates', 'user_id, day_of_week, start_time, end_time, effective_from', EMPLOYEES * 7, (n) => [
    Math.floor(n / 7) + 1,
    n % 7,
    '08:00',
    '16:00',
    '2020-01-06',
  ]);
  await insert_rows(host, db, 'attendance', "timestamp, user_id, status, punch_label, punch, device_serial", PUNCHES, (n) => [...punch(n).slice(0, 2), 1, '', punch(n)[2], 'BENCH1']);
  await insert_rows(host, db, 'leave_requests', 'user_id, user_name, leave_type, start_date, end_date, status', 200, (n) => [
    (n % EMPLOYEES) + 1,
    `Employee ${String(n % EMPLOYEES).padStart(3, '0')}`,
    'annual',
    day_text(n % DAYS),
    day_text(n % DAYS),
    n % 3 === 0 ? 'pending' : 'approved',
  ]);
  console.log(`seeded ${EMPLOYEES} employees, ${PUNCHES} punches over ${DAYS} days in ${seconds(now() - seeding)}`);
  const evaluating = now();
  await call(host, 'punchtally', { fromDate: day_text(DAYS - 1), toDate: day_text(0), userId: null, dryRun: false, skipFinalizedPeriods: true });
  console.log(`evaluated the month in ${seconds(now() - evaluating)}`);

  for (const days of [14, 30, 90]) {
    const runs = [];
    for (let run = 0; run < 5; run++) {
      const started = now();
      await call(host, 'get_dashboard_stats', { shiftStart: '09:00', days });
      runs.push(now() - started);
    }
    console.log(`get_dashboard_stats ${days} days: median ${median(runs).toFixed(1)} ms (min ${Math.min(...runs).toFixed(1)}, max ${Math.max(...runs).toFixed(1)})`);
  }

  context = await startBrowser({ viewport: { width: 1366, height: 900 } });
  const page = await context.newPage();
  const opened = now();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.waitForFunction(() => document.querySelector('[data-dashboard-cards][aria-busy="false"] [data-stat-card]') !== null, null, { timeout: 300_000 });
  console.log(`open to filled cards: ${seconds(now() - opened)}`);

  for (const [option, days] of [['30 days', 30], ['90 days', 90]]) {
    await page.getByRole('combobox', { name: 'Period' }).click();
    const started = await page.evaluate(() => performance.now());
    await page.getByRole('option', { name: option, exact: true }).click();
    await page.waitForFunction(
      (text) => document.querySelector('[data-dashboard-cards][aria-busy="false"] [data-stat-card="late"]')?.textContent.includes(text),
      `Last ${days} days`,
      { timeout: 300_000 },
    );
    console.log(`window ${days} days: ${((await page.evaluate(() => performance.now())) - started).toFixed(0)} ms to new figures`);
  }
} finally {
  await context?.close();
  await host.stop();
}
