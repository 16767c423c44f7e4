// No punch lost, none stored twice: a terminal that drops every log read, and
// the program killed half-way through storing a 20,000-punch log, then
// started again on the same data folder; the pass the kill cut short shows
// as interrupted after the restart. Real program, real database, the
// terminal simulator on 127.0.0.2, headless Chromium. Screenshots of the
// interrupted terminal in English and Arabic go to ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { derivedTables, sqlThroughHost, sqlThroughPage, startBrowser, startHost } from './fixture.mjs';
import { startSimulators, terminalFixture } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
const small = terminalFixture('SIM-A', {
  punches: [
    { uid: 1, user_id: '1001', timestamp: '2026-03-02 08:01:00', status: 1, punch: 0 },
    { uid: 1, user_id: '1001', timestamp: '2026-03-02 16:02:00', status: 1, punch: 1 },
    { uid: 2, user_id: '1002', timestamp: '2026-03-02 08:05:00', status: 1, punch: 0 },
  ],
});
const dropsLogReads = { ...small, faults: [{ command: 1504, kind: 'drop', times: -1 }] };
const large = terminalFixture('SIM-A', { generate_punches: { count: 20000, start: '2024-01-01 08:00:00', step_seconds: 61 } });

let host;
let simulators;
let context;
let page;

const sql = (query, values = []) => sqlThroughPage(page, host, query, values);
const one = async (query) => Object.values((await sql(query))[0])[0];

async function open() {
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
}

// The window, connected since the last pass, is taken off the program while
// the rows its passes write are cleared and written, and opened again on them.
async function seed() {
  await page.goto('about:blank');
  for (const table of [...derivedTables, 'device_sync_runs', 'device_user_mappings', 'managed_devices', 'attendance', 'users']) {
    await sqlThroughHost(host, `DELETE FROM ${table}`);
  }
  await sqlThroughHost(
    host,
    "INSERT INTO managed_devices (serial, device_name, ip, port, password, enabled, sync_attendance, sync_users) VALUES ('SIM-A', 'Entrance', $1, $2, 0, 1, 1, 0)",
    [A, simulators.port],
  );
  await open();
}

async function startPass() {
  await page.keyboard.press('Control+k');
  const input = page.getByTestId('command-palette').getByRole('combobox');
  await input.waitFor();
  await input.fill('Sync all devices');
  await page.getByTestId('command-palette').getByRole('option', { name: /Sync all devices/ }).first().click();
}

const lastRunId = async () => Number(await one('SELECT COALESCE(MAX(id), 0) FROM device_sync_runs'));

// Starts a pass from the palette and resolves with its run's final status.
async function pass() {
  const before = await lastRunId();
  await startPass();
  for (;;) {
    const [run] = await sql('SELECT status FROM device_sync_runs WHERE id > $1 ORDER BY id DESC LIMIT 1', [before]);
    if (run && run.status !== 'running') {
      // The pass ends after the run: the flags cleared, the pages refreshed.
      await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null);
      return run.status;
    }
    await page.waitForTimeout(100);
  }
}

const storedCount = () => one("SELECT COUNT(*) FROM attendance WHERE device_serial = 'SIM-A'");
const distinctPunches = () =>
  one(
    "SELECT COUNT(*) FROM (SELECT DISTINCT source_timestamp, source_user_id, punch FROM attendance WHERE device_serial = 'SIM-A')",
  );

// A statement the test waits for and never comes fails the case, not the run.
describe('no punch lost or doubled', { timeout: 600_000 }, () => {
  before(async () => {
    host = await startHost();
    simulators = await startSimulators([{ address: A, fixture: dropsLogReads }]);
    context = await startBrowser({ viewport: { width: 1280, height: 800 } });
    // No background pass: every pass is one the test starts.
    await context.addInitScript(() => {
      window.__MORVANTA_TIMING__ = { heartbeatMs: 3_600_000, autoSyncMs: 3_600_000 };
    });
    page = await context.newPage();
    await open();
  });

  after(async () => {
    await context?.close();
    await simulators?.stop();
    await host?.stop();
  });

  test('a terminal dropping every log read fails its run after one retry; without the fault each punch is stored once', async () => {
    await seed();
    const reads = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/ipc/get_attendance')) reads.push(request.url());
    });
    assert.equal(await pass(), 'failed');
    assert.equal(reads.length, 2);
    assert.equal(await storedCount(), 0);

    await simulators.restart(A, small);
    assert.equal(await pass(), 'success');
    assert.equal(await storedCount(), 3);
    assert.equal(await pass(), 'success');
    assert.equal(await storedCount(), 3);
    assert.equal(await distinctPunches(), 3);
  });

  test('killed half-way through a 20,000-punch log and started again: exactly 20,000 rows, each punch once', async () => {
    await simulators.restart(A, large);
    await seed();

    // The third statement of punches (5,000 a statement) is held and the
    // program killed while it waits: two are stored, the rest not.
    let inserts = 0;
    let held;
    const heldStatement = new Promise((resolvePromise) => (held = resolvePromise));
    await page.route(
      (url) => url.pathname === `/ipc/${encodeURIComponent('plugin:sql|execute')}`,
      async (route) => {
        const query = String(route.request().postDataJSON()?.query ?? '');
        if (query.startsWith('INSERT OR IGNORE INTO attendance') && ++inserts === 3) {
          held();
          return;
        }
        await route.continue();
      },
    );
    await startPass();
    await heldStatement;
    host = await host.restart({ signal: 'SIGKILL' });
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await open();
    assert.equal(await storedCount(), 10000);

    assert.equal(await pass(), 'success');
    assert.equal(await storedCount(), 20000);
    assert.equal(await distinctPunches(), 20000);
    assert.deepEqual(await sql("SELECT MIN(timestamp) AS first, MAX(timestamp) AS last FROM attendance WHERE device_serial = 'SIM-A'"), [
      { first: '2024-01-01 08:00:00', last: '2024-01-15 10:52:19' },
    ]);
  });
  test('a pass killed mid-way shows as failed and interrupted after the restart, before any new pass', async () => {
    await simulators.restart(A, small);
    await seed();
    let held;
    const heldStatement = new Promise((resolvePromise) => (held = resolvePromise));
    await page.route(
      (url) => url.pathname === `/ipc/${encodeURIComponent('plugin:sql|execute')}`,
      async (route) => {
        if (String(route.request().postDataJSON()?.query ?? '').startsWith('INSERT OR IGNORE INTO attendance')) {
          held();
          return;
        }
        await route.continue();
      },
    );
    await startPass();
    await heldStatement;
    assert.deepEqual(await sql('SELECT status FROM device_sync_runs'), [{ status: 'running' }]);
    host = await host.restart({ signal: 'SIGKILL' });
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await open();
    const requests = simulators.at(A).requests().length;

    assert.deepEqual(await sql('SELECT status, error, finished_at IS NOT NULL AS finished FROM device_sync_runs'), [
      { status: 'failed', error: 'sync.interrupted', finished: 1 },
    ]);
    assert.deepEqual(await sql("SELECT last_sync_status, last_sync_error FROM managed_devices WHERE serial = 'SIM-A'"), [
      { last_sync_status: 'failed', last_sync_error: 'sync.interrupted' },
    ]);
    await page.locator('[data-page-entry="device"]').click();
    const terminal = page.locator('[data-managed-device="SIM-A"]');
    const shown = async (status, error, name) => {
      await terminal.locator('[data-device-status]', { hasText: status }).waitFor();
      assert.equal((await terminal.locator('[data-device-error]').innerText()).trim(), error);
      assert.equal(await terminal.locator('.animate-spin').count(), 0);
      await terminal.scrollIntoViewIfNeeded();
      await page.screenshot({ path: `${artifacts}/sync-interrupted-${name}.png` });
    };
    await shown('Failed', 'The sync was interrupted: the program stopped before it finished. Sync again to complete it.', 'en');
    await page.getByTestId('sidebar-footer').getByRole('group').getByRole('button').nth(1).click();
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await shown('فشلت', 'انقطعت المزامنة: توقف البرنامج قبل اكتمالها. زامِن مرة أخرى لإكمالها.', 'ar');
    await page.getByTestId('sidebar-footer').getByRole('group').getByRole('button').nth(0).click();
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    // Nothing reached the terminal or started a run since the restart.
    assert.equal(simulators.at(A).requests().length, requests);
    assert.equal(await one('SELECT COUNT(*) FROM device_sync_runs'), 1);

    assert.equal(await pass(), 'success');
    assert.equal(await storedCount(), 3);
  });
});
