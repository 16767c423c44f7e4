// A day that pays reads what it pays. An employee without a plan punches
// 09:00 and 21:00 on the 12th of last month; the owner rejects the session
// and then adds the hours worked, 10:00 to 14:00, with "Add manual
// attendance". Right after the rejection Timesheets show the rejected day
// whole, its check-out included; once the hours are added the day's row
// shows 10:00 to 14:00 and 4 hours, and the rejected session stands in a
// row of its own, "Rejected", counting nothing. The hours CSV and the
// printed time card say the same, and payroll pays the 4 hours. One
// employee per language, so each case starts from the rejection. Real
// program and database, headless Chromium; screenshots go to
// ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { focusMovedInto, noticeMark, told } from './fixture.mjs';
import { dateField, typeDate } from './date_field.mjs';
import { addEmployees, addPay, month_end, month_start, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';
import { addPunches, exportHoursCsv, openTimesheets, settled } from './planned_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const people = {
  en: { uid: 1, user_id: '61', name: 'Amal Nasser' },
  ar: { uid: 2, user_id: '62', name: 'رامي ناصر' },
};
const day = work_day(12);

async function seed(page, host) {
  const staff = Object.values(people);
  await addEmployees(page, host, staff);
  for (const person of staff) {
    await addPay(page, host, person.uid, { hourly: 6000 });
    await addPunches((query, values) => suite.sql(page, query, values), [
      [person.user_id, `${day} 09:00:00`],
      [person.user_id, `${day} 21:00:00`],
    ]);
  }
  await tallyMonth(page, host);
  for (const person of staff) {
    const [pending] = await suite.call(page, 'get_pending_review_sessions', { startDate: day, endDate: day, employeeId: person.user_id });
    await suite.call(page, 'review_attendance_session', { sessionId: pending.id, action: { action: 'reject', reviewed_by: 'owner' } });
  }
}

const suite = sharedHost({ seed });
const { openPage, call } = suite;

const words = {
  en: { rejected: 'Rejected', employee: 'Employee', date: 'Date', added: 'Manual attendance added', am: 'AM', pm: 'PM' },
  ar: { rejected: 'مرفوضة', employee: 'الموظف', date: 'التاريخ', added: 'أُضيف الحضور اليدوي', am: 'ص', pm: 'م' },
};
const clock = (hours, language) => `${hours % 12 === 0 ? 12 : hours % 12}:00 ${hours >= 12 ? words[language].pm : words[language].am}`;
const hours_text = (minutes, language) => (language === 'ar' ? `${Math.floor(minutes / 60)} س ${minutes % 60} د` : `${Math.floor(minutes / 60)}h ${minutes % 60}m`);

// The day's rows on the employee's time card: in, out, hours and status as shown.
function day_rows(card) {
  return card.locator(`[data-hours-day="${day}"]`).evaluateAll((rows) =>
    rows.map((row) => {
      const cells = [...row.children].map((cell) => cell.innerText.replace(/\s+/g, ' ').trim());
      return { in: cells[1], out: cells[2], hours: cells[3], status: cells[6] };
    }),
  );
}

async function paid_minutes(page, person) {
  const { entries } = await call(page, 'payroll_preview', { startDate: month_start, endDate: month_end, adjustments: [] });
  const entry = entries.find((row) => row.user_id === person.uid);
  return entry.minutes_regular + entry.minutes_overtime;
}

async function addManualAttendance(page, language, person) {
  const t = words[language];
  await page.locator('[data-more-button]').click();
  await page.locator('[data-more-add-session]').click();
  const dialog = page.locator('[data-add-session-dialog]');
  await dialog.waitFor();
  await focusMovedInto(page, '[data-add-session-dialog]');
  await dialog.getByRole('combobox', { name: t.employee }).click();
  await page.getByRole('option', { name: person.name, exact: true }).click();
  await typeDate(page, dateField(dialog, t.date), day);
  await dialog.locator('input[name="clock_in"]').fill('10:00');
  await dialog.locator('input[name="clock_out"]').fill('14:00');
  await settled(page);
  await page.screenshot({ path: resolve(artifacts, `rejected-day-add-${language}.png`) });
  const saving = noticeMark(page);
  await dialog.locator('[data-save-session]').click();
  await told(page, t.added, { since: saving, shown: 'toast' });
  await dialog.waitFor({ state: 'detached' });
}

describe('a rejected session beside the hours a day pays', { timeout: 600_000 }, () => {
  for (const language of ['en', 'ar']) {
    test(`Timesheets, the hours CSV and the time card show the 4 hours paid and the rejected session apart (${language})`, async () => {
      const person = people[language];
      const t = words[language];
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await openTimesheets(page, language, [person]);
      const card = page.locator(`[data-hours-card="${person.user_id}"]`);

      // Right after the rejection: the session whole, counting nothing.
      assert.deepEqual(await day_rows(card), [{ in: clock(9, language), out: clock(21, language), hours: hours_text(0, language), status: t.rejected }]);
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `rejected-day-rejected-${language}.png`) });

      await addManualAttendance(page, language, person);
      const counted = { in: clock(10, language), out: clock(14, language), hours: hours_text(240, language) };
      // The card reads the day again after the save; one that does not within a minute is compared as it stands.
      await page
        .waitForFunction(
          ({ user_id, date, hours }) => {
            const rows = [...document.querySelectorAll(`[data-hours-card="${user_id}"] [data-hours-day="${date}"]`)];
            return rows.length === 2 && rows[0].innerText.includes(hours);
          },
          { user_id: person.user_id, date: day, hours: counted.hours },
          { timeout: 60_000 },
        )
        .catch(() => {});
      const rows = await day_rows(card);
      assert.equal(rows.length, 2, JSON.stringify(rows));
      const [paid, apart] = rows;
      assert.deepEqual({ in: paid.in, out: paid.out, hours: paid.hours }, counted);
      assert.notEqual(paid.status, t.rejected);
      assert.deepEqual(apart, { in: clock(9, language), out: clock(21, language), hours: hours_text(0, language), status: t.rejected });
      assert.equal((await card.locator('[data-figure="total"]').innerText()).trim(), hours_text(240, language));
      assert.equal(await paid_minutes(page, person), 240);
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `rejected-day-timesheets-${language}.png`) });

      const csv = (await exportHoursCsv(page, suite.host, `rejected-day-${language}.csv`)).filter((row) => row[1] === person.user_id);
      assert.deepEqual(
        csv.map((row) => [row[2], row[3].slice(-8), row[4].slice(-8), row[5]]),
        [
          [day, '10:00:00', '14:00:00', '4.00'],
          [day, '09:00:00', '21:00:00', '0.00'],
        ],
      );

      await page.evaluate(() => {
        window.print = () => {};
      });
      await page.locator('[data-print-hours]').click();
      await page.emulateMedia({ media: 'print' });
      const printed = await page.locator(`[data-time-card-sheet] [data-time-card="${person.user_id}"] [data-time-card-day="${day}"]`).evaluateAll((rows) =>
        rows.map((row) => [...row.children].map((cell) => cell.innerText.replace(/\s+/g, ' ').trim())),
      );
      assert.deepEqual(
        printed.map((cells) => [cells[1], cells[2], cells[3]]),
        [
          [counted.in, counted.out, '04:00'],
          [clock(9, language), clock(21, language), '00:00'],
        ],
      );
      assert.notEqual(printed[0][5], t.rejected);
      assert.equal(printed[1][5], t.rejected);
      await page.screenshot({ path: resolve(artifacts, `rejected-day-print-${language}.png`), fullPage: true });
      await page.emulateMedia({ media: 'screen' });
      await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
    });
  }
});
