// The scheduler in headless Chromium against the loopback host with 300
// employees, each on five weekday templates: the time from opening the page
// to the drawn grid, from "Next week" to the next week's cells, from the
// press of a drag to the moved shift drawn, from the press of a stamp sweep
// over two days to its notification, and from Publish to the end of
// publishing 100 removed days (100 commands, one at a time). Then 1,700 more
// employees join, and the staffing pool is searched over the 2,000. Medians
// of a few rounds; reported, not asserted.
//
//   MT_BUILD_DIR=build node bench/ui/scheduler.bench.mjs
import { startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { call, median } from '../support/host_calls.mjs';

const EMPLOYEES = 300;
const POOL_EMPLOYEES = 2000;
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

  context = await startBrowser({ viewport: { width: 1366, height: 860 } });
  const page = await context.newPage();
  await page.clock.setFixedTime(new Date('2025-03-05T10:00:00'));
  const open = [];
  const week = [];
  const publish = [];
  const drag = [];
  const sweep = [];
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

    // One Monday dragged to its Saturday, then a stamp swept over the next
    // employee's weekend; both undone before the removals.
    const centre = async (selector) => {
      await page.locator(selector).scrollIntoViewIfNeeded();
      const box = await page.locator(selector).boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };
    const from = await centre('[data-cell="200|2025-03-10"]');
    const to = await centre('[data-cell="200|2025-03-15"]');
    await page.mouse.move(from.x, from.y);
    const pressed = await page.evaluate(() => performance.now());
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 5 });
    await page.mouse.up();
    await page.locator('[data-cell="200|2025-03-15"][data-filled]').waitFor();
    drag.push((await page.evaluate(() => performance.now())) - pressed);

    await page.keyboard.down('Alt');
    await page.locator('[data-cell="201|2025-03-10"]').click();
    await page.keyboard.up('Alt');
    await page.locator('[data-cell="201|2025-03-10"][data-stamp-source]').waitFor();
    const saturday = await centre('[data-cell="201|2025-03-15"]');
    const sunday = await centre('[data-cell="201|2025-03-16"]');
    await page.mouse.move(saturday.x, saturday.y);
    const swept = await page.evaluate(() => performance.now());
    await page.mouse.down();
    await page.mouse.move(sunday.x, sunday.y, { steps: 3 });
    await page.mouse.up();
    await page.getByText('Stamped 2 day(s)').first().waitFor();
    sweep.push((await page.evaluate(() => performance.now())) - swept);
    await page.keyboard.press('Escape');
    await page.locator('[data-stamp-source]').waitFor({ state: 'detached' });
    for (const selector of ['[data-cell="201|2025-03-16"]:not([data-filled])', '[data-cell="200|2025-03-15"]:not([data-filled])']) {
      await page.locator('[data-undo]').click();
      await page.locator(selector).waitFor();
    }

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
  // The pool over 2,000 employees: from typing a search to the list shown.
  const more = Array.from({ length: POOL_EMPLOYEES - EMPLOYEES }, (_, i) => [EMPLOYEES + i + 1, String(5000 + i), `Pool person ${String(i).padStart(4, '0')}`]);
  await insert_rows(host, db, 'users', 'uid, user_id, name', more);
  await page.reload();
  await page.getByTestId('workspace').waitFor();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Schedule/ }).click();
  await page.waitForFunction((n) => document.querySelectorAll('[data-schedule-row]').length === n, POOL_EMPLOYEES, { timeout: 300_000 });
  await page.getByRole('radio', { name: 'Shifts' }).click();
  await page.waitForFunction((n) => document.querySelectorAll('[data-pool-entry]').length === n, POOL_EMPLOYEES, { timeout: 120_000 });
  const search = [];
  const pool = page.locator('input[name=pool-search]');
  const everyone = [...users, ...more];
  const matches = (query) =>
    everyone.filter(([uid, user_id, name]) => name.toLowerCase().includes(query) || String(uid).includes(query) || user_id.includes(query)).length;
  for (const query of ['pool person 1234', '12', '', '50', '']) {
    const typed = await page.evaluate(() => performance.now());
    await pool.fill(query);
    await page.waitForFunction((n) => document.querySelectorAll('[data-pool-entry]').length === n, matches(query), { timeout: 60_000 });
    search.push((await page.evaluate(() => performance.now())) - typed);
  }

  console.log(`employees ${EMPLOYEES} on templates, ${CHANGES} changes published`);
  console.log(`open to drawn grid        median ${median(open).toFixed(0)} ms  (rounds: ${rounded(open)})`);
  console.log(`next week to its cells    median ${median(week).toFixed(0)} ms  (rounds: ${rounded(week)})`);
  console.log(`drag to the moved shift    median ${median(drag).toFixed(0)} ms  (rounds: ${rounded(drag)})`);
  console.log(`stamp sweep over two days median ${median(sweep).toFixed(0)} ms  (rounds: ${rounded(sweep)})`);
  console.log(`publishing ${CHANGES} changes    median ${median(publish).toFixed(0)} ms  (rounds: ${rounded(publish)})`);
  console.log(`pool search over ${POOL_EMPLOYEES}   median ${median(search).toFixed(0)} ms  (searches: ${rounded(search)})`);
} finally {
  await context?.close();
  await host.stop();
}
