// Every screen of a large shop (50 employees, two years of punches, all pay set
// up, 24 payroll periods, 20 loans) in headless Chromium against the loopback
// host: the time from a click or shortcut to the screen showing its data with
// nothing left loading, beside its floor — the backend calls that screen made,
// replayed one after another over HTTP with the page idle. Prints the figures;
// asserts nothing.
//
//   MT_BUILD_DIR=build node bench/ui/large_shop.bench.mjs
import { cpus, loadavg } from 'node:os';
import { startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { call, median } from '../support/host_calls.mjs';
import { EMPLOYEES, employee_name, seed_large_shop } from '../support/large_shop.mjs';

const PALETTE_ROUNDS = 5;
// The top bar's search waits this long after a keystroke before it searches.
const SEARCH_WAIT_MS = 80;

// Anything still loading on the visible page: a busy region, a loading row or
// card, a preparing or loading note, the attendance toolbar's hours spinner.
const LOADING = [
  '[aria-busy="true"]',
  '[data-loading-rows]',
  '[data-summary-loading]',
  '[data-week-loading]',
  '[data-preview-loading]',
  '[data-periods-loading]',
  '[data-settings-loading]',
  '[data-statements-preparing]',
  '[data-loans-loading]',
].join(', ');

// Commands a screen makes that change data are not replayed for its floor.
const WRITES = /execute|save|create|delete|add|write|set_|record_|finalize|generate|repay|cancel|close|listen|punchtally|updater|window|opener|dialog/;

// True once `selector` shows on the visible page and nothing visible is loading.
function settled([selector, loading]) {
  const shown = document.querySelector(selector);
  if (shown === null || shown.closest('[hidden]') !== null) return false;
  for (const busy of document.querySelectorAll(loading)) {
    if (busy.closest('[hidden]') === null && busy.getClientRects().length > 0) return false;
  }
  return true;
}
const settle = (page, selector) => page.waitForFunction(settled, [selector, LOADING], { timeout: 300_000, polling: 'raf' });

const page_now = (page) => page.evaluate(() => performance.now());

console.log(`machine: ${cpus().length} cores, load ${loadavg().map((value) => value.toFixed(2)).join(' ')}`);
const host = await startHost();
let context;
try {
  console.log(`seeding ${EMPLOYEES} employees`);
  const seeding = performance.now();
  const shop = await seed_large_shop(host, (line) => console.log(line));
  console.log(`seeded ${shop.punches} punches from ${shop.first_day}, ${shop.periods.length} periods in ${((performance.now() - seeding) / 1000).toFixed(1)} s`);

  context = await startBrowser({ viewport: { width: 1366, height: 900 } });
  const page = await context.newPage();
  // Every command the page asks for, with its arguments, in order.
  const asked = [];
  page.on('request', (request) => {
    const at = request.url().indexOf('/ipc/');
    if (at >= 0) asked.push({ name: decodeURIComponent(request.url().slice(at + 5)), body: request.postData() ?? '{}' });
  });

  const figures = [];
  // Times `act` to the settled `selector`; the commands asked meanwhile are the floor's.
  async function measure(label, act, selector) {
    const first = asked.length;
    const started = await page_now(page);
    await act();
    await settle(page, selector);
    const ms = (await page_now(page)) - started;
    figures.push({ label, ms, calls: asked.slice(first) });
    return ms;
  }
  const sidebar = (name) => page.locator('[data-testid=sidebar]').getByRole('button', { name: new RegExp(`^${name}`) }).click();

  // The dashboard is the first screen: timed from the navigation itself, to
  // its figures read and then to their count-up ended.
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.waitForFunction(() => document.querySelector('[data-dashboard-cards][aria-busy="false"] [data-stat-card]') !== null, null, {
    timeout: 300_000,
    polling: 'raf',
  });
  figures.push({ label: 'dashboard start: figures read', ms: await page_now(page), calls: asked.slice() });
  await settle(page, '[data-dashboard-cards] [data-stat-card]');
  figures.push({ label: 'dashboard start: counted up', ms: await page_now(page), calls: asked.slice() });

  // The palette a few times: the first opening runs its code cold.
  const palette_rounds = {};
  async function open_palette(label) {
    const rounds = (palette_rounds[label] = []);
    for (let round = 0; round < PALETTE_ROUNDS; round++) {
      rounds.push(await measure(label, () => page.keyboard.press('Control+k'), '[data-testid=command-palette] [data-command-id]'));
      await page.keyboard.press('Escape');
      await page.getByTestId('command-palette').waitFor({ state: 'detached' });
    }
  }
  await open_palette('command palette');

  const search = page.getByTestId('search-container').getByRole('combobox');
  await search.fill(employee_name(1).slice(0, -1));
  await page.getByTestId('search-dropdown').locator('[data-search-entry]').first().waitFor();
  await measure(
    'search keystroke to results',
    () => search.press(employee_name(1).slice(-1)),
    `[data-testid=search-dropdown] [data-search-entry][aria-label*="“${employee_name(1)}”"]`,
  );
  await search.fill('');
  await page.keyboard.press('Escape');

  await measure('attendance sessions', () => sidebar('Attendance'), '[data-attendance-page] [data-row-id]');
  await measure('attendance hours', () => page.getByRole('tab', { name: 'Hours', exact: true }).click(), '[data-hours-card]');
  await measure('attendance records', () => page.getByRole('tab', { name: 'Records', exact: true }).click(), '[data-view="records"] [data-row-id]');
  await measure('employees', () => sidebar('Employees'), 'section[data-page="users"] [data-user-id]');
  await measure('scheduler week', () => sidebar('Schedule'), '[data-cell][data-filled]');
  await measure('payroll page', () => sidebar('Payroll'), '[data-payroll-page]');
  await measure(
    'payroll run preview (last month)',
    async () => {
      await page.locator('[data-preset-button]').click();
      await page.locator('[data-preset="last_month"]').click();
    },
    '[data-entry-index="0"]',
  );
  await measure('saved periods', () => page.getByText('Saved periods', { exact: true }).click(), '[data-period-card]');
  const period = shop.periods[0];
  await measure('saved period opened', () => page.locator(`[data-period-card="${period.id}"]`).click(), `[data-open-period="${period.id}"]`);
  await measure('statements dialog', () => page.locator('[data-period-statements]').click(), '[data-statements-dialog] [data-recipient]');
  await page.keyboard.press('Escape');
  await page.locator('[data-statements-dialog]').waitFor({ state: 'detached' });
  await measure('settings', () => sidebar('Settings'), '[data-settings-page] form, [data-settings-page] [role=tabpanel]');
  await measure('dashboard (again)', () => sidebar('Dashboard'), '[data-dashboard-cards] [data-stat-card]');
  await open_palette('command palette (all pages open)');

  // The floors, with the page idle: each screen's reads one after another.
  const floor_of = async (calls) => {
    let total = 0;
    let slowest = { name: '-', ms: 0 };
    for (const { name, body } of calls) {
      if (WRITES.test(name)) continue;
      const started = performance.now();
      // A call that fails fails as fast on the screen: it is timed all the same.
      await call(host, name, JSON.parse(body)).catch(() => {});
      const ms = performance.now() - started;
      total += ms;
      if (ms > slowest.ms) slowest = { name, ms };
    }
    return { total, slowest };
  };
  console.log(`\n${'screen'.padEnd(36)} ${'open→settled'.padStart(13)} ${'floor'.padStart(9)}  calls  slowest call`);
  const seen = new Set();
  for (const { label, ms, calls } of figures) {
    if (seen.has(label)) continue;
    seen.add(label);
    const rounds = palette_rounds[label];
    const shown = rounds ? median(rounds) : ms;
    const floor = await floor_of(calls);
    let note = rounds ? ` (median of ${rounds.length}: ${rounds.map((value) => value.toFixed(0)).join(', ')})` : '';
    if (label.startsWith('search')) note += ` (${SEARCH_WAIT_MS} ms of it the field's wait)`;
    if (label.startsWith('attendance')) note += ' (measured only)';
    console.log(
      `${label.padEnd(36)} ${`${shown.toFixed(0)} ms`.padStart(13)} ${`${floor.total.toFixed(0)} ms`.padStart(9)}  ${String(calls.length).padStart(5)}  ${floor.slowest.name} ${floor.slowest.ms.toFixed(0)} ms${note}`,
    );
  }
  console.log(`\ncommands asked: ${[...new Set(asked.map((entry) => entry.name))].join(', ')}`);
  console.log(`machine: ${cpus().length} cores, load ${loadavg().map((value) => value.toFixed(2)).join(' ')}`);
} finally {
  await context?.close();
  await host.stop();
}
