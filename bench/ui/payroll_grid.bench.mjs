// The payroll entries grid in headless Chromium against the loopback host with
// 2,000 salaried employees previewed for one month: frame times while the grid
// scrolls a screen per frame, and while Arrow Down is held on its rows.
// Medians of a few rounds; printed, never asserted.
//
//   MT_BUILD_DIR=build node bench/ui/payroll_grid.bench.mjs
import { startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { call, median } from '../support/host_calls.mjs';

const EMPLOYEES = 2000;
const ROWS_PER_STATEMENT = 400;
const ROUNDS = 3;
const KEY_PRESSES = 120;

// Frame gaps while `step` runs once per animation frame, `count` frames.
const frame_gaps = (page, step, count) =>
  page.evaluate(
    ({ step, count }) =>
      new Promise((resolve) => {
        const act = new Function('grid', step);
        const grid = document.querySelector('[data-grid-scroller]');
        const stamps = [];
        const tick = () => {
          stamps.push(performance.now());
          if (stamps.length > count) {
            resolve(stamps.slice(1).map((stamp, index) => stamp - stamps[index]));
            return;
          }
          act(grid);
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
    { step, count },
  );

const host = await startHost();
let context;
try {
  const db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  for (let first = 0; first < EMPLOYEES; first += ROWS_PER_STATEMENT) {
    const users = [];
    const salaries = [];
    const values = [];
    for (let i = first; i < Math.min(EMPLOYEES, first + ROWS_PER_STATEMENT); i++) {
      const at = values.length;
      values.push(i + 1, String(1000 + i), `Employee ${String(i).padStart(4, '0')}`);
      users.push(`($${at + 1}, $${at + 2}, $${at + 3}, 0, datetime('now'), 0)`);
      salaries.push(`(${i + 1}, 'salary', 0, ${300000 + (i % 50) * 1000}, '2020-01-01', 'Start')`);
    }
    await call(host, 'plugin:sql|execute', {
      db,
      query: `INSERT INTO users (uid, user_id, name, privilege, updated_at, needs_push) VALUES ${users.join(', ')}`,
      values,
    });
    await call(host, 'plugin:sql|execute', {
      db,
      query: `INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason) VALUES ${salaries.join(', ')}`,
      values: [],
    });
  }

  context = await startBrowser({ viewport: { width: 1360, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Payroll/ }).click();
  await page.locator('[data-run-this-month]').click();
  await page.locator('[data-entry-index="0"]').waitFor({ timeout: 300_000 });
  const shown = await page.locator('[data-figure="employees"]').textContent();

  const scrolling = [];
  const scrolling_worst = [];
  const holding = [];
  const holding_worst = [];
  for (let round = 0; round < ROUNDS; round++) {
    await page.evaluate(() => (document.querySelector('[data-grid-scroller]').scrollTop = 0));
    const scroll = await frame_gaps(page, 'grid.scrollTop += grid.clientHeight;', 120);
    scrolling.push(median(scroll));
    scrolling_worst.push(Math.max(...scroll));

    // Held Arrow Down: one key event per frame, as a key repeat delivers them.
    await page.evaluate(() => (document.querySelector('[data-grid-scroller]').scrollTop = 0));
    await page.locator('[data-grid-scroller]').focus();
    await page.keyboard.press('Home');
    const held = await frame_gaps(
      page,
      "(document.activeElement ?? grid).dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));",
      KEY_PRESSES,
    );
    holding.push(median(held));
    holding_worst.push(Math.max(...held));
  }
  const reached = await page.evaluate(() => document.activeElement?.getAttribute('data-entry-index'));
  console.log(`entries ${shown?.trim()} (of ${EMPLOYEES} employees)`);
  console.log(
    `frame while scrolling        median ${median(scrolling).toFixed(1)} ms, worst ${median(scrolling_worst).toFixed(1)} ms  (median per round: ${scrolling.map((v) => v.toFixed(1)).join(', ')})`,
  );
  console.log(
    `frame while holding ArrowDown median ${median(holding).toFixed(1)} ms, worst ${median(holding_worst).toFixed(1)} ms  (median per round: ${holding.map((v) => v.toFixed(1)).join(', ')}; last focused row ${reached})`,
  );
} finally {
  await context?.close();
  await host.stop();
}
