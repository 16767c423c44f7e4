// The connection keeper on the loopback host: real program and database,
// terminal simulators at one port on loopback addresses, headless Chromium
// with short timings set before the page loads. Scans are held to the listed
// loopback hosts. One terminal (serial SIM-K) is connected at start, lost,
// found where it was seen before, found by a scan, and finally found twice.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { dismissToasts, noticeMark, sqlThroughPage, startBrowser, startHost, told } from './fixture.mjs';
import { startSimulators, terminalFixture } from './simulators.mjs';

const addresses = ['127.0.0.2', '127.0.0.3', '127.0.0.4', '127.0.0.5', '127.0.0.6'];
const [A, B, C, D, E] = addresses;
const serial = 'SIM-K';
const fixture = terminalFixture(serial, {
  punches: [
    { uid: 1, user_id: '1001', timestamp: '2026-03-02 08:01:00', status: 1, punch: 0 },
    { uid: 1, user_id: '1001', timestamp: '2026-03-02 16:02:00', status: 1, punch: 1 },
  ],
});
const timings = {
  heartbeatMs: 300,
  startupAttempts: 2,
  startupBaseMs: 100,
  reconnectAttempts: 2,
  reconnectBaseMs: 100,
  reconnectMaxMs: 200,
  autoSyncMs: 3_600_000,
};

let host;
let simulators;
let context;
let page;

const sql = (query, values = []) => sqlThroughPage(page, host, query, values);
// Was the owner told `text` after the mark `since`.
const toast = (text, since) => told(page, text, { since });

const clearToasts = () => dismissToasts(page);

async function waitForRow(query, expected) {
  for (;;) {
    const rows = await sql(query);
    if (JSON.stringify(rows) === JSON.stringify(expected)) return;
    await page.waitForTimeout(100);
  }
}

describe('connection keeper', () => {
  before(async () => {
    simulators = await startSimulators(addresses.map((address) => ({ address, fixture })));
    for (const address of [B, C, D, E]) await simulators.at(address).stop();
    host = await startHost({ scanHosts: addresses });
    context = await startBrowser({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript((values) => {
      window.__MORVANTA_TIMING__ = values;
    }, timings);
    // A first load to seed the saved connection and the terminal's history;
    // nothing is saved yet, so it connects nowhere.
    page = await context.newPage();
    await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
    await page.getByTestId('workspace').waitFor();
    await sql('INSERT OR REPLACE INTO connection_config (id, ip, port, password, locale) VALUES (1, $1, $2, 0, $3)', [A, simulators.port, 'en']);
    await sql(
      "INSERT INTO device_info (serial, firmware, platform, device_name, mac, ip, port, synced_at) VALUES ($1, '', '', '', '', $2, $3, '2020-01-01 00:00:00')",
      [serial, B, simulators.port],
    );
    await page.close();
  });

  after(async () => {
    await context?.close();
    await host?.stop();
    await simulators?.stop();
  });

  test('a saved terminal is connected and synced at start', async () => {
    page = await context.newPage();
    await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
    await page.getByTestId('workspace').waitFor();
    await waitForRow("SELECT device_serial, status FROM device_sync_runs WHERE finished_at IS NOT NULL", [
      { device_serial: serial, status: 'success' },
    ]);
    await waitForRow('SELECT COUNT(*) AS n FROM attendance', [{ n: 2 }]);
    await page.getByTestId('sync-now').waitFor();
    assert.deepEqual(await sql('SELECT serial, ip FROM managed_devices'), [{ serial, ip: A }]);
  });

  test('switched off: banner and toast; Diagnose gives its error', async () => {
    const stopping = noticeMark(page);
    await simulators.at(A).stop();
    const banner = page.getByTestId('connection-lost-banner');
    await banner.filter({ hasText: 'Connection to the device was lost' }).waitFor();
    await toast('Connection to the device was lost', stopping);
    await toast(`Gave up reconnecting to ${A} after 2 attempts`, stopping);
    await clearToasts();
    const diagnosing = noticeMark(page);
    await banner.getByRole('button', { name: 'Diagnose connection' }).click();
    // The diagnosis's own answer, not the reconnection's toasts that give the
    // same reason after their own words.
    await told(page, (text) => text.includes('Connection refused') && !/reconnect/i.test(text), { since: diagnosing, kind: 'error' });
    await banner.waitFor();
    await clearToasts();
  });

  test('found where it was seen before: reconnected there at the next start, both rows updated', async () => {
    const restarting = noticeMark(page);
    await simulators.restart(B, fixture);
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await toast(`Reconnected to Door ${serial} at its new address (${B})`, restarting);
    await waitForRow('SELECT ip FROM connection_config WHERE id = 1', [{ ip: B }]);
    await waitForRow('SELECT ip FROM managed_devices', [{ ip: B }]);
    await page.getByTestId('sync-now').waitFor();
    await clearToasts();
  });

  test('moved to an address never seen: the scan finds and adopts it', async () => {
    const moving = noticeMark(page);
    await simulators.restart(C, fixture);
    await simulators.at(B).stop();
    await toast(`Reconnected to Door ${serial} at its new address (${C})`, moving);
    await waitForRow('SELECT ip FROM connection_config WHERE id = 1', [{ ip: C }]);
    await waitForRow('SELECT ip FROM managed_devices', [{ ip: C }]);
    await clearToasts();
  });

  test('found twice by the scan: the warning, nothing adopted, then the gave-up toast with Retry', async () => {
    const scanning = noticeMark(page);
    await simulators.restart(D, fixture);
    await simulators.restart(E, fixture);
    await simulators.at(C).stop();
    await toast('Found 2 devices with serial — pick one on the Device page', scanning);
    const gaveUp = await toast(`Gave up reconnecting to ${C} after 2 attempts`, scanning);
    assert.equal(gaveUp.action, 'Retry');
    assert.deepEqual(await sql('SELECT ip FROM connection_config WHERE id = 1'), [{ ip: C }]);
    assert.deepEqual(await sql('SELECT ip FROM managed_devices'), [{ ip: C }]);
    await page.getByTestId('connection-lost-banner').waitFor();
  });
});
