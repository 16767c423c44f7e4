// Texts a reader can use, on the loopback host with the real commands and
// headless Chromium, in English and Arabic: a file refused by the system
// (a folder where a file was meant, a file where a folder was meant) in the
// reader's words; what an excuse does, in its toast and in the glossary; the
// Policies and templates time fields in the reader's direction and wording.
// Screenshots go to ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { closeContexts, dismissToasts, heldToast, noticeMark, openHostPage, openSidebarPage, queueDialogAnswers, sqlThroughPage, startHost, told } from './fixture.mjs';
import { timeField, timeFieldValue, typeTime } from './time_field.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
const dictionaries = {
  en: JSON.parse(readFileSync(resolve('../locales/en.json'), 'utf8')),
  ar: JSON.parse(readFileSync(resolve('../locales/ar.json'), 'utf8')),
};
const languages = [
  ['en', 'en-US'],
  ['ar', 'ar-EG'],
];

let host;
const contexts = [];

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);
const settled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

const openPage = (locale) => openHostPage(host, contexts, { viewport: { width: 1280, height: 860 }, locale });

describe('texts a reader can use', () => {
  before(async () => {
    host = await startHost();
  });

  afterEach(async () => {
    await closeContexts(contexts);
  });

  after(async () => {
    await host?.stop();
  });

  for (const [language, locale] of languages) {
    test(`a file refused by the system reads in the reader's words (${language})`, async () => {
      const words = dictionaries[language];
      const documents = join(host.home, 'Documents');
      mkdirSync(documents, { recursive: true });
      const notes = join(documents, 'notes.txt');
      writeFileSync(notes, 'not a folder');
      const page = await openPage(locale);
      await openSidebarPage(page, /^(Settings|الإعدادات)/, '[data-settings-page]');

      // A backup onto a folder, then into a "folder" that is a file.
      await page.locator('[data-settings-tab=data]').click();
      for (const [answer, key] of [
        [documents, 'error.is_a_folder'],
        [join(notes, 'backup.enc'), 'error.not_a_folder'],
      ]) {
        await queueDialogAnswers(page, host, [answer]);
        const backingUp = noticeMark(page);
        await page.getByRole('button', { name: words['settings.backup_now'] }).click();
        // The picture's notice is held on screen from the moment it shows.
        const pictured = key === 'error.not_a_folder' ? heldToast(page, words[key]) : null;
        const shown = await told(page, words[key], { since: backingUp });
        assert.equal(shown.kind, 'error');
        assert.doesNotMatch(shown.text, /os error|directory/i);
        if (pictured) {
          await pictured;
          await settled(page);
          await page.screenshot({ path: `${artifacts}/reader-texts-error-toast-${language}.png` });
        }
        await dismissToasts(page);
      }

      // The diagnostics report onto a folder.
      await page.locator('[data-settings-tab=about]').click();
      await queueDialogAnswers(page, host, [documents]);
      const exporting = noticeMark(page);
      await page.getByRole('button', { name: words['settings.diagnostics'] }).click();
      const diagnostics = await told(page, words['error.is_a_folder'], { since: exporting });
      assert.doesNotMatch(diagnostics.text, /os error|directory/i);
    });

    test(`an excuse says it is a note and where lateness pay is waived (${language})`, async () => {
      const words = dictionaries[language];
      const page = await openPage(locale);
      for (const table of ['attendance_sessions', 'attendance_day_evaluations', 'attendance', 'users']) await sql(page, `DELETE FROM ${table}`);
      await sql(page, "INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES (1, '101', 'Amal Nasser', 0, 0, datetime('now'))");
      await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ('2025-03-03 09:20:00', '101', 1, '', 0, 'A1')");
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await openSidebarPage(page, /^(Attendance|الحضور)/, '[data-attendance-page]');
      await page.getByRole('tab', { name: words['attendance.tab.records'], exact: true }).click();
      const row = page.locator('[data-view="records"] [data-row-id]').first();
      await row.waitFor();
      await row.focus();
      await page.keyboard.press('Enter');
      const excusing = noticeMark(page);
      await page.keyboard.press('e');
      await page.keyboard.press('e');
      const excused = words['attendance.bulk.excused_toast_one'].replace('{count}', '1');
      // The picture's notice is held on screen from the moment it shows.
      const pictured = heldToast(page, excused);
      await told(page, excused, { since: excusing });
      await pictured;
      assert.deepEqual(await sql(page, 'SELECT approved FROM attendance'), [{ approved: -1 }]);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/reader-texts-excuse-toast-${language}.png` });
      await dismissToasts(page);

      await page.getByRole('button', { name: words['attendance.glossary'] }).click();
      const glossary = page.locator('[data-glossary]');
      await glossary.waitFor();
      const text = await glossary.innerText();
      assert.ok(text.includes(words['attendance.bulk.excuse']), text);
      assert.ok(text.includes(words['help.glossary.excuse']), text);
      // The glossary names the payroll button that changes pay, as it reads there.
      assert.ok(words['help.glossary.excuse'].includes(words['payroll.late.waive']));
      await settled(page);
      await page.screenshot({ path: `${artifacts}/reader-texts-excuse-${language}.png` });
    });

    test(`the Policies and templates time fields read in the reader's direction and words (${language})`, async () => {
      const words = dictionaries[language];
      const page = await openPage(locale);
      await sql(
        page,
        "INSERT INTO app_settings (id, shop_open_time, shop_close_time, time_format) VALUES (1, '09:00', '22:00', '12h') ON CONFLICT(id) DO UPDATE SET shop_open_time = excluded.shop_open_time, shop_close_time = excluded.shop_close_time, time_format = excluded.time_format",
      );
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await openSidebarPage(page, /^(Settings|الإعدادات)/, '[data-settings-page]');
      await page.locator('[data-settings-tab=policies]').click();
      const opens = timeField(page, 'shop_open_time');
      await opens.waitFor();
      const morning = language === 'ar' ? 'ص' : 'AM';
      const evening = language === 'ar' ? 'م' : 'PM';
      const periodText = (field) => field.locator('[data-time-period]').evaluate((select) => select.selectedOptions[0].text);
      assert.equal(await opens.locator('[data-time-hour]').inputValue(), '9');
      assert.equal(await opens.locator('[data-time-minute]').inputValue(), '00');
      assert.equal(await periodText(opens), morning);
      assert.equal(await periodText(timeField(page, 'shop_close_time')), evening);
      // The hour before the minutes in both languages; the period after the
      // time in the reading direction: to its right in English, its left in Arabic.
      const box = async (part) => (await opens.locator(part).boundingBox()).x;
      assert.ok((await box('[data-time-hour]')) < (await box('[data-time-minute]')));
      if (language === 'ar') assert.ok((await box('[data-time-period]')) < (await box('[data-time-hour]')));
      else assert.ok((await box('[data-time-period]')) > (await box('[data-time-minute]')));
      const card = page.locator('[data-settings-card="schedule"]');
      if (language === 'ar') assert.doesNotMatch(await card.innerText(), /AM|PM/);
      await settled(page);
      await card.screenshot({ path: `${artifacts}/reader-texts-time-field-${language}.png` });

      // Typed in the reader's form, stored in the 24-hour form.
      const typing = noticeMark(page);
      await typeTime(opens, '06:30');
      await told(page, null, { since: typing, shown: 'saved marker' });
      // The marker already shows for the hour's save while the minutes' is
      // still on its way: the stored time is read until it is the one typed.
      const stored = () => sql(page, 'SELECT shop_open_time FROM app_settings WHERE id = 1');
      while ((await stored())[0]?.shop_open_time === '06:00') await page.waitForTimeout(50);
      assert.deepEqual(await stored(), [{ shop_open_time: '06:30' }]);
      assert.equal(await timeFieldValue(opens), '06:30');

      // A template's start in the scheduler: the same field, the same words.
      await sql(page, 'DELETE FROM shift_templates');
      await sql(page, 'DELETE FROM users');
      await sql(page, "INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES (1, '101', 'Amal Nasser', 0, 0, datetime('now'))");
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await openSidebarPage(page, /^(Schedule|جدول الورديات)/, '[data-employee-grid]');
      await page.locator('[data-schedule-row="1"] [role=rowheader]').click();
      const dialog = page.locator('[data-templates-dialog]');
      const start = timeField(dialog, 'template-start');
      await start.waitFor();
      assert.equal(await periodText(start), morning);
      assert.equal(await timeFieldValue(start), '08:00');
      assert.equal(await start.getAttribute('aria-label'), null);
      assert.equal((await start.locator('legend').innerText()).trim(), words['scheduler.field.start']);
      if (language === 'ar') assert.ok((await start.locator('[data-time-period]').boundingBox()).x < (await start.locator('[data-time-hour]').boundingBox()).x);
      await settled(page);
      await dialog.screenshot({ path: `${artifacts}/reader-texts-template-time-${language}.png` });
    });
  }
});
