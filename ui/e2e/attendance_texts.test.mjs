// What the Attendance and Employees pages tell and let the owner do, in
// English and Arabic: the "pending review" chip lists the days awaiting
// review and opens one, whose dialog names its status in words; the search
// finds a date written as the page shows dates; a date typed after a click in
// the middle of the From field fills its day, month and year; the employee
// sheet names the Scheduler's weekly plan. Real program and database on the
// loopback host, headless Chromium; screenshots go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { dateField, dateFieldText } from './date_field.mjs';
import { addEmployees, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const shown = (date) => `${date.slice(8, 10)}/${date.slice(5, 7)}/${date.slice(0, 4)}`;

// Hala works no shift: each noon check-out pairs with the next dawn's
// check-in into a 16-hour session, which waits for review. Omar works the
// Scheduler's weekly plan, an ordinary day on the 11th.
async function seed(page, host) {
  await addEmployees(page, host, [
    { uid: 1, user_id: '5', name: 'Hala Early' },
    { uid: 2, user_id: '6', name: 'Omar Planned' },
  ]);
  const punch = (user_id, day, time, kind) =>
    suite.sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, $2, 1, '', $3)", [`${work_day(day)} ${time}`, user_id, kind]);
  for (const [day, time] of [
    [3, '04:02:00'],
    [3, '12:02:00'],
    [4, '04:02:00'],
  ]) {
    await punch('5', day, time, 0);
  }
  await punch('6', 11, '09:00:00', 0);
  await punch('6', 11, '17:00:00', 1);
  for (const day of [0, 1, 2, 3, 5]) {
    await suite.sql(
      page,
      "INSERT INTO shift_templates (user_id, day_of_week, shift_id, name, color, start_time, end_time, effective_from) VALUES (2, $1, NULL, 'Morning', 'success', '08:00', '16:00', '2020-01-06')",
      [day],
    );
  }
  await suite.sql(page, "INSERT INTO shift_templates (user_id, day_of_week, shift_id, name, color, start_time, end_time, effective_from) VALUES (2, 4, NULL, '', 'muted', '', '', '2020-01-06')");
  await tallyMonth(page, host);
}

const suite = sharedHost({ seed });
const { openPage, sql } = suite;

const texts = {
  en: {
    button: 'English',
    attendance: /^Attendance/,
    employees: /^Employees/,
    period: 'Period',
    last_month: 'Last month',
    from: 'From date',
    pending: 'Days awaiting review',
    status: 'Complete, unscheduled',
    schedule: ['Work schedule', 'Weekly plan'],
    shifts: ['Shifts', 'Mon, Tue, Wed, Thu, Sat: Morning 8:00 AM–4:00 PM\nFri: Off'],
  },
  ar: {
    button: 'العربية',
    attendance: /^الحضور/,
    employees: /^الموظفون/,
    period: 'الفترة',
    last_month: 'الشهر الماضي',
    from: 'من تاريخ',
    pending: 'أيام بانتظار المراجعة',
    status: 'مكتملة، غير مجدولة',
    schedule: ['جدول العمل', 'خطة أسبوعية'],
    shifts: ['الورديات', 'سبت، اثنين، ثلاثاء، أربعاء، خميس: Morning 8:00 ص–4:00 م\nجمعة: راحة'],
  },
};

async function openAttendance(language) {
  const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US', viewport: { width: 1366, height: 900 } });
  await page.getByRole('button', { name: texts[language].button }).click();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: texts[language].attendance }).click();
  await page.locator('[data-attendance-page]').waitFor();
  await page.getByRole('combobox', { name: texts[language].period }).click();
  await page.getByRole('option', { name: texts[language].last_month, exact: true }).click();
  // The list hands the focus back to its button once it has closed: a field
  // clicked before then loses the focus, and the keys typed into it, to that
  // button on a busy machine.
  await page.getByRole('listbox').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
  return page;
}

// The Sessions list's rows: each one's date cell.
const session_dates = (page) =>
  page.locator('[data-view="sessions"] [data-row-id]').evaluateAll((rows) => rows.map((row) => row.querySelectorAll(':scope > [role=cell]')[3]?.innerText.trim()));

describe('texts and controls of Attendance and Employees', { timeout: 600_000 }, () => {
  for (const language of ['en', 'ar']) {
    const t = texts[language];

    test(`the pending review chip lists the days awaiting review and opens one, its status in words (${language})`, async () => {
      const page = await openAttendance(language);
      const chip = page.locator('[data-pending-review]');
      await chip.waitFor();
      await chip.click();
      const list = page.locator('[data-pending-review-list]');
      await list.getByText(t.pending, { exact: true }).waitFor();
      const days = await list.locator('[data-pending-day]').evaluateAll((rows) => rows.map((row) => `${row.getAttribute('data-pending-user')} ${row.getAttribute('data-pending-day')}`));
      const stored = await sql(page, "SELECT user_id, work_date FROM attendance_sessions WHERE review_status = 'PENDING' ORDER BY work_date, check_in");
      assert.deepEqual(days, stored.map((row) => `${row.user_id} ${row.work_date}`));
      assert.ok(days.length > 0);
      await page.screenshot({ path: `${artifacts}/attendance-pending-list-${language}.png` });

      await list.locator('[data-pending-review-open]').first().click();
      const dialog = page.locator('[data-review-dialog]');
      await dialog.waitFor();
      assert.equal(await page.locator('[data-attendance-page]').getAttribute('data-view'), 'hours');
      assert.equal((await dialog.locator('[data-review-status]').innerText()).trim(), t.status);
      await page.screenshot({ path: `${artifacts}/attendance-pending-review-${language}.png` });
    });

    test(`the search finds a date as the page shows it (${language})`, async () => {
      const page = await openAttendance(language);
      await page.locator('[data-view="sessions"] [data-row-id]').first().waitFor();
      await page.locator('[data-attendance-search]').fill(shown(work_day(11)));
      await page.waitForFunction((date) => {
        const rows = [...document.querySelectorAll('[data-view="sessions"] [data-row-id]')];
        return rows.length > 0 && rows.every((row) => row.innerText.includes(date));
      }, shown(work_day(11)));
      assert.equal(await page.locator('[data-no-results]').count(), 0);
      assert.deepEqual(await session_dates(page), [shown(work_day(11))]);
      await page.screenshot({ path: `${artifacts}/attendance-search-date-${language}.png` });
    });

    test(`a date typed after a click in the middle of the From field fills day, month and year (${language})`, async () => {
      const page = await openAttendance(language);
      const from = dateField(page, t.from);
      // Aimed at the part under the field's middle, the year, not at the
      // field: the field's own edge opens the calendar, and a read of the
      // month that ends while the click is on its way moves the field under
      // it. A click aimed at the year lands on the year.
      await from.getByRole('spinbutton').nth(2).click();
      await page.keyboard.type(shown(work_day(11)));
      await page.keyboard.press('Escape');
      assert.equal(await dateFieldText(from), shown(work_day(11)));
      await page.waitForFunction((date) => {
        const rows = [...document.querySelectorAll('[data-view="sessions"] [data-row-id]')];
        return rows.length === 1 && rows[0].innerText.includes(date);
      }, shown(work_day(11)));
      await page.screenshot({ path: `${artifacts}/attendance-typed-from-${language}.png` });
    });

    test(`the employee sheet names the weekly plan (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US', viewport: { width: 1366, height: 900 } });
      await page.getByRole('button', { name: t.button }).click();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: t.employees }).click();
      await page.locator('[data-user-id="2"]').locator('[role=cell]').nth(1).click();
      const sheet = page.locator('[data-employee-sheet="view"]');
      await sheet.waitFor();
      for (const [label, value] of [t.schedule, t.shifts]) {
        const term = sheet.locator('dt', { hasText: label });
        await term.locator('xpath=following-sibling::dd[1]').filter({ hasText: value.split('\n')[0].slice(0, 6) }).waitFor();
        assert.equal((await term.locator('xpath=following-sibling::dd[1]').textContent()).replace(/[\u2066-\u2069]/g, ''), value);
      }
      await page.screenshot({ path: `${artifacts}/employee-sheet-weekly-plan-${language}.png` });
    });
  }
});
