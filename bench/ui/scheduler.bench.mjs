// The scheduler in headless Chromium against the loopback host with 300
// employees, each on five weekday templates: the time from opening the page
// to the drawn grid, from "Next week" to the next week's cells, and from
// Publish to the end of publishing 100 removed days (100 commands, one at a
// time). Medians of a few rounds; reported, not asserted.
//
//   MT_BUILD_DIR=build node bench/ui/scheduler.bench.mjs
import { startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { call, median } from '../support/host_calls.mjs';

const EMPLOYEES = 300;
const CHANGES = 100;
const ROUNDS = 3;
const ROWS_PER_STATEMENT = 250;

const rounded = (values) => values.map((value) => value.toFixed(0)).join(', ');

async function insert_rows(host, db, table, columns, rows) {
  for (let first = 0; first < rows.length; first += ROWS_PER_STATEMENT) {
    const values = [];
    const groups = [];
    for (const row of rows.slice(first, first + ROWS_PER_STATEMENT)) {
      groups.push(`(${row.map((_, i) => `$${values.length + i + 1}`).join(', ')})`);
      values.push(...row);
    }
    await call(host, 'plugin:sql|execute', { db, query: `INSERT INTO ${table} (${columns}) VALUES ${groups.join(', ')}`, values });
  }
}

const host = await startHost();
let context;
try {
  const db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  const users = Array.from({ length: EMPLOYEES }, (_, i) => [i + 1, String(1000 + i), `Employee ${String(i).padStart(3, '0')}`]);
  await insert_rows(host, db, 'users', 'uid, user_id, name', users);
  const templates = users.flatMap(([uid]) =>
    [0, 1, 2, 3, 4].map((day) => [uid, day, uid % 2 ? 'Morning' : 'Evening', uid % 2 ? '08:00' : '14:00', uid % 2 ? '16:00' : '22:00', '2025-01-06']),
  );
  await insert_rows(host, db, 'shift_templates', 'user_id, day_of_week, name, start_time, end_time, effective_from', templates);

  context = await startBrowser(host.root, { viewport: { width: 1366, height: 860 } });
  const page = await context.newPage();
  await page.clock.setFixedTime(new Date('2025-03-05T10:00:00'));
  const open = [];
  const week = [];
  const publish = [];
  for (let round = 0; round < ROUNDS; round++) {
    if (round === 0) await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
    else await page.reload();
    await page.getByTestId('workspace').waitFor();
    const started = await page.evaluate(() => performance.now());
    await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Schedule/ }).click();
    await page.waitForFunction((n) => document.querySelectorAll('[data-cell][data-filled]').length === n, EMPLOYEES * 5, { timeout: 120_000 });
    open.push((await page.evaluate(() => performance.now())) - started);

    const moved = await page.evaluate(() => performance.now());
    await page.locator('[data-next-week]').click();
    await page.waitForFunction(
      (n) => document.querySelectorAll('[data-cell^="1|"][data-filled]').length === 5 && document.querySelector('[data-cell="1|2025-03-10"]') !== null && document.querySelectorAll('[data-cell][data-filled]').length === n,
      EMPLOYEES * 5,
      { timeout: 120_000 },
    );
    week.push((await page.evaluate(() => performance.now())) - moved);

    // 100 Mondays removed by keyboard, then published.
    for (let uid = 1; uid <= CHANGES; uid++) {
      await page.locator(`[data-cell="${uid}|2025-03-10"]`).focus();
      await page.keyboard.press('Delete');
    }
    await page.locator('[data-publish]').filter({ hasText: `(${CHANGES})` }).waitFor();
    const sent = await page.evaluate(() => performance.now());
    await page.locator('[data-publish]').click();
    await page.locator('[data-publish]').waitFor({ state: 'detached', timeout: 120_000 });
    publish.push((await page.evaluate(() => performance.now())) - sent);
    await call(host, 'plugin:sql|execute', { db, query: 'DELETE FROM shift_assignments', values: [] });
  }
  console.log(`employees ${EMPLOYEES} on templates, ${CHANGES} changes published`);
  console.log(`open to drawn grid        median ${median(open).toFixed(0)} ms  (rounds: ${rounded(open)})`);
  console.log(`next week to its cells    median ${median(week).toFixed(0)} ms  (rounds: ${rounded(week)})`);
  console.log(`publishing ${CHANGES} changes    median ${median(publish).toFixed(0)} ms  (rounds: ${rounded(publish)})`);
} finally {
  await context?.close();
  await host.stop();
}
