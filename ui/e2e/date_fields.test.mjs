// Every date the user types in a dialog goes through the shared date field,
// which reads day, month, year from left to right in both languages: the
// weekly template's "Effective from", the repeated shift's "until", the
// absence date and the manual session's date. Real backend on the loopback
// host; screenshots of each dialog in English and Arabic go to
// ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, openHostPage, sqlThroughPage, startHost } from './fixture.mjs';
import { dateField, dateFieldText, typeDate } from './date_field.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let host;
const contexts = [];

const words = {
  en: {
    locale: 'en-GB',
    parts: ['Day', 'Month', 'Year'],
    effective_from: 'Effective from',
    until: 'Until (optional)',
    date: 'Date',
    scheduler: /^Schedule/,
    attendance: /^Attendance/,
  },
  ar: {
    locale: 'ar-EG',
    parts: ['اليوم', 'الشهر', 'السنة'],
    effective_from: 'يسري من',
    until: 'حتى (اختياري)',
    date: 'التاريخ',
    scheduler: /^جدول الورديات/,
    attendance: /^الحضور/,
  },
};

// The week of 5 March 2025, set before the seeded page reloads.
async function openPage(locale) {
  const page = await openHostPage(host, contexts, { viewport: { width: 1366, height: 860 }, locale });
  await page.clock.setFixedTime(new Date('2025-03-05T10:00:00'));
  return page;
}

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

// One employee with a Monday template, so a Monday opens on the weekly choice
// and shows its "until" field.
async function seed(page) {
  for (const table of ['shift_assignments', 'shift_templates', 'leave_requests', 'users']) await sql(page, `DELETE FROM ${table}`);
  await sql(page, "INSERT INTO users (uid, user_id, name, privilege, updated_at, needs_push) VALUES (1, '101', 'Amal Nasser', 0, datetime('now'), 0)");
  await sql(
    page,
    "INSERT INTO shift_templates (user_id, day_of_week, shift_id, name, color, start_time, end_time, effective_from) VALUES (1, 0, NULL, 'Morning', 'primary', '08:00', '16:00', '2025-01-06')",
  );
}

const settled = (page, selector) =>
  page.waitForFunction((s) => document.querySelector(s)?.getAnimations({ subtree: true }).length === 0, selector);

// Types 10 March 2025 and reads it back day first; the parts stand day,
// month, year from left to right, named in the reader's language.
async function checkDayFirst(page, field, language, shot) {
  await typeDate(page, field, '2025-03-10');
  assert.equal(await dateFieldText(field), '10/03/2025', shot);
  const parts = field.getByRole('spinbutton');
  const labels = await parts.evaluateAll((nodes) => nodes.map((node) => node.getAttribute('aria-label')));
  assert.deepEqual(labels, words[language].parts, shot);
  const xs = await parts.evaluateAll((nodes) => nodes.map((node) => node.getBoundingClientRect().x));
  assert.ok(xs[0] < xs[1] && xs[1] < xs[2], `${shot}: day, month, year from left to right`);
  await page.screenshot({ path: `${artifacts}/date-field-${shot}-${language}.png` });
}

describe('date fields in dialogs', () => {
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
    test(`${language}: effective from, until, absence date and manual session date read day first`, async () => {
      const said = words[language];
      const page = await openPage(said.locale);
      await seed(page);
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: said.scheduler }).click();
      await page.locator('[data-cell="1|2025-03-03"]').waitFor();

      // The weekly template's first day.
      await page.locator('[data-schedule-row="1"] [role=rowheader]').click();
      const templates = page.locator('[data-templates-dialog]');
      await templates.waitFor();
      await settled(page, '[data-templates-dialog]');
      await checkDayFirst(page, dateField(templates, said.effective_from), language, 'effective-from');
      await page.keyboard.press('Escape');
      await templates.waitFor({ state: 'detached' });

      // The end of a weekly series.
      await page.locator('[data-cell="1|2025-03-03"]').click();
      const edit = page.locator('[data-edit-dialog]');
      await edit.waitFor();
      await settled(page, '[data-edit-dialog]');
      await checkDayFirst(page, dateField(edit, said.until), language, 'until');
      await page.keyboard.press('Escape');
      await edit.waitFor({ state: 'detached' });

      // The absence date, from the day's menu.
      await page.locator('[data-cell="1|2025-03-03"]').focus();
      await page.keyboard.press('Shift+F10');
      await page.locator('[data-record-absence]').click();
      const absence = page.locator('[data-absence-dialog]');
      await absence.waitFor();
      await settled(page, '[data-absence-dialog]');
      assert.equal(await dateFieldText(dateField(absence, said.date)), '03/03/2025');
      await checkDayFirst(page, dateField(absence, said.date), language, 'absence');
      await page.keyboard.press('Escape');
      await absence.waitFor({ state: 'detached' });

      // The manual session's date, from the records page.
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: said.attendance }).click();
      await page.locator('[data-attendance-page]').waitFor();
      await page.locator('[data-more-button]').click();
      await page.locator('[data-more-add-session]').click();
      const session = page.locator('[data-add-session-dialog]');
      await session.waitFor();
      await settled(page, '[data-add-session-dialog]');
      await checkDayFirst(page, dateField(session, said.date), language, 'manual-session');
    });
  }
});
