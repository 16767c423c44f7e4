// Hire dates as the program shows them, on the loopback host: the employee
// form and the users file import store "YYYY-MM-DD" for the spellings earlier
// versions and hand-made files stored; the form refuses a day-first date, the
// import names it and imports the row without it (the register's own export
// reads back whole); the payroll run names a joiner's hire date, a pay record
// dated before it, a mistyped year and a hire date that does not read among
// its warnings, and the draft still saves. Real program and database,
// headless Chromium; screenshots in English and Arabic go to
// ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { dateField, dateFieldText, typeDate } from './date_field.mjs';
import { closeContexts, isolated, noticeMark, openHostPage, queueDialogAnswers, sqlThroughHost, sqlThroughPage, startHost, told } from './fixture.mjs';
import { chooseLastMonth, month_day, openPayroll } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

// The 9th of last month, in the stored form and as shown on screen.
const hired = month_day(-1, 9);
const [year, month] = hired.split('-');
const hired_shown = `09/${month}/${year}`;
// The spellings earlier versions stored, and a day-first one that does not read.
const one_digit = `${year}-${Number(month)}-9`;
const midnight = `${hired} 00:00:00`;
const with_t = `${hired}T08:00:00`;
const day_first = hired_shown;

const languages = [
  { language: 'en', locale: 'en-US', save: 'Save', hire_date: 'Hire date', import_menu: 'Import CSV', export_menu: 'Export CSV' },
  { language: 'ar', locale: 'ar-EG', save: 'حفظ', hire_date: 'تاريخ التعيين', import_menu: 'استيراد CSV', export_menu: 'تصدير CSV' },
];

const texts = {
  en: {
    not_a_date: `${day_first} (not a date)`,
    refused: `“${day_first}” is not a date — choose the hire date again or clear it`,
    exported: 'Exported 6 users',
    import_preview: (count) => `Will import ${count} users (0 invalid rows skipped)`,
    import_warning: (row) => `Row ${row}: hire date “${day_first}” is not a date — the row is imported without it; an existing employee keeps its stored hire date`,
    imported: (count) => `Imported ${count} users`,
    paid_from: (name, user, date) => `${name} (${user}): paid from the hire date ${date} — the run's days before it are not paid`,
    paid_before: (name, user, date, hire) =>
      `${name} (${user}): paid from ${date}, before the hire date ${hire}, by the pay record of that date — the run's days before it are not paid`,
    unreadable: (name, user, text) => `${name} (${user}): the hire date “${text}” does not read as a date — paid as if none were set`,
  },
  ar: {
    not_a_date: `${isolated(day_first)} (ليس تاريخًا)`,
    refused: `«${isolated(day_first)}» ليس تاريخًا — اختر تاريخ التعيين من جديد أو امسحه`,
    exported: 'صُدّر 6 من الموظفين',
    import_preview: (count) => `سيُستورد ${count} من الموظفين (الصفوف غير الصالحة المتجاوزة: 0)`,
    import_warning: (row) => `الصف ${row}: تاريخ التعيين «${isolated(day_first)}» ليس تاريخًا — يُستورد الصف من دونه، ويحتفظ الموظف الموجود بتاريخ تعيينه المحفوظ`,
    imported: (count) => `استُورد ${count} من الموظفين`,
    paid_from: (name, user, date) => `${isolated(name)} (${user}): يُحتسب الأجر من تاريخ التعيين ${date} — أيام هذا التشغيل التي تسبقه بلا أجر`,
    paid_before: (name, user, date, hire) =>
      `${isolated(name)} (${user}): يُحتسب الأجر من ${date}، أي قبل تاريخ التعيين ${hire}، بموجب سجل الأجر الذي يبدأ في ذلك اليوم — أيام هذا التشغيل التي تسبقه بلا أجر`,
    unreadable: (name, user, text) => `${isolated(name)} (${user}): تاريخ التعيين «${isolated(text)}» ليس تاريخًا صالحًا — يُحتسب الأجر كأن تاريخ التعيين غير مُدخل`,
  },
};

const employees = [
  [201, '201', 'Nadia Joiner', one_digit],
  [202, '202', 'Omar Midnight', midnight],
  [203, '203', 'Salma Stamped', with_t],
  [204, '204', 'Rami Typed', day_first],
  [205, '205', 'Yara Typo', '2052-06-10'],
  [206, '206', 'Lina Early', hired],
];
// Lina Early's pay record, dated before her hire date: she is paid from it.
const recorded = month_day(-1, 5);
const recorded_shown = `05/${month}/${year}`;

// The warnings last month's run gives them, in the page's language.
function run_warnings(language) {
  const { paid_from, paid_before, unreadable } = texts[language];
  return [
    ...employees.slice(0, 3).map(([, user_id, name]) => paid_from(name, user_id, hired_shown)),
    unreadable('Rami Typed', '204', day_first),
    paid_from('Yara Typo', '205', '10/06/2052'),
    paid_before('Lina Early', '206', recorded_shown, hired_shown),
  ].sort();
}

let host;
const contexts = [];

// Employees whose hire dates an earlier version stored, each paid a monthly
// salary on the employee's own row. Written with every window closed.
async function seed() {
  await closeContexts(contexts);
  for (const table of ['payroll_periods', 'salary_history', 'users']) await sqlThroughHost(host, `DELETE FROM ${table}`);
  for (const [uid, user_id, name, hire_date] of employees) {
    await sqlThroughHost(
      host,
      "INSERT INTO users (uid, user_id, name, hire_date, pay_mode, monthly_salary_cents, privilege, updated_at, needs_push) VALUES ($1, $2, $3, $4, 'salary', 360000, 0, datetime('now'), 0)",
      [uid, user_id, name, hire_date],
    );
  }
  await sqlThroughHost(
    host,
    "INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason) VALUES (206, 'salary', 0, 360000, $1, 'Initial setup')",
    [recorded],
  );
}

const storedHireDate = async (page, user_id) => (await sqlThroughPage(page, host, 'SELECT hire_date FROM users WHERE user_id = $1', [user_id]))[0]?.hire_date;
const settled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

async function openRegister(locale) {
  const page = await openHostPage(host, contexts, { viewport: { width: 1280, height: 800 }, locale });
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Employees|الموظفون)/ }).click();
  await page.locator('[data-user-id="201"]').waitFor();
  return page;
}

// The profile of an employee (its uid is its number), its hire date as the
// view shows it.
async function openProfile(page, user_id, hire_date_label) {
  await page.locator(`[data-user-id="${user_id}"] [role=cell]`).nth(1).click();
  const view = page.locator('[data-employee-sheet=view]');
  await view.waitFor();
  const shown = await view.locator('dt', { hasText: hire_date_label }).locator('xpath=following-sibling::dd[1]').innerText();
  return { view, shown };
}

async function openForm(page, user_id, hire_date_label) {
  const { view, shown } = await openProfile(page, user_id, hire_date_label);
  await view.locator('[data-sheet-edit]').click();
  const form = page.locator('[data-employee-sheet=edit]');
  await form.waitFor();
  return { form, shown };
}

describe('hire dates as the program shows them', () => {
  before(async () => {
    host = await startHost();
  });

  afterEach(async () => {
    await closeContexts(contexts);
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
  });

  for (const { language, locale, save, hire_date } of languages) {
    test(`employee form (${language}): a stored spelling opens as the date and saves as YYYY-MM-DD; a day-first date is refused with the field's error`, async () => {
      await seed();
      const page = await openRegister(locale);

      for (const user_id of ['201', '202', '203']) {
        const { form, shown } = await openForm(page, user_id, hire_date);
        assert.equal(shown, hired_shown, `profile of ${user_id}`);
        assert.equal(await dateFieldText(dateField(form, hire_date)), hired_shown, `field of ${user_id}`);
        await form.getByRole('button', { name: save }).click();
        await form.waitFor({ state: 'detached' });
        assert.equal(await storedHireDate(page, user_id), hired);
      }

      const { form, shown } = await openForm(page, '204', hire_date);
      assert.equal(shown, texts[language].not_a_date);
      const field = dateField(form, hire_date);
      const error = form.getByRole('alert').filter({ hasText: texts[language].refused });
      await error.waitFor();
      assert.equal(await field.getAttribute('aria-describedby'), await error.getAttribute('id'));
      await settled(page);
      await page.screenshot({ path: `${artifacts}/hire-date-refused-${language}.png` });
      const saving = noticeMark(page);
      await form.getByRole('button', { name: save }).click();
      await told(page, texts[language].refused, { since: saving });
      // Refused: the sheet stays open with nothing written.
      assert.equal(await page.locator('[data-employee-sheet=edit]').count(), 1);
      assert.equal(await storedHireDate(page, '204'), day_first);

      await typeDate(page, field, hired);
      await error.waitFor({ state: 'detached' });
      await form.getByRole('button', { name: save }).click();
      await form.waitFor({ state: 'detached' });
      assert.equal(await storedHireDate(page, '204'), hired);
    });

    test(`users file import (${language}): the register's own export reads back whole, a day-first hire date named and kept; earlier spellings are stored as YYYY-MM-DD`, async () => {
      await seed();
      const page = await openRegister(locale);
      const { export_menu, import_menu } = languages.find((entry) => entry.language === language);
      const { exported, import_preview, import_warning, imported } = texts[language];
      const menu = async (name) => {
        await page.locator('[data-page-menu]').click();
        await page.getByRole('menuitem', { name }).click();
      };
      // Reads the chosen file into the preview; its warnings' lines.
      const preview = async (file, count) => {
        await queueDialogAnswers(page, host, [file]);
        await menu(import_menu);
        const dialog = page.locator('[data-import-dialog]');
        await dialog.locator('[data-import-choose]').click();
        await dialog.locator('[data-import-warnings]').waitFor();
        assert.match(await dialog.locator('[data-import-preview]').innerText(), new RegExp(import_preview(count).replace(/[()]/g, '\\$&')));
        assert.equal(await dialog.locator('[data-import-errors]').count(), 0);
        return { dialog, warnings: (await dialog.locator('[data-import-warnings] li').allInnerTexts()).map((line) => line.trim()) };
      };
      const write = async (dialog, count) => {
        const importing = noticeMark(page);
        await dialog.locator('[data-import-run]').click();
        await told(page, imported(count), { since: importing });
        await dialog.waitFor({ state: 'detached' });
      };
      const stored = (where) =>
        sqlThroughPage(page, host, `SELECT user_id, name, department, hire_date FROM users WHERE ${where} ORDER BY user_id`);

      // The register's own file, read back after the day-first employee's
      // department changed: the row is imported with the file's department,
      // its hire date named and kept as stored.
      const register = join(host.home, 'Documents', `register-${language}.csv`);
      await queueDialogAnswers(page, host, [register]);
      const exporting = noticeMark(page);
      await menu(export_menu);
      await told(page, exported, { since: exporting });
      await sqlThroughPage(page, host, "UPDATE users SET department = 'Moved' WHERE user_id = '204'");
      let { dialog, warnings } = await preview(register, 6);
      // The export lists by name: Rami Typed is the file's fifth row.
      assert.deepEqual(warnings, [import_warning(5)]);
      await write(dialog, 6);
      assert.deepEqual(await stored("user_id LIKE '20%'"), [
        { user_id: '201', name: 'Nadia Joiner', department: '', hire_date: hired },
        { user_id: '202', name: 'Omar Midnight', department: '', hire_date: hired },
        { user_id: '203', name: 'Salma Stamped', department: '', hire_date: hired },
        { user_id: '204', name: 'Rami Typed', department: '', hire_date: day_first },
        { user_id: '205', name: 'Yara Typo', department: '', hire_date: '2052-06-10' },
        { user_id: '206', name: 'Lina Early', department: '', hire_date: hired },
      ]);

      // A hand-made file of new employees: a day-first one is added without
      // a hire date.
      const file = join(host.home, 'Documents', `hire-dates-${language}.csv`);
      writeFileSync(file, `user_id,name,hire_date\n301,Hana,${one_digit}\n302,Karim,${midnight}\n303,Mona,${with_t}\n304,Rana,${day_first}\n`);
      ({ dialog, warnings } = await preview(file, 4));
      assert.deepEqual(warnings, [import_warning(5)]);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/hire-date-import-${language}.png` });
      await write(dialog, 4);
      assert.deepEqual(await stored("user_id LIKE '30%'"), [
        { user_id: '301', name: 'Hana', department: '', hire_date: hired },
        { user_id: '302', name: 'Karim', department: '', hire_date: hired },
        { user_id: '303', name: 'Mona', department: '', hire_date: hired },
        { user_id: '304', name: 'Rana', department: '', hire_date: null },
      ]);
    });

    test(`payroll run (${language}): the joiner's hire date, a pay record dated before it, a mistyped year and an unreadable hire date are warnings, and the draft saves`, async () => {
      await seed();
      const page = await openHostPage(host, contexts, { locale });
      await openPayroll(page);
      await chooseLastMonth(page);
      // Last month's run: the joiners hired in it are named; a run of another
      // month names only the two whose hire dates name no day of theirs.
      const named = '[data-issue="paid_from_hire_date"], [data-issue="unreadable_hire_date"]';
      await page.waitForFunction((selector) => document.querySelectorAll(selector).length === 6, named);
      assert.equal(await page.locator('[data-issues]').getAttribute('data-issues'), 'warnings');
      const shown = await page.locator(named).allInnerTexts();
      assert.deepEqual(shown.map((text) => text.trim()).sort(), run_warnings(language));
      await settled(page);
      await page.screenshot({ path: `${artifacts}/hire-date-payroll-${language}.png` });
      await page.locator('[data-save-draft]').click();
      const saving = noticeMark(page);
      await page.locator('[data-confirm-save]').click();
      await told(page, null, { since: saving, kind: 'success', shown: 'toast' });
      const periods = await sqlThroughPage(page, host, 'SELECT start_date, status FROM payroll_periods');
      assert.deepEqual(periods, [{ start_date: month_day(-1, 1), status: 'draft' }]);
    });
  }
});
