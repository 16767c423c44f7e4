// The first sync after a terminal is connected from the device page, with
// the setup checklist open: whether the automatic sync pulls first or the
// checklist's button does, Attendance names the staff the terminal knows.
// Real program and database, a terminal simulator on 127.0.0.2, headless
// Chromium; screenshots in English and Arabic go to ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, openHostPage, sqlThroughPage, startHost, watchCommand } from './fixture.mjs';
import { connectFromDevicePage, startSimulators, terminalFixture, terminalPunch as punch, terminalUser as person } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
const fixture = terminalFixture('SIM-F', {
  users: [person(1, '6', 'Amal Nasser'), person(2, '4', 'Badr Saleh')],
  punches: [
    punch(1, '6', '2026-03-02 08:01:00', 0),
    punch(1, '6', '2026-03-02 16:02:00', 1),
    punch(2, '4', '2026-03-02 09:00:00', 0),
    punch(2, '4', '2026-03-02 17:00:00', 1),
  ],
});
const names = ['Amal Nasser', 'Badr Saleh'];

let simulators;
let host;
const contexts = [];

const sessionNames = (page) =>
  page
    .locator('[data-row-id] [role="cell"]:nth-child(3) .truncate')
    .evaluateAll((cells) => [...new Set(cells.map((cell) => cell.textContent.trim()))].sort());

// A fresh database and terminal for each case, the checklist open.
async function freshStart(locale, timings) {
  await closeContexts(contexts);
  await host?.stop();
  await simulators.restart(A, fixture);
  host = await startHost();
  const page = await openHostPage(host, contexts, { locale });
  await page.context().addInitScript((values) => {
    window.__MORVANTA_TIMING__ = values;
    localStorage.setItem('morvanta-setup-guide', '1');
  }, timings);
  await page.reload();
  await page.getByTestId('setup-checklist').waitFor();
  return page;
}

async function punchesStored(page) {
  for (;;) {
    const [{ n }] = await sqlThroughPage(page, host, 'SELECT COUNT(*) AS n FROM attendance');
    if (n === fixture.punches.length) return;
    await page.waitForTimeout(100);
  }
}

async function openAttendance(page) {
  await page.locator('[data-page-entry="attendance"]').click();
  await page.locator('[data-attendance-page]').waitFor();
  await page.locator('[data-row-id]').nth(1).waitFor();
}

describe('the first sync of a new terminal', { timeout: 600_000 }, () => {
  before(async () => {
    simulators = await startSimulators([{ address: A, fixture }]);
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
    await simulators?.stop();
  });

  test('an automatic pull before the checklist is pressed brings the names; later ticks pull punches only', async () => {
    const page = await freshStart('en-US', { heartbeatMs: 3_600_000, autoSyncMs: 400 });
    const sizes = watchCommand(page, 'get_device_sizes');
    await connectFromDevicePage(page, A, simulators.port);
    await punchesStored(page);
    await page.getByTestId('sync-now').and(page.locator(':not([disabled])')).waitFor();
    assert.deepEqual(await sqlThroughPage(page, host, 'SELECT user_id, name FROM users ORDER BY name'), [
      { user_id: '6', name: 'Amal Nasser' },
      { user_id: '4', name: 'Badr Saleh' },
    ]);
    await openAttendance(page);
    assert.deepEqual(await sessionNames(page), names);
    await page.getByTestId('setup-hint').filter({ hasText: 'All set' }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'first-sync-automatic-en.png') });
    await page.getByRole('button', { name: 'العربية' }).click();
    await page.getByTestId('setup-hint').filter({ hasText: 'كل شيء جاهز' }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'first-sync-automatic-ar.png') });

    // Two ticks later the pass has not run again: the ticks read sizes only.
    const seen = sizes.answers.length;
    await sizes.next(seen + 2);
    sizes.stop();
    const [{ n }] = await sqlThroughPage(page, host, 'SELECT COUNT(*) AS n FROM device_sync_runs');
    assert.equal(n, 1);
  });

  test('the checklist\'s sync brings the names too', async () => {
    const page = await freshStart('ar-EG', { heartbeatMs: 3_600_000, autoSyncMs: 3_600_000 });
    await connectFromDevicePage(page, A, simulators.port);
    const action = page.getByTestId('setup-action');
    await page.getByTestId('setup-hint').filter({ hasText: 'الجهاز متصل' }).waitFor();
    await action.click();
    await punchesStored(page);
    await page.getByTestId('setup-hint').filter({ hasText: 'افتح صفحة الحضور' }).waitFor();
    await openAttendance(page);
    assert.deepEqual(await sessionNames(page), names);
    await page.screenshot({ path: resolve(artifacts, 'first-sync-checklist-ar.png') });
    await page.getByRole('button', { name: 'English' }).click();
    await page.getByTestId('setup-hint').filter({ hasText: 'All set' }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'first-sync-checklist-en.png') });
  });
});
