// The hours view in headless Chromium against the loopback host with 100,000
// punches of 300 employees over the last 30 days: opening the page on the
// hours tab until the first time card shows (with the engine's one rebuild of
// the derived sessions), back to the hours tab from the sessions tab, opening
// a card, the print action until the time card is laid out for print, and
// approve all until its notification. Prints the figures; asserts nothing.
//
//   MT_BUILD_DIR=build node bench/ui/hours_view.bench.mjs
import { startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { call, insert_rows } from '../support/host_calls.mjs';

const EMPLOYEES = 300;
const PUNCHES = 100_000;
const DAYS = 30;

const pad = (n) => String(n).padStart(2, '0');

// Each employee punches about eleven times a day (in and out alternating,
// fifty minutes apart from 07:00) on each of the last 30 days.
function punch(n) {
  const employee = n % EMPLOYEES;
  const slot = Math.floor(n / EMPLOYEES);
  const back = (slot % DAYS) + 1;
  const index = Math.floor(slot / DAYS);
  const day = new Date(Date.now() - back * 86_400_000);
  const date = `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
  const minutes = 7 * 60 + index * 50 + (employee % 7);
  return [`${date} ${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}:00`, String(3000 + employee), index % 2];
}

const now = () => performance.now();
const timed = async (page, act, done, arg = null) => {
  const started = await page.evaluate(() => performance.now());
  await act();
  await page.waitForFunction(done, arg, { timeout: 600_000, polling: 50 });
  return (await page.evaluate(() => performance.now())) - started;
};

const host = await startHost();
let context;
try {
  const db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  const staff = Array.from({ length: EMPLOYEES }, (_, i) => [String(3000 + i), `Employee ${String(i).padStart(3, '0')}`]);
  await insert_rows(host, db, 'INSERT INTO users (user_id, name)', staff);
  const seeding = now();
  const punches = Array.from({ length: PUNCHES }, (_, n) => [...punch(n), 1, '', 'BENCH1']);
  await insert_rows(host, db, 'INSERT INTO attendance (timestamp, user_id, punch, status, punch_label, device_serial)', punches);
  console.log(`seeded ${PUNCHES} punches of ${EMPLOYEES} employees over ${DAYS} days in ${((now() - seeding) / 1000).toFixed(1)} s`);

  context = await startBrowser({ viewport: { width: 1366, height: 860 } });
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();

  // The engine has never derived these punches' sessions: the first summary
  // includes its one rebuild.
  const first_card = await timed(
    page,
    async () => {
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Attendance/ }).click();
      await page.getByRole('tab', { name: 'Hours', exact: true }).click();
    },
    () => document.querySelector('[data-hours-card]') !== null,
  );
  const cards = await page.locator('[data-hours-card]').count();
  // Back to the hours tab from the sessions tab: the screen alone, the
  // sessions already derived.
  await page.getByRole('tab', { name: 'Sessions', exact: true }).click();
  await page.waitForFunction(() => document.querySelector('[data-hours-card]') === null, null, { timeout: 600_000, polling: 50 });
  const again = await timed(
    page,
    () => page.getByRole('tab', { name: 'Hours', exact: true }).click(),
    () => document.querySelector('[data-hours-card]') !== null,
  );
  const open_card = await timed(
    page,
    () => page.locator('[data-hours-card-toggle]').first().click(),
    () => document.querySelector('[data-hours-days]') !== null,
  );
  const rows = await page.locator('[data-hours-days] tbody tr').count();

  // The print action up to the sheet laid out for print; the print dialog
  // itself is left out (window.print is stubbed).
  await page.evaluate(() => {
    window.print = () => {};
  });
  await page.emulateMedia({ media: 'print' });
  const print_layout = await timed(
    page,
    // Under print media the toolbar is hidden: the button is pressed in the page.
    () => page.evaluate(() => document.querySelector('[data-print-hours]').click()),
    () => (document.querySelector('[data-time-card-sheet]')?.getBoundingClientRect().height ?? 0) > 0,
  );
  await page.emulateMedia({ media: 'screen' });
  await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));

  await page.locator('[data-approve-all]').click();
  await page.waitForFunction(() => document.querySelector('[data-approve-all]')?.dataset.armed === 'true');
  const approve_all = await timed(
    page,
    () => page.locator('[data-approve-all]').click(),
    () => [...document.querySelectorAll('[data-testid="toast"]')].some((toast) => /Approved \d+ complete shifts/.test(toast.textContent ?? '')),
  );

  console.log(`attendance page and hours tab to the first of ${cards} time cards (with the one rebuild): ${first_card.toFixed(0)} ms`);
  console.log(`back to the hours tab to the first time card (no rebuild): ${again.toFixed(0)} ms`);
  console.log(`opening a card of ${rows} days: ${open_card.toFixed(0)} ms`);
  console.log(`time card sheet laid out for print: ${print_layout.toFixed(0)} ms`);
  console.log(`approve all to its notification: ${approve_all.toFixed(0)} ms`);
} finally {
  await context?.close();
  await host.stop();
}
