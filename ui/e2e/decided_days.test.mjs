// Days the owner approved, then planned, recalculated as the Scheduler
// recalculates a changed plan. One employee without a shift works
// 09:00–21:00, longer than an unplanned day may run unreviewed; the owner
// approves it, and a 09:00–21:00 shift is then planned for that day. Another
// works 06:00–20:00 on a 10-hour shift with a punch at 12:00 between and is
// approved; the day is then planned On-call (08:00–20:00). (A punch stored
// inside an approved day after the approval would send it back to review.) Each day is paid
// once: Attendance shows one session, and Timesheets, the hours CSV, the
// recalculation totals and the payroll preview count its minutes once. Real
// program and database, headless Chromium, English and Arabic; screenshots
// go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { addEmployees, addPay, month_end, month_start, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';
import { addPunches, addShifts, exportHoursCsv, monthTexts as texts, openTimesheets, settled } from './planned_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const on_call = 4;  // the catalogue's 08:00–20:00
const staff = [
  { uid: 1, user_id: '71', name: 'Rana Approved', day: work_day(10), minutes: 720 },
  { uid: 2, user_id: '72', name: 'Sami Replanned', day: work_day(12), minutes: 840 },
];
const [rana, sami] = staff;

async function seed(page, host) {
  const sql = (query, values = []) => suite.sql(page, query, values);
  const call = (name, args) => suite.call(page, name, args);
  const approve = async (person) => {
    const [pending] = await call('get_pending_review_sessions', { startDate: person.day, endDate: person.day, employeeId: person.user_id });
    await call('review_attendance_session', { sessionId: pending.id, action: { action: 'approve', reviewed_by: 'owner' } });
  };
  const recalculate = (person) => call('punchtally', { fromDate: person.day, toDate: month_end, userId: person.user_id, dryRun: false, skipFinalizedPeriods: true });
  const plan = (person, shift_id) =>
    sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES ($1, $2, $3, 'scheduled') ON CONFLICT (user_id, date) DO UPDATE SET shift_id = excluded.shift_id", [
      person.uid,
      person.day,
      shift_id,
    ]);
  await addEmployees(page, host, staff);
  for (const person of staff) await addPay(page, host, person.uid, { hourly: 6000 });
  const shifts = await addShifts(sql, [['Nine to nine', '09:00', '21:00', 0, 0]]);
  await sql("INSERT INTO shift_defs (name, start_time, end_time, color, tolerance_minutes, rounding_rule) VALUES ('Ten hours', '08:00', '18:00', 'info', 120, 'none')");
  const [{ id: ten_hours }] = await sql("SELECT MAX(id) AS id FROM shift_defs WHERE name = 'Ten hours'");
  await plan(sami, ten_hours);
  await addPunches(sql, [
    [rana.user_id, `${rana.day} 09:00:00`],
    [rana.user_id, `${rana.day} 21:00:00`],
    [sami.user_id, `${sami.day} 06:00:00`],
    [sami.user_id, `${sami.day} 12:00:00`],
    [sami.user_id, `${sami.day} 20:00:00`],
  ]);
  await tallyMonth(page, host);
  for (const person of staff) await approve(person);
  await plan(rana, shifts.get('Nine to nine'));
  await recalculate(rana);
  await plan(sami, on_call);
  await recalculate(sami);
}

const suite = sharedHost({ seed });
const { openPage, call } = suite;

// "12h 0m" and "12 س 0 د", as the pages write a number of minutes.
const minutes_text = (minutes, language) => (language === 'ar' ? `${Math.floor(minutes / 60)} س ${minutes % 60} د` : `${Math.floor(minutes / 60)}h ${minutes % 60}m`);

// The minutes the payroll preview of last month pays the employee.
async function paid_minutes(page, person) {
  const { entries } = await call(page, 'payroll_preview', { startDate: month_start, endDate: month_end, adjustments: [] });
  const entry = entries.find((row) => row.user_id === person.uid);
  return entry.minutes_regular + entry.minutes_overtime;
}

describe('days approved and then planned are paid once', { timeout: 600_000 }, () => {
  test('the recalculation totals, the hours summary and the payroll preview count each day once', async () => {
    const page = await openPage();
    for (const person of staff) {
      const totals = await call(page, 'punchtally', { fromDate: month_start, toDate: month_end, userId: person.user_id, dryRun: true, skipFinalizedPeriods: true });
      assert.equal(totals.total_regular_minutes + totals.total_overtime_minutes, person.minutes, person.name);
      const [summary] = await call(page, 'get_hours_summary', { fromDate: month_start, toDate: month_end, userIds: [person.user_id] });
      assert.equal(summary.total_minutes, person.minutes, person.name);
      assert.equal(summary.total_pending_minutes, 0, person.name);
      assert.equal(await paid_minutes(page, person), person.minutes, person.name);
    }
  });

  for (const language of ['en', 'ar']) {
    test(`Attendance shows each day as one session of its minutes (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await page.getByRole('button', { name: texts[language].button }).click();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: texts[language].attendance }).click();
      await page.getByRole('tab', { name: texts[language].sessions, exact: true }).waitFor();
      for (const person of staff) {
        await page.locator('[data-attendance-search]').fill(person.user_id);
        // The row's hours come from the engine's day once the summary is read.
        await page.waitForFunction(
          ({ name, hours }) => {
            const rows = [...document.querySelectorAll('[data-view="sessions"] [data-row-id]')];
            return rows.length > 0 && rows.every((row) => row.innerText.includes(name)) && rows.some((row) => row.innerText.includes(hours));
          },
          { name: person.name, hours: minutes_text(person.minutes, language) },
        );
        const rows = await page.locator('[data-view="sessions"] [data-row-id]').evaluateAll((rows) =>
          rows.map((row) => {
            const cells = [...row.querySelectorAll(':scope > [role=cell]')];
            return { hours: cells[6].innerText.replace(/\s+/g, ' ').trim(), review: row.querySelector('[data-session-review]') !== null };
          }),
        );
        assert.deepEqual(rows, [{ hours: minutes_text(person.minutes, language), review: false }], person.name);
        // The session shows what payroll pays.
        assert.equal(minutes_text(await paid_minutes(page, person), language), rows[0].hours, person.name);
        await settled(page);
        await page.screenshot({ path: resolve(artifacts, `decided-day-sessions-${person.user_id}-${language}.png`) });
      }
    });
  }

  for (const language of ['en', 'ar']) {
    test(`Timesheets and the hours CSV count each day's minutes once (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await openTimesheets(page, language, staff);
      for (const person of staff) {
        const card = page.locator(`[data-hours-card="${person.user_id}"]`);
        assert.equal((await card.locator('[data-figure="total"]').innerText()).trim(), minutes_text(person.minutes, language), person.name);
        assert.equal(await card.locator('[data-figure="pending"]').count(), 0, person.name);
        assert.equal(await card.locator(`[data-hours-day="${person.day}"]`).count(), 1, person.name);
        // The card shows what payroll pays.
        assert.equal(minutes_text(await paid_minutes(page, person), language), minutes_text(person.minutes, language), person.name);
      }
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `decided-day-timesheets-${language}.png`) });
      const rows = (await exportHoursCsv(page, suite.host, `decided-days-${language}.csv`)).filter((row) => staff.some((person) => person.user_id === row[1]));
      assert.deepEqual(
        rows.map((row) => [row[1], row[2], row[5]]).sort(),
        staff.map((person) => [person.user_id, person.day, (person.minutes / 60).toFixed(2)]),
      );
    });
  }
});
