// The attendance edit history and Restore All in headless Chromium against
// the loopback host: the time from choosing "Edit history" to its first
// cards with 5,000 entries, frame times while the list scrolls, and the time
// Restore All takes over deleted punches of 300 employees (one recalculation
// per employee). Prints the figures; asserts nothing.
//
//   MT_BUILD_DIR=build node bench/ui/edit_log.bench.mjs
import { startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { call } from '../support/host_calls.mjs';

const ENTRIES = 5_000;
const EMPLOYEES = 300;
const ROWS_PER_STATEMENT = 200;

// Inserts `count` rows of `columns`, `row(n)` giving each row's values.
async function insert(host, db, table, columns, count, row) {
  for (let first = 0; first < count; first += ROWS_PER_STATEMENT) {
    const values = [];
    const groups = [];
    for (let n = first; n < Math.min(count, first + ROWS_PER_STATEMENT); n++) {
      groups.push(`(${columns.map((_, index) => `$${values.length + index + 1}`).join(', ')})`);
      values.push(...row(n));
    }
    await call(host, 'plugin:sql|execute', { db, query: `INSERT INTO ${table} (${columns.join(', ')}) VALUES ${groups.join(', ')}`, values });
  }
}

const pad = (n) => String(n).padStart(2, '0');
const timed = async (page, act, done) => {
  const started = await page.evaluate(() => performance.now());
  await act();
  await page.waitForFunction(done, null, { timeout: 600_000, polling: 'raf' });
  return (await page.evaluate(() => performance.now())) - started;
};

const host = await startHost();
let context;
try {
  const db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  await insert(host, db, 'users', ['user_id', 'name'], EMPLOYEES, (n) => [String(3000 + n), `Employee ${String(n).padStart(3, '0')}`]);
  // Two deleted punches a day over three days for every employee.
  await insert(host, db, 'attendance', ['timestamp', 'user_id', 'status', 'punch_label', 'punch', 'device_serial', 'deleted_at'], EMPLOYEES * 6, (n) => {
    const employee = n % EMPLOYEES;
    const slot = Math.floor(n / EMPLOYEES);
    return [`2025-03-${pad(3 + Math.floor(slot / 2))} ${slot % 2 ? '17' : '08'}:00:00`, String(3000 + employee), 0, '', slot % 2, 'BENCH', '2025-03-10 10:00:00'];
  });
  await insert(host, db, 'attendance_edit_log', ['action', 'user_id', 'work_date', 'attendance_ids', 'old_value', 'new_value', 'reason', 'edited_by'], ENTRIES, (n) => {
    const day = `2025-02-${pad(1 + (n % 28))}`;
    const kind = n % 3;
    if (kind === 0) {
      return ['edit_time', String(3000 + (n % EMPLOYEES)), day, `[${n + 1}]`, JSON.stringify([{ id: n + 1, timestamp: `${day} 08:05:00` }]), JSON.stringify({ edits: [{ id: n + 1, timestamp: `${day} 08:00:00` }], mergedIds: [], merged: [] }), 'bench', 'admin'];
    }
    if (kind === 1) return ['delete_punch', String(3000 + (n % EMPLOYEES)), day, `[${n + 1}]`, JSON.stringify([{ id: n + 1, timestamp: `${day} 17:00:00`, punch: 1 }]), null, 'delete', 'admin'];
    return ['add_session', String(3000 + (n % EMPLOYEES)), day, `[${n + 1},${n + 2}]`, null, JSON.stringify({ check_in: `${day} 22:00:00`, check_out: `${day} 23:00:00` }), '', 'admin'];
  });

  context = await startBrowser({ viewport: { width: 1366, height: 860 } });
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Attendance/ }).click();
  await page.locator('[data-attendance-page]').waitFor();
  await page.waitForFunction(() => document.querySelector('[data-summary-loading]') === null, null, { timeout: 600_000 });

  await page.locator('[data-more-button]').click();
  const opening = await timed(
    page,
    () => page.getByRole('menuitem', { name: 'Edit history' }).click(),
    () => document.querySelector('[data-edit-log-entry]') !== null,
  );
  const drawn = await page.locator('[data-edit-log-entry]').count();
  const frames = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const list = document.querySelector('[data-edit-log-list]');
        const stamps = [];
        const step = () => {
          stamps.push(performance.now());
          if (stamps.length > 180) {
            resolve(stamps.slice(1).map((stamp, index) => stamp - stamps[index]));
            return;
          }
          list.scrollTop += list.clientHeight;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  const sorted = [...frames].sort((a, b) => a - b);
  await page.keyboard.press('Escape');

  await page.getByRole('combobox', { name: 'Records shown' }).click();
  await page.getByRole('option', { name: 'Deleted', exact: true }).click();
  await page.locator('[data-restore-all]').waitFor();
  const restoring = await timed(
    page,
    () => page.locator('[data-restore-all]').click(),
    () => document.querySelector('[data-trash-banner]') === null,
  );

  console.log(`history with ${ENTRIES} entries: open to first cards ${opening.toFixed(0)} ms, ${drawn} cards drawn`);
  console.log(
    `history frame while scrolling median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, p95 ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} ms, worst ${sorted.at(-1).toFixed(1)} ms`,
  );
  console.log(`Restore All over ${EMPLOYEES} employees (${EMPLOYEES * 6} punches) ${(restoring / 1000).toFixed(1)} s`);
} finally {
  await context?.close();
  await host.stop();
}
