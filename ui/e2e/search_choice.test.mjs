// A result chosen in the top search leaves no hidden filter behind: its
// label stands in the Employees and Attendance pages' own search fields,
// where the user sees it and clears it. Real backend on the loopback host;
// screenshots in English and Arabic go to ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, openHostPage, sqlThroughPage, startHost } from './fixture.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let host;
const contexts = [];

const words = {
  en: { locale: 'en-GB', employees: /^Employees/ },
  ar: { locale: 'ar-EG', employees: /^الموظفون/ },
};

const openPage = (locale) => openHostPage(host, contexts, { viewport: { width: 1366, height: 860 }, locale });

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

async function seed(page) {
  for (const table of ['attendance_sessions', 'attendance_day_evaluations', 'attendance', 'users']) await sql(page, `DELETE FROM ${table}`);
  for (const [uid, user_id, name] of [
    [1, '101', 'Amal Nasser'],
    [2, '102', 'Basem Fahmy'],
    [3, '103', 'Carima Adel'],
  ]) {
    await sql(page, "INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES ($1, $2, $3, 0, 0, datetime('now'))", [uid, user_id, name]);
  }
  for (const [timestamp, user_id, punch] of [
    ['2025-03-03 08:00:00', '101', 0],
    ['2025-03-03 16:00:00', '101', 1],
    ['2025-03-04 09:00:00', '102', 0],
    ['2025-03-04 17:00:00', '102', 1],
  ]) {
    await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ($1, $2, 1, '', $3, 'A1')", [timestamp, user_id, punch]);
  }
}

const topSearch = (page) => page.getByTestId('search-container').getByRole('combobox');

async function choose(page, query, category, label) {
  await topSearch(page).click();
  await topSearch(page).pressSequentially(query);
  const entry = page.getByTestId('search-dropdown').locator(`[data-search-entry^="${category}:"]`).filter({ hasText: label }).first();
  await entry.waitFor();
  await entry.click();
}

const shownUsers = (page) =>
  page.locator('section[data-page="users"] [data-user-id]').evaluateAll((rows) => rows.map((row) => row.dataset.userId).sort());
const shownNames = (page) =>
  page
    .locator('section[data-page="attendance"] [data-row-id] [role="cell"]:nth-child(3) .truncate')
    .evaluateAll((cells) => [...new Set(cells.map((cell) => cell.textContent.trim()))].sort());
describe('a chosen search result', () => {
  before(async () => {
    host = await startHost();
  });

  // The first language's window, left open, would still be running while the
  // second one's seed clears and writes the rows it shows.
  afterEach(async () => {
    await closeContexts(contexts);
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
  });

  for (const language of ['en', 'ar']) {
    test(`${language}: an employee and a punch fill the pages' own search fields, and both clear`, async () => {
      const said = words[language];
      const page = await openPage(said.locale);
      await seed(page);
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      const usersField = page.locator('section[data-page="users"] input[type="search"]');
      const attendanceField = page.locator('section[data-page="attendance"] [data-attendance-search]');

      // An employee: Employees opens with the name in its own field.
      await choose(page, 'Basem', 'user', 'Basem Fahmy');
      await page.locator('section[data-page="users"]:not([hidden])').waitFor();
      await page.waitForFunction(() => document.querySelectorAll('section[data-page="users"] [data-user-id]').length === 1);
      assert.equal(await usersField.inputValue(), 'Basem Fahmy');
      assert.equal(await topSearch(page).inputValue(), '');
      assert.deepEqual(await shownUsers(page), ['2']);
      await page.screenshot({ path: `${artifacts}/search-choice-employee-${language}.png` });

      // Clear filters empties the field and shows everyone.
      await page.locator('[data-filter-button]').click();
      await page.locator('[data-clear-filters]').click();
      await page.waitForFunction(() => document.querySelectorAll('section[data-page="users"] [data-user-id]').length === 3);
      assert.equal(await usersField.inputValue(), '');
      await page.keyboard.press('Escape');

      // A punch: Attendance opens with the employee's name in its own field.
      await choose(page, 'Amal', 'attendance', 'Amal Nasser');
      await page.locator('section[data-page="attendance"]:not([hidden])').waitFor();
      await page.locator('section[data-page="attendance"] [data-row-id]').first().waitFor();
      assert.equal(await attendanceField.inputValue(), 'Amal Nasser');
      assert.equal(await topSearch(page).inputValue(), '');
      await page.waitForFunction(() => {
        const names = [...document.querySelectorAll('section[data-page="attendance"] [data-row-id] [role="cell"]:nth-child(3) .truncate')].map((cell) =>
          cell.textContent.trim(),
        );
        return names.length > 0 && names.every((name) => name === 'Amal Nasser');
      });
      await page.screenshot({ path: `${artifacts}/search-choice-punch-${language}.png` });

      // Emptying the page's own field shows every punch again: nothing else filters.
      await attendanceField.fill('');
      await page.waitForFunction(() => {
        const names = [...document.querySelectorAll('section[data-page="attendance"] [data-row-id] [role="cell"]:nth-child(3) .truncate')].map((cell) =>
          cell.textContent.trim(),
        );
        return names.includes('Amal Nasser') && names.includes('Basem Fahmy');
      });
      assert.deepEqual(await shownNames(page), ['Amal Nasser', 'Basem Fahmy']);

      // The register took the same label and clears it the same way.
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: said.employees }).click();
      await page.locator('section[data-page="users"]:not([hidden])').waitFor();
      assert.equal(await usersField.inputValue(), 'Amal Nasser');
      await page.waitForFunction(() => document.querySelectorAll('section[data-page="users"] [data-user-id]').length === 1);
      await page.locator('[data-filter-button]').click();
      await page.locator('[data-clear-filters]').click();
      await page.waitForFunction(() => document.querySelectorAll('section[data-page="users"] [data-user-id]').length === 3);
    });
  }
});
