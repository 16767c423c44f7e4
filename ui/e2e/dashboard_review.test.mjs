// The dashboard's attention list and the sidebar's Attendance badge tell the
// same count of records with exceptions, and the item opens Attendance on
// them. Real program and database, punches brought in from a terminal
// simulator on 127.0.0.2 by the start-up sync, headless Chromium;
// screenshots in English and Arabic go to ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, openHostPage, sqlThroughPage, startHost } from './fixture.mjs';
import { startSimulators, terminalFixture, terminalPunch as punch, terminalUser as person } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
// Amal's check-out of 3 March is missing.
const missingCheckOut = '2026-03-03 08:00:00';
const fixture = terminalFixture('SIM-D', {
  users: [person(1, '6', 'Amal Nasser'), person(2, '4', 'Badr Saleh')],
  punches: [
    punch(1, '6', '2026-03-02 08:01:00', 0),
    punch(1, '6', '2026-03-02 16:02:00', 1),
    punch(1, '6', missingCheckOut, 0),
    punch(2, '4', '2026-03-02 09:00:00', 0),
    punch(2, '4', '2026-03-02 17:00:00', 1),
  ],
});
const timings = { heartbeatMs: 3_600_000, autoSyncMs: 3_600_000 };

let simulators;
let host;
let page;
const contexts = [];

const item = () => page.locator('[data-attention-item="records"]');
const badge = () => page.getByTestId('badge-anomalies');

async function openDashboard() {
  await page.locator('[data-page-entry="dashboard"]').click();
  await page.locator('[data-dashboard-page]').waitFor();
}

describe('records to review on the dashboard', { timeout: 600_000 }, () => {
  before(async () => {
    simulators = await startSimulators([{ address: A, fixture }]);
    host = await startHost();
    page = await openHostPage(host, contexts, { locale: 'en-US' });
    await page.context().addInitScript((values) => (window.__MORVANTA_TIMING__ = values), timings);
    await sqlThroughPage(page, host, 'INSERT OR REPLACE INTO connection_config (id, ip, port, password, locale) VALUES (1, $1, $2, 0, $3)', [
      A,
      simulators.port,
      'en',
    ]);
    await page.reload();
    await badge().waitFor();
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
    await simulators?.stop();
  });

  test('the item counts what the badge counts and opens Attendance on the exceptions', async () => {
    await openDashboard();
    const count = Number(await badge().textContent());
    assert.ok(count > 0);
    await item().filter({ hasText: `${count} attendance record${count === 1 ? ' needs' : 's need'} review` }).waitFor();
    assert.equal(await page.locator('[data-attention-clear]').count(), 0);
    await page.screenshot({ path: resolve(artifacts, 'dashboard-review-en.png') });

    await page.locator('[data-attention-action="records"]').click();
    await page.locator('[data-attendance-page]').waitFor();
    await page.locator('[data-chip="missing_punch"][aria-pressed="true"]').waitFor();
    await page.waitForFunction((n) => document.querySelectorAll('[data-row-id]').length === n, count);
    await page.screenshot({ path: resolve(artifacts, 'dashboard-review-attendance-en.png') });

    await page.getByRole('button', { name: 'العربية' }).click();
    await openDashboard();
    await item().filter({ hasText: count === 1 ? 'سجل حضور واحد يحتاج إلى مراجعة' : `سجلات حضور تحتاج إلى مراجعة: ${count}` }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'dashboard-review-ar.png') });
    await page.getByRole('button', { name: 'English' }).click();
  });

  test('"All clear" only once no record has an exception', async () => {
    await sqlThroughPage(page, host, "UPDATE attendance SET deleted_at = datetime('now') WHERE timestamp = $1", [missingCheckOut]);
    await page.reload();
    await page.locator('[data-dashboard-page]').waitFor();
    await page.locator('[data-attention-clear]').waitFor();
    assert.equal(await badge().count(), 0);
    assert.equal(await item().count(), 0);
  });
});
