// A day the owner approved, then planned: an employee without a shift works
// 09:00–21:00, longer than an unplanned day may run unreviewed; the owner
// approves it, and a 09:00–21:00 shift is then planned for that day and the
// day recalculated, as the Scheduler does. The day is paid once: Attendance
// shows one session, and Timesheets, the hours CSV, the recalculation totals
// and the payroll preview count its 12 hours once. Real program and
// database, headless Chromium, English and Arabic; screenshots go to
// ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { addEmployees, addPay, month_end, month_start, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';
import { addPunches, addShifts, exportHoursCsv, monthTexts as texts, openTimesheets, settled } from './planned_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const person = { uid: 1, user_id: '71', name: 'Rana Approved' };
const day = work_day(10);

async function seed(page, host) {
  const sql = (query, values = []) => suite.sql(page, query, values);
  const call = (name, args) => suite.call(page, name, args);
  await addEmployees(page, host, [person]);
  await addPay(page, host, person.uid, { hourly: 6000 });
  await addPunches(sql, [
    [person.user_id, `${day} 09:00:00`],
    [person.user_id, `${day} 21:00:00`],
  ]);
  await tallyMonth(page, host);
  const [pending] = await call('get_pending_review_sessions', { startDate: day, endDate: day, employeeId: person.user_id });
  await call('review_attendance_session', { sessionId: pending.id, action: { action: 'approve', reviewed_by: 'owner' } });
  const shifts = await addShifts(sql, [['Nine to nine', '09:00', '21:00', 0, 0]]);
  await sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES ($1, $2, $3, 'scheduled')", [person.uid, day, shifts.get('Nine to nine')]);
  await call('punchtally', { fromDate: day, toDate: month_end, userId: person.user_id, dryRun: false, skipFinalizedPeriods: true });
}

const suite = sharedHost({ seed });
const { openPage, call } = suite;

// "12h 0m" and "12 س 0 د", as the pages write a number of minutes.
const minutes_text = (minutes, language) => (language === 'ar' ? `${Math.floor(minutes / 60)} س ${minutes % 60} د` : `${Math.floor(minutes / 60)}h ${minutes % 60}m`);
const twelve_hours = (language) => minutes_text(720, language);

// The minutes the payroll preview of last month pays the employee.
async function paid_minutes(page) {
  const { entries } = await call(page, 'payroll_preview', { startDate: month_start, endDate: month_end, adjustments: [] });
  const entry = entries.find((row) => row.user_id === person.uid);
  return entry.minutes_regular + entry.minutes_overtime;
}

describe('a day approved and then planned is paid once', { timeout: 240_000 }, () => {
  test('the recalculation totals, the hours summary and the payroll preview count its 720 minutes once', async () => {
    const page = await openPage();
    const totals = await call(page, 'punchtally', { fromDate: month_start, toDate: month_end, userId: person.user_id, dryRun: true, skipFinalizedPeriods: true });
    assert.equal(totals.total_regular_minutes + totals.total_overtime_minutes, 720);
    const [summary] = await call(page, 'get_hours_summary', { fromDate: month_start, toDate: month_end, userIds: [person.user_id] });
    assert.equal(summary.total_minutes, 720);
    assert.equal(summary.total_pending_minutes, 0);
    assert.equal(await paid_minutes(page), 720);
    const { entries } = await call(page, 'payroll_preview', { startDate: month_start, endDate: month_end, adjustments: [] });
    assert.equal(entries.find((row) => row.user_id === person.uid).gross_cents, 72000);
  });

  for (const language of ['en', 'ar']) {
    test(`Attendance shows the day as one session of 12 hours (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await page.getByRole('button', { name: texts[language].button }).click();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: texts[language].attendance }).click();
      await page.getByRole('tab', { name: texts[language].sessions, exact: true }).waitFor();
      await page.locator('[data-attendance-search]').fill(person.user_id);
      // The row's hours come from the engine's day once the summary is read.
      await page.waitForFunction(
        ({ name, hours }) => {
          const rows = [...document.querySelectorAll('[data-view="sessions"] [data-row-id]')];
          return rows.length > 0 && rows.every((row) => row.innerText.includes(name)) && rows.some((row) => row.innerText.includes(hours));
        },
        { name: person.name, hours: twelve_hours(language) },
      );
      const rows = await page.locator('[data-view="sessions"] [data-row-id]').evaluateAll((rows) =>
        rows.map((row) => {
          const cells = [...row.querySelectorAll(':scope > [role=cell]')];
          return { hours: cells[6].innerText.replace(/\s+/g, ' ').trim(), review: row.querySelector('[data-session-review]') !== null };
        }),
      );
      assert.deepEqual(rows, [{ hours: twelve_hours(language), review: false }]);
      // The session shows what payroll pays.
      assert.equal(minutes_text(await paid_minutes(page), language), rows[0].hours);
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `decided-day-sessions-${language}.png`) });
    });
  }

  for (const language of ['en', 'ar']) {
    test(`Timesheets and the hours CSV count the day's 12 hours once (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await openTimesheets(page, language, [person]);
      const card = page.locator(`[data-hours-card="${person.user_id}"]`);
      assert.equal((await card.locator('[data-figure="total"]').innerText()).trim(), twelve_hours(language));
      assert.equal(await card.locator('[data-figure="pending"]').count(), 0);
      assert.equal(await card.locator(`[data-hours-day="${day}"]`).count(), 1);
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `decided-day-timesheets-${language}.png`) });
      const rows = (await exportHoursCsv(page, suite.host, `decided-day-${language}.csv`)).filter((row) => row[1] === person.user_id);
      assert.deepEqual(
        rows.map((row) => [row[2], row[5]]),
        [[day, '12.00']],
      );
      // The card and the file show what payroll pays.
      assert.equal(minutes_text(await paid_minutes(page), language), twelve_hours(language));
    });
  }
});
