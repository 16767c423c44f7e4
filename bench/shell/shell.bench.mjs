// The interface shell in headless Chromium against the loopback host, on a
// database of 100,000 punches and 1,000 employees: the time from the start of
// the document to the workspace, and to the sidebar's counts (the shell's
// data load: punches and employees read side by side, the anomaly recount and
// the review count, which the shell marks when done). Median of a few reloads.
//
//   MT_BUILD_DIR=build node bench/shell/shell.bench.mjs
import { startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { call, median } from '../support/host_calls.mjs';

const EMPLOYEES = 1000;
const DAYS = 50;
const PUNCHES = EMPLOYEES * DAYS * 2;
const ROWS_PER_STATEMENT = 500;
const ROUNDS = 5;

async function insertRows(host, db, table, columns, rows) {
  for (let first = 0; first < rows.length; first += ROWS_PER_STATEMENT) {
    const chunk = rows.slice(first, first + ROWS_PER_STATEMENT);
    const groups = chunk.map((_, row) => `(${columns.map((__, column) => `$${row * columns.length + column + 1}`).join(', ')})`);
    await call(host, 'plugin:sql|execute', {
      db,
      query: `INSERT INTO ${table} (${columns.join(', ')}) VALUES ${groups.join(', ')}`,
      values: chunk.flat(),
    });
  }
}

// Two punches a day for everyone over 50 days ending two weeks ago; every
// 97th day has no check-out, so the recount has missing punches to find.
function punchRows() {
  const rows = [];
  const firstDay = Date.now() - (DAYS + 14) * 86_400_000;
  const text = (ms) => new Date(ms).toISOString().slice(0, 19).replace('T', ' ');
  for (let day = 0; day < DAYS; day++) {
    const midnight = Math.floor((firstDay + day * 86_400_000) / 86_400_000) * 86_400_000;
    for (let employee = 0; employee < EMPLOYEES; employee++) {
      const user = String(1000 + employee);
      const start = midnight + 9 * 3_600_000 + ((employee * 7919) % 41) * 60_000;
      rows.push([text(start), user, 0, 0, 'Check In', 'BENCH-1']);
      const missing = (day * EMPLOYEES + employee) % 97 === 0;
      rows.push([text(start + (missing ? 60_000 : 8.5 * 3_600_000)), user, 0, missing ? 0 : 1, missing ? 'Check In' : 'Check Out', 'BENCH-1']);
    }
  }
  return rows;
}

const host = await startHost();
let context;
try {
  const db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  const employees = Array.from({ length: EMPLOYEES }, (_, i) => [String(1000 + i), `Employee ${i + 1}`]);
  await insertRows(host, db, 'users', ['user_id', 'name'], employees);
  const punches = punchRows();
  if (punches.length !== PUNCHES) throw new Error(`generated ${punches.length} punches`);
  await insertRows(host, db, 'attendance', ['timestamp', 'user_id', 'status', 'punch', 'punch_label', 'device_serial'], punches);

  context = await startBrowser({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    window.__marks = {};
    new MutationObserver(() => {
      if (!window.__marks.workspace && document.querySelector('[data-testid=workspace]')) {
        window.__marks.workspace = performance.now();
      }
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  const page = await context.newPage();
  const workspace = [];
  const counted = [];
  let counted_text = '';
  for (let round = 0; round < ROUNDS; round++) {
    if (round === 0) await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
    else await page.reload();
    await page.waitForFunction(() => performance.getEntriesByName('mt-shell-data-loaded').length > 0, null, {
      timeout: 120_000,
    });
    const marks = await page.evaluate(() => {
      const [loaded] = performance.getEntriesByName('mt-shell-data-loaded');
      return { workspace: window.__marks.workspace, loaded: loaded.startTime, detail: loaded.detail };
    });
    workspace.push(marks.workspace);
    counted.push(marks.loaded - marks.workspace);
    counted_text = `${marks.detail.anomalies} of ${marks.detail.punches} punches`;
  }
  console.log(`punches ${PUNCHES}, employees ${EMPLOYEES}, anomalies counted: ${counted_text}`);
  console.log(`start to workspace      median ${median(workspace).toFixed(0)} ms  (rounds: ${workspace.map((v) => v.toFixed(0)).join(', ')})`);
  console.log(`workspace to counts     median ${median(counted).toFixed(0)} ms  (rounds: ${counted.map((v) => v.toFixed(0)).join(', ')})`);
} finally {
  await context?.close();
  await host.stop();
}
