// The records page in headless Chromium against the loopback host with
// 100,000 punches of 300 employees over a year: the time from opening the page
// to its first rows, from a search keystroke and from a period change to the
// updated rows, a grouping toggle, and frame times while the records list
// scrolls (with a Playwright trace of the scroll written beside the build).
// The open is printed beside its floor: the reads the page waits for before
// its first rows, made together over HTTP with nothing else running, and
// each of them alone. Prints the figures; asserts nothing.
//
//   MT_BUILD_DIR=build node bench/ui/records_page.bench.mjs
import { join } from 'node:path';
import { startBrowser, startHost } from '../../ui/e2e/fixture.mjs';

const EMPLOYEES = 300;
const PUNCHES = 100_000;
const ROWS_PER_STATEMENT = 400;
const SEARCH_WAIT_MS = 250;
// Frames in a row without the hours summary's spinner that count as settled.
const SETTLED_FRAMES = 30;

async function call(host, name, args) {
  const response = await fetch(`${host.origin}/ipc/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { 'X-MT-Token': host.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const value = await response.json();
  if (response.status !== 200) throw new Error(`${name}: ${JSON.stringify(value)}`);
  return value;
}

const pad = (n) => String(n).padStart(2, '0');

// Two punches a working day per employee, spread over the year before today.
function punch(n) {
  const employee = n % EMPLOYEES;
  const pair = Math.floor(n / EMPLOYEES);
  const day = new Date(Date.now() - (Math.floor(pair / 2) % 365) * 86_400_000);
  const date = `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
  const out = pair % 2 === 1;
  const minute = (employee * 7) % 60;
  return [`${date} ${out ? pad(16 + (employee % 3)) : pad(8 + (employee % 2))}:${pad(minute)}:00`, String(2000 + employee), out ? 1 : 0];
}

const now = () => performance.now();

// The backend calls alone, each round trip timed over HTTP.
async function floor(calls) {
  const started = now();
  await Promise.all(calls.map((run) => run()));
  return now() - started;
}
const timed = async (page, act, done, arg = null) => {
  const started = await page.evaluate(() => performance.now());
  await act();
  await page.waitForFunction(done, arg, { timeout: 300_000 });
  return (await page.evaluate(() => performance.now())) - started;
};

const host = await startHost();
let context;
try {
  const db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  for (let first = 0; first < EMPLOYEES; first += ROWS_PER_STATEMENT) {
    const values = [];
    const groups = [];
    for (let i = first; i < Math.min(EMPLOYEES, first + ROWS_PER_STATEMENT); i++) {
      groups.push(`($${values.length + 1}, $${values.length + 2})`);
      values.push(String(2000 + i), `Employee ${String(i).padStart(3, '0')}`);
    }
    await call(host, 'plugin:sql|execute', { db, query: `INSERT INTO users (user_id, name) VALUES ${groups.join(', ')}`, values });
  }
  const seeding = now();
  for (let first = 0; first < PUNCHES; first += ROWS_PER_STATEMENT) {
    const values = [];
    const groups = [];
    for (let n = first; n < Math.min(PUNCHES, first + ROWS_PER_STATEMENT); n++) {
      const [timestamp, user_id, code] = punch(n);
      groups.push(`($${values.length + 1}, $${values.length + 2}, 1, '', $${values.length + 3}, 'BENCH1')`);
      values.push(timestamp, user_id, code);
    }
    await call(host, 'plugin:sql|execute', {
      db,
      query: `INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ${groups.join(', ')}`,
      values,
    });
  }
  console.log(`seeded ${PUNCHES} punches of ${EMPLOYEES} employees in ${((now() - seeding) / 1000).toFixed(1)} s`);

  const select = (query) => () => call(host, 'plugin:sql|select', { db, query, values: [] });
  // What the records page reads before its first rows: every punch, deleted
  // ones too, with the columns it shows; the employees; the punches' first
  // and last dates; the terminals' serials.
  const reads = {
    'all punches': select(
      'SELECT id, timestamp, user_id, status, punch_label, punch, device_serial, source, approved, note, deleted_at FROM attendance ORDER BY timestamp DESC, id DESC',
    ),
    employees: select('SELECT * FROM users WHERE deleted_at IS NULL ORDER BY name ASC'),
    'punch dates': select(
      'SELECT MIN(SUBSTR(timestamp, 1, 10)) AS first, MAX(SUBSTR(timestamp, 1, 10)) AS last FROM attendance WHERE LENGTH(SUBSTR(timestamp, 1, 10)) = 10',
    ),
    serials: select("SELECT DISTINCT device_serial FROM attendance WHERE device_serial != '' ORDER BY device_serial"),
  };
  const alone = {};
  for (const [name, run] of Object.entries(reads)) alone[name] = await floor([run]);
  const open_floor = await floor(Object.values(reads));

  context = await startBrowser({ viewport: { width: 1366, height: 860 } });
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();

  const first_rows = await timed(
    page,
    () => page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Attendance/ }).click(),
    () => document.querySelector('[data-row-id]') !== null,
  );
  await page.getByRole('tab', { name: 'Records', exact: true }).click();
  await page.locator('[data-view="records"] [data-row-id]').first().waitFor();

  const count = () => page.locator('[data-records-count]').innerText();
  await page.getByLabel('Search attendance').fill('Employee 12');
  await page.waitForFunction(() => document.querySelector('[data-records-count]')?.textContent !== '', null, { timeout: 300_000 });
  const search = await timed(
    page,
    () => page.getByLabel('Search attendance').press('3'),
    (text) => document.querySelector('[data-records-count]')?.textContent !== text,
    await count(),
  );
  // The cleared search settles first, so the period change alone is timed.
  const searched = await count();
  await page.getByLabel('Search attendance').fill('');
  await page.waitForFunction((text) => document.querySelector('[data-records-count]')?.textContent !== text, searched, { timeout: 300_000 });

  await page.getByRole('combobox', { name: 'Period' }).click();
  const preset = await timed(
    page,
    () => page.getByRole('option', { name: 'This month', exact: true }).click(),
    (text) => document.querySelector('[data-records-count]')?.textContent !== text,
    await count(),
  );

  await page.getByRole('combobox', { name: 'Group by' }).click();
  const grouping = await timed(
    page,
    () => page.getByRole('option', { name: 'By employee', exact: true }).click(),
    () => document.querySelector('[data-group]') !== null,
  );
  await page.getByRole('combobox', { name: 'Group by' }).click();
  await page.getByRole('option', { name: 'No grouping', exact: true }).click();
  // The scroll starts on the settled page: the whole year's records shown and
  // their hours summary read. Started at the first row, it ran over the month's
  // rows while the year's punches and then its summary arrived, so its frames
  // timed those reads (already timed above as the period change) more than rows.
  await page.getByRole('combobox', { name: 'Period' }).click();
  const month = await count();
  await page.getByRole('option', { name: 'All time', exact: true }).click();
  await page.waitForFunction((text) => document.querySelector('[data-records-count]')?.textContent !== text, month, { timeout: 300_000 });
  await page.locator('[data-view="records"] [data-row-id]').first().waitFor();
  await page.evaluate(
    (frames) =>
      new Promise((resolve) => {
        let quiet = 0;
        const check = () => {
          quiet = document.querySelector('[data-summary-loading]') ? 0 : quiet + 1;
          if (quiet >= frames) resolve();
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }),
    SETTLED_FRAMES,
  );

  const trace = join(process.env.MT_BUILD_DIR ?? 'build', 'records_page_scroll_trace.zip');
  await context.tracing.start({ screenshots: false, snapshots: false });
  const frames = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const list = document.querySelector('[data-virtual-rows]');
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
  await context.tracing.stop({ path: trace });
  const sorted = [...frames].sort((a, b) => a - b);

  console.log(`open to first rows          ${first_rows.toFixed(0)} ms (floor ${open_floor.toFixed(0)} ms)`);
  console.log(`  backend calls alone: ${Object.entries(alone).map(([name, ms]) => `${name} ${ms.toFixed(0)} ms`).join(', ')}`);
  console.log(`search keystroke to rows    ${search.toFixed(0)} ms (${(search - SEARCH_WAIT_MS).toFixed(0)} ms without the field's wait)`);
  console.log(`preset change to rows       ${preset.toFixed(0)} ms`);
  console.log(`grouping toggle to groups   ${grouping.toFixed(0)} ms`);
  console.log(
    `frame while scrolling       median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, p95 ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} ms, worst ${sorted.at(-1).toFixed(1)} ms (trace: ${trace})`,
  );
} finally {
  await context?.close();
  await host.stop();
}
