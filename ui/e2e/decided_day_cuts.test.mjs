// Punches that come after the owner's decision. One employee without a shift
// works 11:00–23:00, longer than an unplanned day may run unreviewed, and the
// owner approves it; a second terminal's file then brings 08:00, 10:00, 23:30
// and 01:00 the next morning. The approved day cuts the day: 08:00–10:00 and
// 23:30–01:00 are sessions of their own, 720 + 120 + 90 = 930 minutes.
// Another works 09:00–21:00 and the owner rejects it; an hour later the
// owner adds what was really worked, 10:00 and 14:00, by hand: they are paired
// apart, 240 minutes, and the rejected day stays rejected. Attendance shows
// the sessions the engine stores, and Timesheets, the hours CSV, the
// recalculation totals and the payroll preview count the same minutes. Real
// program and database, headless Chromium, English and Arabic; screenshots
// go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { addEmployees, addPay, month_end, month_start, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';
import { addPunches, exportHoursCsv, monthTexts as texts, openTimesheets, settled } from './planned_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const next_day = (date) => {
  const [year, month, day] = date.split('-').map(Number);
  return new Date(Date.UTC(year, month - 1, day + 1)).toISOString().slice(0, 10);
};

// Each one's sessions as the engine stores them: check-in, check-out, minutes
// counted and review.
const huda = { uid: 1, user_id: '81', name: 'Huda Approved', day: work_day(10) };
huda.sessions = [
  [`${huda.day} 08:00:00`, `${huda.day} 10:00:00`, 120, 'APPROVED'],
  [`${huda.day} 11:00:00`, `${huda.day} 23:00:00`, 720, 'APPROVED'],
  [`${huda.day} 23:30:00`, `${next_day(huda.day)} 01:00:00`, 90, 'APPROVED'],
];
huda.minutes = 930;
const omar = { uid: 2, user_id: '82', name: 'Omar Rejected', day: work_day(12) };
omar.sessions = [
  [`${omar.day} 09:00:00`, `${omar.day} 21:00:00`, 0, 'REJECTED'],
  [`${omar.day} 10:00:00`, `${omar.day} 14:00:00`, 240, 'APPROVED'],
];
omar.minutes = 240;
const staff = [huda, omar];

async function seed(page, host) {
  const sql = (query, values = []) => suite.sql(page, query, values);
  const call = (name, args) => suite.call(page, name, args);
  const decide = async (person, action) => {
    const [pending] = await call('get_pending_review_sessions', { startDate: person.day, endDate: person.day, employeeId: person.user_id });
    await call('review_attendance_session', { sessionId: pending.id, action: { action, reviewed_by: 'owner' } });
    // Taken an hour ago: whatever is stored from here on comes after it.
    await sql("UPDATE attendance_sessions SET reviewed_at = datetime('now', '-1 hour') WHERE id = $1", [pending.id]);
  };
  await addEmployees(page, host, staff);
  for (const person of staff) await addPay(page, host, person.uid, { hourly: 6000 });
  await addPunches(sql, [
    [huda.user_id, `${huda.day} 11:00:00`],
    [huda.user_id, `${huda.day} 23:00:00`],
    [omar.user_id, `${omar.day} 09:00:00`],
    [omar.user_id, `${omar.day} 21:00:00`],
  ]);
  await tallyMonth(page, host);
  await decide(huda, 'approve');
  await decide(omar, 'reject');
  await addPunches(
    sql,
    [
      [huda.user_id, `${huda.day} 08:00:00`],
      [huda.user_id, `${huda.day} 10:00:00`],
      [huda.user_id, `${huda.day} 23:30:00`],
      [huda.user_id, `${next_day(huda.day)} 01:00:00`],
    ],
    'BACK-2',
  );
  for (const time of ['10:00:00', '14:00:00']) {
    await sql(
      "INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, source, corrected_by) VALUES ($1, $2, 1, 0, '', 'MANUAL', 'manual', 'manual')",
      [`${omar.day} ${time}`, omar.user_id],
    );
  }
  await tallyMonth(page, host);
}

const suite = sharedHost({ seed });
const { openPage, call, sql } = suite;

// "12h 0m" and "12 س 0 د", as the pages write a number of minutes.
const minutes_text = (minutes, language) => (language === 'ar' ? `${Math.floor(minutes / 60)} س ${minutes % 60} د` : `${Math.floor(minutes / 60)}h ${minutes % 60}m`);
// "11:30 PM" and "11:30 م", as the Sessions view writes a time.
const clock = (timestamp, language) => {
  const hour = Number(timestamp.slice(11, 13));
  const half = { en: ['AM', 'PM'], ar: ['ص', 'م'] }[language][hour < 12 ? 0 : 1];
  return `${hour % 12 || 12}:${timestamp.slice(14, 16)} ${half}`;
};

// The minutes the payroll preview of last month pays the employee.
async function paid_minutes(page, person) {
  const { entries } = await call(page, 'payroll_preview', { startDate: month_start, endDate: month_end, adjustments: [] });
  const entry = entries.find((row) => row.user_id === person.uid);
  return entry.minutes_regular + entry.minutes_overtime;
}

describe('punches after a decision', { timeout: 300_000 }, () => {
  test('the engine stores the sessions the decisions leave, and the totals, the hours summary and the payroll preview count them', async () => {
    const page = await openPage();
    for (const person of staff) {
      const stored = await sql(
        page,
        'SELECT check_in, check_out, duration_minutes, review_status FROM attendance_sessions WHERE user_id = $1 ORDER BY check_in',
        [person.user_id],
      );
      assert.deepEqual(
        stored.map((row) => [row.check_in, row.check_out, row.review_status === 'REJECTED' ? 0 : row.duration_minutes, row.review_status]),
        person.sessions,
        person.name,
      );
      const totals = await call(page, 'punchtally', { fromDate: month_start, toDate: month_end, userId: person.user_id, dryRun: true, skipFinalizedPeriods: true });
      assert.equal(totals.total_regular_minutes + totals.total_overtime_minutes, person.minutes, person.name);
      const [summary] = await call(page, 'get_hours_summary', { fromDate: month_start, toDate: month_end, userIds: [person.user_id] });
      assert.equal(summary.total_minutes, person.minutes, person.name);
      assert.equal(summary.total_pending_minutes, 0, person.name);
      assert.equal(await paid_minutes(page, person), person.minutes, person.name);
    }
  });

  for (const language of ['en', 'ar']) {
    test(`Attendance shows the sessions the engine stores (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await page.getByRole('button', { name: texts[language].button }).click();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: texts[language].attendance }).click();
      await page.getByRole('tab', { name: texts[language].sessions, exact: true }).waitFor();
      for (const person of staff) {
        await page.locator('[data-attendance-search]').fill(person.user_id);
        // The rows' hours come from the engine's days once the summary is read.
        await page.waitForFunction(
          ({ name, count, hours }) => {
            const rows = [...document.querySelectorAll('[data-view="sessions"] [data-row-id]')];
            return rows.length === count && rows.every((row) => row.innerText.includes(name)) && hours.every((text) => rows.some((row) => row.innerText.includes(text)));
          },
          { name: person.name, count: person.sessions.length, hours: person.sessions.map((session) => minutes_text(session[2], language)) },
        );
        const rows = await page.locator('[data-view="sessions"] [data-row-id]').evaluateAll((rows) =>
          rows.map((row) => {
            const times = [...row.querySelectorAll('[data-timeline] [dir=ltr]')].map((cell) => cell.innerText.replace(/\s+/g, ' ').trim());
            return { times, hours: row.querySelector('[data-session-hours]').innerText.replace(/\s+/g, ' ').trim() };
          }),
        );
        // Newest check-in first, as the page lists them.
        const shown = [...person.sessions].sort((a, b) => (a[0] < b[0] ? 1 : -1));
        assert.deepEqual(
          rows.map((row) => row.times),
          shown.map(([check_in, check_out]) => [clock(check_in, language), clock(check_out, language)]),
          person.name,
        );
        // A rejected session counts no minutes.
        for (const [check_in, , minutes] of shown) {
          const row = rows.find((row) => row.times[0] === clock(check_in, language));
          assert.equal(row.hours, minutes_text(minutes, language), `${person.name} ${check_in}`);
        }
        await settled(page);
        await page.screenshot({ path: resolve(artifacts, `decided-day-cuts-sessions-${person.user_id}-${language}.png`) });
      }
    });
  }

  for (const language of ['en', 'ar']) {
    test(`Timesheets and the hours CSV count the same minutes (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await openTimesheets(page, language, staff);
      for (const person of staff) {
        const card = page.locator(`[data-hours-card="${person.user_id}"]`);
        assert.equal((await card.locator('[data-figure="total"]').innerText()).trim(), minutes_text(person.minutes, language), person.name);
        assert.equal(await card.locator('[data-figure="pending"]').count(), 0, person.name);
        assert.equal(minutes_text(await paid_minutes(page, person), language), minutes_text(person.minutes, language), person.name);
      }
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `decided-day-cuts-timesheets-${language}.png`) });
      const rows = (await exportHoursCsv(page, suite.host, `decided-day-cuts-${language}.csv`)).filter((row) => staff.some((person) => person.user_id === row[1]));
      const csv_minutes = (person) => rows.filter((row) => row[1] === person.user_id).reduce((total, row) => total + Math.round(Number(row[5]) * 60), 0);
      for (const person of staff) assert.equal(csv_minutes(person), person.minutes, person.name);
    });
  }
});
