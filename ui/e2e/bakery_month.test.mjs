// A bakery's last month as its owner reads it: an early baker (04:00–12:00,
// paid by the hour), a counter hand on the late shift (12:00–20:00 with a
// 30-minute break, paid a salary) and a night baker (22:00–06:00, by the
// hour), each planned by weekly templates. Timesheets, the hours CSV and the
// payroll run count the same check-in, check-out and minutes for every
// planned day. Real program and database, headless Chromium, English and
// Arabic; screenshots of Timesheets, the payroll run and the settings go to
// ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { watchCommand } from './fixture.mjs';
import { addEmployees, addPay, chooseLastMonth, month_start, openPayroll, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';
import { addBakeryShifts } from './bakery.mjs';
import { addPunches, exportHoursCsv, monthTexts as texts, openTimesheets, plannedDays, settled } from './planned_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const staff = [
  { uid: 1, user_id: '301', name: 'Samir Haddad', shift: 'Early', pay: { hourly: 5000 } },
  { uid: 2, user_id: '302', name: 'Lina Aziz', shift: 'Late', pay: { salary: 550000 } },
  { uid: 3, user_id: '303', name: 'Omar Khalil', shift: 'Night', pay: { hourly: 6000 } },
];
// The 3rd to the 5th of last month; the night baker's second night is spelt
// with a "T", as a USB file stores it.
const punches = [
  ['301', `${work_day(3)} 04:02:10`],
  ['301', `${work_day(3)} 12:02:30`],
  ['301', `${work_day(4)} 04:02:00`],
  ['301', `${work_day(4)} 12:02:00`],
  ['301', `${work_day(5)} 04:01:00`],
  ['301', `${work_day(5)} 12:03:00`],
  ['302', `${work_day(3)} 11:58:59`],
  ['302', `${work_day(3)} 20:05:58`],
  ['302', `${work_day(4)} 12:01:00`],
  ['302', `${work_day(4)} 20:00:00`],
  ['303', `${work_day(3)} 21:58:10`],
  ['303', `${work_day(4)} 06:03:05`],
  ['303', `${work_day(4)}T21:57:00`],
  ['303', `${work_day(5)}T06:01:00`],
];

async function seed(page, host) {
  const sql = (query, values = []) => suite.sql(page, query, values);
  await addEmployees(page, host, staff);
  const shift_ids = await addBakeryShifts(sql);
  for (const { uid, shift, pay } of staff) {
    for (let weekday = 0; weekday < 7; weekday += 1) {
      await sql('INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) VALUES ($1, $2, $3, $4)', [uid, weekday, shift_ids.get(shift), month_start]);
    }
    await addPay(page, host, uid, pay);
  }
  await addPunches(sql, punches);
  await tallyMonth(page, host);
}

const suite = sharedHost({ seed });
const { openPage, call } = suite;

const planned_days = (page) => plannedDays(call, page);

describe("a bakery's month: Timesheets, the hours CSV and payroll agree on every planned day", { timeout: 600_000 }, () => {
  test('the engine pairs each planned day by its shift: eight hours an early day, the break off the late days, 8 h 4 m a night', async () => {
    const page = await openPage();
    assert.deepEqual(
      (await planned_days(page)).map((day) => [day.user_id, day.date, day.clock_in, day.clock_out, day.minutes]).sort(),
      [
        ['301', work_day(3), `${work_day(3)} 04:02:10`, `${work_day(3)} 12:02:30`, 480],
        ['301', work_day(4), `${work_day(4)} 04:02:00`, `${work_day(4)} 12:02:00`, 480],
        ['301', work_day(5), `${work_day(5)} 04:01:00`, `${work_day(5)} 12:03:00`, 482],
        ['302', work_day(3), `${work_day(3)} 11:58:59`, `${work_day(3)} 20:05:58`, 456],
        ['302', work_day(4), `${work_day(4)} 12:01:00`, `${work_day(4)} 20:00:00`, 449],
        ['303', work_day(3), `${work_day(3)} 21:58:10`, `${work_day(4)} 06:03:05`, 484],
        ['303', work_day(4), `${work_day(4)}T21:57:00`, `${work_day(5)}T06:01:00`, 484],
      ].sort(),
    );
  });

  test('the hours CSV written from Timesheets holds the same check-in, check-out and hours per planned day (English)', async () => {
    const page = await openPage({ locale: 'en-US' });
    const planned = await planned_days(page);
    await openTimesheets(page, 'en', staff);
    const rows = await exportHoursCsv(page, suite.host, 'bakery-hours.csv');
    const written = rows.filter((row) => row[3] !== '').map((row) => [row[1], row[2], row[3], row[4], row[5]]);
    assert.deepEqual(written.sort(), planned.map((day) => [day.user_id, day.date, day.clock_in, day.clock_out, (day.minutes / 60).toFixed(2)]).sort());
    await settled(page);
    await page.screenshot({ path: resolve(artifacts, 'bakery-timesheets-en.png'), fullPage: true });
  });

  test('Timesheets in Arabic', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await openTimesheets(page, 'ar', staff);
    await settled(page);
    await page.screenshot({ path: resolve(artifacts, 'bakery-timesheets-ar.png'), fullPage: true });
  });

  for (const language of ['en', 'ar']) {
    test(`the payroll run pays the hourly bakers the minutes Timesheets count and the salaried hand her salary (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      const planned = await planned_days(page);
      await page.getByRole('button', { name: texts[language].button }).click();
      const previews = watchCommand(page, 'payroll_preview');
      await openPayroll(page);
      await chooseLastMonth(page);
      const { body } = await previews.next(1);
      for (const { uid, user_id } of staff) {
        const entry = body.entries.find((row) => row.user_id === uid);
        const counted = planned.filter((day) => day.user_id === user_id).reduce((sum, day) => sum + day.minutes, 0);
        assert.equal(entry.minutes_regular + entry.minutes_overtime, counted, user_id);
      }
      // The early baker's two minutes past his eight hours on the 5th are
      // overtime; the counter hand's month is her salary, whole.
      const pay_of = (uid) => body.entries.find((row) => row.user_id === uid);
      assert.equal(pay_of(1).minutes_overtime, 2);
      assert.equal(pay_of(2).gross_cents, 550000);
      await page.locator('[data-payroll-page]').waitFor();
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `bakery-payroll-${language}.png`), fullPage: true });
    });
  }

  for (const language of ['en', 'ar']) {
    test(`the settings the bakery works under (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await page.getByRole('button', { name: texts[language].button }).click();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: texts[language].settings }).click();
      await page.locator('[data-settings-page]').waitFor();
      await page.locator('[data-settings-tab=policies]').click();
      await page.locator('[data-settings-card="schedule"]').waitFor();
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `bakery-settings-${language}.png`), fullPage: true });
    });
  }
});
