// A From date after the To date on Attendance → Sessions: the page warns that
// the range is invalid and shows every record, as the All time preset shows
// them: each session paired by its planned shift over the records' own
// dates, the shifts named, the total hours counted, the loading ended and the
// filter row in place. Two pharmacists, one on Morning (08:00–14:00), one on
// Afternoon (14:00–20:00), worked the 1st to the 5th of last month; the
// morning one also the 1st of this month. Real program and database,
// headless Chromium, English and Arabic; screenshots go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { dateField, typeDate } from './date_field.mjs';
import { addEmployees, month_day, sharedHost, work_day } from './payroll_month.mjs';
import { addPunches, addShifts, monthTexts, settled } from './planned_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const morning = { uid: 1, user_id: '41', name: 'Salma Morning' };
const afternoon = { uid: 2, user_id: '42', name: 'Tarek Afternoon' };
const days = [1, 2, 3, 4, 5].map(work_day);
const this_month = month_day(0, 1);

async function seed(page, host) {
  const sql = (query, values = []) => suite.sql(page, query, values);
  await addEmployees(page, host, [morning, afternoon]);
  const shifts = await addShifts(sql, [
    ['Morning', '08:00', '14:00', 0, 0],
    ['Afternoon', '14:00', '20:00', 0, 0],
  ]);
  const plan = [...days.map((day) => [morning, 'Morning', day]), [morning, 'Morning', this_month], ...days.map((day) => [afternoon, 'Afternoon', day])];
  for (const [person, shift, day] of plan) {
    await sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES ($1, $2, $3, 'scheduled')", [person.uid, day, shifts.get(shift)]);
  }
  await addPunches(sql, [
    ...[...days, this_month].flatMap((day) => [
      [morning.user_id, `${day} 07:56:00`],
      [morning.user_id, `${day} 14:04:00`],
    ]),
    ...days.flatMap((day) => [
      [afternoon.user_id, `${day} 13:55:00`],
      [afternoon.user_id, `${day} 20:03:00`],
    ]),
  ]);
  await suite.call(page, 'punchtally', { fromDate: days[0], toDate: this_month, userId: null, dryRun: false, skipFinalizedPeriods: true });
}

const suite = sharedHost({ seed });
const { openPage } = suite;

const words = {
  en: { from: 'From date', to: 'To date', all: 'All time', warning: 'Date range is invalid — showing all records' },
  ar: { from: 'من تاريخ', to: 'إلى تاريخ', all: 'كل الفترات', warning: 'نطاق التاريخ غير صالح — تُعرض كل السجلات' },
};

// What the Sessions list shows: each row's employee, date, shift, timeline
// and hours, the records' count and the strip's total.
async function shown(page) {
  const rows = await page.locator('[data-view="sessions"] [data-row-id]').evaluateAll((rows) =>
    rows.map((row) => [...row.querySelectorAll(':scope > [role=cell]')].slice(2, 7).map((cell) => cell.innerText.replace(/\s+/g, ' ').trim())),
  );
  return {
    rows,
    count: (await page.locator('[data-records-count]').innerText()).trim(),
    total: (await page.locator('[data-exceptions-strip]').innerText()).replace(/\s+/g, ' ').trim(),
  };
}

// The list once it holds `count` sessions and the hours summary is read.
async function listed(page, count) {
  await page.waitForFunction(
    (count) => document.querySelectorAll('[data-view="sessions"] [data-row-id]').length === count && !document.querySelector('[data-summary-loading]'),
    count,
    { timeout: 60_000 },
  ).catch(() => {});
  return shown(page);
}

describe('a reversed date range on Attendance → Sessions', { timeout: 600_000 }, () => {
  for (const language of ['en', 'ar']) {
    const t = words[language];
    test(`shows every record as All time does, paired by its plan, with its totals and its warning (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await page.getByRole('button', { name: monthTexts[language].button }).click();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: monthTexts[language].attendance }).click();
      await page.getByRole('tab', { name: monthTexts[language].sessions, exact: true }).click();
      await page.getByRole('combobox', { name: monthTexts[language].period }).click();
      await page.getByRole('option', { name: t.all, exact: true }).click();
      const all = await listed(page, 11);
      assert.equal(all.rows.length, 11, JSON.stringify(all));
      // Every session on its shift: the plan was read.
      // Newest first, every session on its shift: the plan was read.
      assert.deepEqual(all.rows.map((row) => row[2]), ['Morning', ...days.flatMap(() => ['Afternoon', 'Morning'])], JSON.stringify(all.rows));

      await typeDate(page, dateField(page, t.from), days[4]);
      await typeDate(page, dateField(page, t.to), days[0]);
      const warning = page.locator('[data-range-warning]');
      await warning.waitFor();
      assert.equal((await warning.innerText()).trim(), t.warning);
      const reversed = await listed(page, 11);
      assert.deepEqual(reversed, all);
      assert.equal(await page.locator('[data-summary-loading]').count(), 0);
      assert.ok(await page.locator('[data-filter-row]').isVisible());
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `reversed-range-${language}.png`) });
    });
  }
});
