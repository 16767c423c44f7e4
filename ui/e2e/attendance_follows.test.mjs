// Attendance follows what other pages change while it is hidden: an employee
// renamed on the Employees page and a shift published on the Schedule page
// show on Attendance as soon as it is shown again, with the counts that
// follow them, without a sync. Real program and database, headless
// Chromium; screenshots in English and Arabic go to ui/e2e-artifacts/.
import { afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, openHostPage, openSidebarPage, sqlThroughPage, startHost } from './fixture.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const words = {
  en: JSON.parse(readFileSync(resolve('../locales/en.json'), 'utf8')),
  ar: JSON.parse(readFileSync(resolve('../locales/ar.json'), 'utf8')),
};

let host;
const contexts = [];

// The session rows' names, shifts and the late chip's count, as shown.
const shown = (page) =>
  page.evaluate(() => ({
    names: [...document.querySelectorAll('[data-row-id] [role="cell"]:nth-child(3) .truncate')].map((cell) => cell.textContent.trim()),
    shifts: [...document.querySelectorAll('[data-row-id] [role="cell"]:nth-child(5)')].map((cell) => cell.textContent.trim()),
    late: document.querySelector('[data-chip="late"] span')?.textContent.trim() ?? null,
  }));

describe('Attendance after changes made on other pages', { timeout: 600_000 }, () => {
  afterEach(async () => {
    await closeContexts(contexts);
    await host?.stop();
    host = null;
  });

  for (const [locale, language] of [
    ['en-US', 'en'],
    ['ar-EG', 'ar'],
  ]) {
    test(`a rename and a published shift show on Attendance without a sync; ${language}`, async () => {
      const text = words[language];
      host = await startHost();
      const page = await openHostPage(host, contexts, { locale });
      // The Schedule page opens on the week of Monday 3 March 2025.
      await page.clock.setFixedTime(new Date('2025-03-05T10:00:00'));
      const sql = (query, values = []) => sqlThroughPage(page, host, query, values);
      // As the first sync leaves a new shop: the terminal's placeholder name,
      // a day's punches, no plan yet (the catalogue's Morning is 08:00-16:00).
      // No terminal is connected, so nothing else writes these tables.
      await sql("INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES (7, '7', 'User 7', 0, 0, datetime('now'))");
      for (const [timestamp, punch] of [
        ['2025-03-03 08:40:00', 0],
        ['2025-03-03 16:00:00', 1],
      ]) {
        await sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ($1, '7', 1, '', $2, 'SIM-A')", [timestamp, punch]);
      }
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      const sync_calls = [];
      page.on('request', (request) => {
        if (/\/ipc\/(get_attendance|get_users|connect_device)$/.test(request.url())) sync_calls.push(request.url());
      });

      await openSidebarPage(page, text['nav.attendance'], '[data-attendance-page]');
      await page.locator('[data-row-id]').first().waitFor();
      assert.deepEqual(await shown(page), { names: ['User 7'], shifts: [''], late: null });

      await openSidebarPage(page, text['nav.users'], '[data-users-page]');
      await page.locator('[data-user-id="7"] [role=cell]').nth(1).click();
      await page.locator('[data-sheet-edit]').click();
      const form = page.locator('[data-employee-sheet=edit]');
      await form.locator('input[name=name]').fill('Amal Nasser');
      await form.getByRole('button', { name: text['common.save'] }).click();
      await form.waitFor({ state: 'detached' });

      await openSidebarPage(page, text['nav.scheduler'], '[data-employee-grid]');
      await page.locator('[data-cell="7|2025-03-03"]').click();
      const dialog = page.locator('[data-edit-dialog]');
      await dialog.getByRole('combobox', { name: text['scheduler.dialog.shift'] }).click();
      await page.getByRole('option', { name: 'Morning', exact: true }).click();
      // One date, kept as a draft until the week is published.
      await dialog.getByRole('radio', { name: text['scheduler.repeat.once'] }).click();
      await dialog.locator('[data-save-shift]').click();
      await dialog.waitFor({ state: 'detached' });
      await page.locator('[data-publish]').click();
      await page.locator('[data-publish]').waitFor({ state: 'detached' });

      await openSidebarPage(page, text['nav.attendance'], '[data-attendance-page]');
      await page.waitForFunction(() => document.querySelector('[data-chip="late"]') !== null);
      assert.deepEqual(await shown(page), { names: ['Amal Nasser'], shifts: ['Morning'], late: '1' });
      assert.deepEqual(sync_calls, []);
      await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
      await page.screenshot({ path: `${artifacts}/attendance-follows-${language}.png` });
    });
  }
});
