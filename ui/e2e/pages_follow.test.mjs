// Pages a new owner looked at before the first sync show its employees when
// shown again after it, without a restart: Schedule, Payroll's pay set-up and
// its preview's entries, Employees and the Dashboard. A change on the
// Schedule not yet published stays through the read that follows a rename on
// the Employees page. Real program and database, a terminal simulator on
// 127.0.0.2, headless Chromium; screenshots in English and Arabic go to
// ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, noticeMark, openHostPage, openSidebarPage, sqlThroughPage, startHost, told } from './fixture.mjs';
import { startSimulators, terminalFixture, terminalPunch as punch, terminalUser as person } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const words = {
  en: JSON.parse(readFileSync(resolve('../locales/en.json'), 'utf8')),
  ar: JSON.parse(readFileSync(resolve('../locales/ar.json'), 'utf8')),
};

const A = '127.0.0.2';
const fixture = terminalFixture('SIM-P', {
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

const texts = (locator) => locator.evaluateAll((nodes) => nodes.map((node) => node.textContent.trim()).sort());

const settled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

async function showPayrollView(page, name, view) {
  await page.getByRole('radio', { name }).click();
  await page.locator(`[data-payroll-page][data-view="${view}"]`).waitFor();
}

// Presses "Sync now" until a pass has stored the terminal's users and
// punches, then waits for the pass to end. A press while the window still
// records the connection, or while its own first pull of names runs, only
// says so; the button is pressed again once it is free.
async function syncUntilStored(page) {
  const button = page.getByTestId('sync-now');
  for (let round = 0; ; round++) {
    const [{ users, punches }] = await sqlThroughPage(
      page,
      host,
      'SELECT (SELECT COUNT(*) FROM users) AS users, (SELECT COUNT(*) FROM attendance) AS punches',
    );
    if (users === fixture.users.length && punches === fixture.punches.length) break;
    if (round % 20 === 0 && (await button.isEnabled())) await button.click();
    await page.waitForTimeout(100);
  }
  await page.getByTestId('sync-now').and(page.locator(':not([disabled])')).waitFor();
}

describe('pages opened before the first sync', { timeout: 600_000 }, () => {
  before(async () => {
    simulators = await startSimulators([{ address: A, fixture }]);
  });

  afterEach(async () => {
    await closeContexts(contexts);
    await host?.stop();
    host = null;
  });

  after(async () => {
    await simulators?.stop();
  });

  for (const [locale, language] of [
    ['en-US', 'en'],
    ['ar-EG', 'ar'],
  ]) {
    test(`show the synced employees when shown again, and the Schedule keeps its unpublished change; ${language}`, async () => {
      const text = words[language];
      await simulators.restart(A, fixture);
      host = await startHost();
      const page = await openHostPage(host, contexts, { locale });
      // Only the test's own sync runs; the Schedule opens on the week of
      // Monday 2 March 2026 and Payroll's month is March.
      await page.context().addInitScript(() => (window.__MORVANTA_TIMING__ = { heartbeatMs: 3_600_000, autoSyncMs: 3_600_000 }));
      await page.clock.setFixedTime(new Date('2026-03-05T10:00:00'));
      await page.reload();
      await page.getByTestId('workspace').waitFor();

      // A new owner looks around before connecting the terminal.
      await openSidebarPage(page, text['nav.scheduler'], '[data-no-users]');
      assert.equal(await page.locator('[data-no-users]').innerText(), text['scheduler.no_users']);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/pages-follow-schedule-empty-${language}.png` });
      await openSidebarPage(page, text['nav.payroll'], '[data-payroll-page]');
      await page.locator('[data-run-this-month]').click();
      await page.locator('[data-key-figures]').waitFor();
      assert.equal(await page.locator('[data-entry-user]').count(), 0);
      await showPayrollView(page, text['payroll.view.configure'], 'configure');
      await page.locator('[data-pay-empty]').waitFor();
      await openSidebarPage(page, text['nav.users'], '[data-users-page]');
      await openSidebarPage(page, text['nav.dashboard'], '[data-dashboard-empty]');

      await page.locator('[data-page-entry="device"]').click();
      await page.locator('[data-device-page]').waitFor();
      await page.locator('#device-ip').fill(A);
      await page.locator('#device-port').fill(String(simulators.port));
      const connecting = noticeMark(page);
      await page.locator('[data-connect]').click();
      await page.locator('[data-connection-badge="connected"]').waitFor();
      // The toast naming the terminal comes once the connection is recorded.
      await told(page, 'SIM-P', { since: connecting });
      await syncUntilStored(page);
      const uids = Object.fromEntries((await sqlThroughPage(page, host, 'SELECT uid, name FROM users')).map((row) => [row.name, row.uid]));

      // Each page shown again names the new employees.
      await openSidebarPage(page, text['nav.scheduler'], '[data-employee-grid]');
      await page.locator('[data-employee-name]').nth(1).waitFor();
      assert.deepEqual(await texts(page.locator('[data-employee-name]')), names);

      await openSidebarPage(page, text['nav.payroll'], '[data-pay-setup-view]');
      await page.locator('[data-pay-row]').nth(1).waitFor();
      assert.deepEqual(await texts(page.locator('[data-pay-row] bdi')), names);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/pages-follow-pay-setup-${language}.png` });
      await showPayrollView(page, text['payroll.view.run'], 'run');
      await page.locator('[data-entry-user]').nth(1).waitFor();
      assert.deepEqual(
        (await page.locator('[data-entry-user]').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-entry-user')))).sort(),
        Object.values(uids).map(String).sort(),
      );
      await settled(page);
      await page.screenshot({ path: `${artifacts}/pages-follow-entries-${language}.png` });

      await openSidebarPage(page, text['nav.users'], '[data-users-page]');
      await page.locator('[data-user-id]').nth(1).waitFor();
      assert.deepEqual(await texts(page.locator('[data-user-id] span.truncate.font-medium')), names);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/pages-follow-employees-${language}.png` });

      await openSidebarPage(page, text['nav.dashboard'], '[data-stat-card="records"]');
      await page.waitForFunction(() => document.querySelector('[data-stat-card="records"] [data-stat-value][aria-busy="false"]')?.textContent === '4');
      await settled(page);
      await page.screenshot({ path: `${artifacts}/pages-follow-dashboard-${language}.png` });
      await page.locator('[data-stat-card="pending"] [data-stat-open]').click();
      await page.locator('[data-leave-dialog]').waitFor();
      await page.locator('[data-leave-employee]').click();
      assert.deepEqual(await texts(page.getByRole('option')), names);
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await page.locator('[data-leave-dialog]').waitFor({ state: 'detached' });

      // A draft on the Schedule, then a rename on the Employees page: the
      // Schedule shown again has the new name and still the draft.
      const amal = uids['Amal Nasser'];
      await openSidebarPage(page, text['nav.scheduler'], '[data-employee-grid]');
      await page.locator(`[data-cell="${amal}|2026-03-03"]`).click();
      const dialog = page.locator('[data-edit-dialog]');
      await dialog.getByRole('combobox', { name: text['scheduler.dialog.shift'] }).click();
      await page.getByRole('option', { name: 'Morning', exact: true }).click();
      await dialog.getByRole('radio', { name: text['scheduler.repeat.once'] }).click();
      await dialog.locator('[data-save-shift]').click();
      await dialog.waitFor({ state: 'detached' });
      await page.locator('[data-publish]').waitFor();

      await openSidebarPage(page, text['nav.users'], '[data-users-page]');
      await page.locator(`[data-user-id="${uids['Badr Saleh']}"] [role=cell]`).nth(1).click();
      await page.locator('[data-sheet-edit]').click();
      const form = page.locator('[data-employee-sheet=edit]');
      await form.locator('input[name=name]').fill('Badr Khalil');
      await form.getByRole('button', { name: text['common.save'] }).click();
      await form.waitFor({ state: 'detached' });

      await openSidebarPage(page, text['nav.scheduler'], '[data-employee-grid]');
      await page.locator('[data-employee-name]').filter({ hasText: 'Badr Khalil' }).waitFor();
      assert.deepEqual(await texts(page.locator('[data-employee-name]')), ['Amal Nasser', 'Badr Khalil']);
      await page.locator('[data-publish]').waitFor();
      assert.match(await page.locator(`[data-cell="${amal}|2026-03-03"]`).innerText(), /Morning/);
      const [{ n }] = await sqlThroughPage(page, host, 'SELECT COUNT(*) AS n FROM shift_assignments');
      assert.equal(n, 0);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/pages-follow-schedule-${language}.png` });
    });
  }
});
