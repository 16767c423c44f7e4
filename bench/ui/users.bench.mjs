// The employee register in headless Chromium against the loopback host with
// 2,000 employees: the time from opening the page to its first rows, frame
// times while the list scrolls, and from the last keystroke in the search field to
// the filtered rows (the field waits 250 ms after the last keystroke; that
// wait is included and also shown taken off). Medians of a few rounds.
//
//   MT_BUILD_DIR=build node bench/ui/users.bench.mjs
import { startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { call, median } from '../support/host_calls.mjs';

const EMPLOYEES = 2000;
const ROWS_PER_STATEMENT = 500;
const ROUNDS = 5;
const SEARCH_WAIT_MS = 250;

const rounded = (values) => values.map((value) => value.toFixed(0)).join(', ');

const host = await startHost();
let context;
try {
  const db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  const departments = ['Kitchen', 'Bar', 'Floor', 'Store', 'Office'];
  for (let first = 0; first < EMPLOYEES; first += ROWS_PER_STATEMENT) {
    const values = [];
    const groups = [];
    for (let i = first; i < Math.min(EMPLOYEES, first + ROWS_PER_STATEMENT); i++) {
      const at = values.length;
      values.push(String(1000 + i), `Employee ${String(i).padStart(4, '0')}`, i % 9 === 0 ? 14 : 0, departments[i % departments.length]);
      groups.push(`($${at + 1}, $${at + 2}, $${at + 3}, $${at + 4}, datetime('now', '-${i % 50} hours'))`);
    }
    await call(host, 'plugin:sql|execute', {
      db,
      query: `INSERT INTO users (user_id, name, privilege, department, updated_at) VALUES ${groups.join(', ')}`,
      values,
    });
  }

  context = await startBrowser({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const first_rows = [];
  const frames = [];
  const worst_frames = [];
  const search = [];
  for (let round = 0; round < ROUNDS; round++) {
    if (round === 0) await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
    else await page.reload();
    await page.getByTestId('workspace').waitFor();
    // The register may already be the page on show; a reload of the list is
    // then what "opening" costs, so time from the click either way.
    const started = await page.evaluate(() => performance.now());
    await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Employees/ }).click();
    await page.waitForFunction(() => document.querySelector('[data-users-count]')?.textContent?.includes('2000 of 2000'), null, {
      timeout: 120_000,
    });
    await page.locator('[data-user-id]').first().waitFor();
    first_rows.push((await page.evaluate(() => performance.now())) - started);

    // One screen further on every frame, 120 frames.
    const times = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const list = document.querySelector('[data-virtual-rows]');
          const stamps = [];
          const step = () => {
            stamps.push(performance.now());
            if (stamps.length > 120) {
              resolve(stamps.slice(1).map((stamp, index) => stamp - stamps[index]));
              return;
            }
            list.scrollTop += list.clientHeight;
            requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        }),
    );
    frames.push(median(times));
    worst_frames.push(Math.max(...times));

    // Time from the last keystroke of a search that narrows 10 rows to one.
    await page.getByRole('searchbox').fill('Employee 199');
    await page.waitForFunction(() => document.querySelector('[data-users-count]')?.textContent?.includes('10 of 2000'));
    const typed = await page.evaluate(() => performance.now());
    await page.getByRole('searchbox').press('9');
    await page.waitForFunction(() => document.querySelector('[data-users-count]')?.textContent?.includes('1 of 2000'));
    search.push((await page.evaluate(() => performance.now())) - typed);
    await page.getByRole('searchbox').fill('');
  }
  console.log(`employees ${EMPLOYEES}`);
  console.log(`open to first rows       median ${median(first_rows).toFixed(0)} ms  (rounds: ${rounded(first_rows)})`);
  console.log(`frame while scrolling    median ${median(frames).toFixed(1)} ms, worst ${median(worst_frames).toFixed(1)} ms  (median frame per round: ${frames.map((v) => v.toFixed(1)).join(', ')})`);
  console.log(
    `typing to filtered rows  median ${median(search).toFixed(0)} ms, ${(median(search) - SEARCH_WAIT_MS).toFixed(0)} ms without the field's wait  (rounds: ${rounded(search)})`,
  );
} finally {
  await context?.close();
  await host.stop();
}
