// A restaurant's last month as its owner reads it, closed on Mondays: a
// waiter on the split shift only (11:00–23:00, planned as one shift with a
// 180-minute break deduction, the only way a day holding one shift can plan
// a split day), a cook on the split shift and the closing shift alternating
// by week (a weekly template, and the closing weeks planned as dated
// changes), and a barman on the closing shift only (18:00–02:00, past
// midnight, with a 30-minute break). All three are paid by the hour.
// Attendance, Timesheets, the hours CSV and the payroll preview show the same
// check-in, check-out and minutes for every planned day: a split day counts
// its first to its last punch less the break, and waits for no review. Real
// program and database, headless Chromium, English and Arabic; screenshots
// go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { watchCommand } from './fixture.mjs';
import { addEmployees, addPay, chooseLastMonth, month_day, month_end, month_start, openPayroll, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';
import { addPunches, addShifts, exportHoursCsv, monthTexts as texts, openTimesheets, plannedDays, settled } from './planned_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const restaurantShifts = [
  ['Split', '11:00', '23:00', 0, 180],
  ['Closing', '18:00', '02:00', 1, 30],
];
const staff = [
  { uid: 1, user_id: '401', name: 'Salma Nasser', roster: 'split', pay: { hourly: 4000 } },
  { uid: 2, user_id: '402', name: 'Karim Saleh', roster: 'rotating', pay: { hourly: 4500 } },
  { uid: 3, user_id: '403', name: 'Nour Haddad', roster: 'closing', pay: { hourly: 5000 } },
];

// Monday is 0, as the weekly templates count.
const weekday = (day) => (new Date(`${work_day(day)}T12:00:00`).getDay() + 6) % 7;
const month_length = Number(month_end.slice(8, 10));
const open_days = Array.from({ length: month_length }, (_, at) => at + 1).filter((day) => weekday(day) !== 0);
const shift_of = (person, day) => {
  if (person.roster === 'split') return 'Split';
  if (person.roster === 'closing') return 'Closing';
  return Math.floor((day - 1) / 7) % 2 === 0 ? 'Split' : 'Closing';
};

// Each planned day as worked: in before the shift, out on the split day's
// break and back, and out after it; the closing shift ends on the next
// date. The cook's punches on even dates are spelt with a "T", as a USB file
// stores them.
function worked_day(person, day) {
  const spell = (date, time) => (person.roster === 'rotating' && day % 2 === 0 ? `${date}T${time}` : `${date} ${time}`);
  const date = work_day(day);
  if (shift_of(person, day) === 'Split') {
    const punches = ['10:56:00', '15:03:00', '17:58:00', '23:02:00'].map((time) => spell(date, time));
    return { punches, clock_in: punches[0], clock_out: punches[3], minutes: 12 * 60 + 6 - 180 };
  }
  const punches = [spell(date, '17:55:00'), spell(month_day(-1, day + 1), '02:04:00')];
  return { punches, clock_in: punches[0], clock_out: punches[1], minutes: 8 * 60 + 9 - 30 };
}

const expected = staff.flatMap((person) =>
  open_days.map((day) => ({ person, user_id: person.user_id, date: work_day(day), shift: shift_of(person, day), ...worked_day(person, day) })),
);

async function seed(page, host) {
  const sql = (query, values = []) => suite.sql(page, query, values);
  await addEmployees(page, host, staff);
  const shift_ids = await addShifts(sql, restaurantShifts);
  for (const person of staff) {
    const usual = person.roster === 'closing' ? 'Closing' : 'Split';
    for (let day_of_week = 1; day_of_week < 7; day_of_week += 1) {
      await sql('INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) VALUES ($1, $2, $3, $4)', [person.uid, day_of_week, shift_ids.get(usual), month_start]);
    }
    for (const day of open_days) {
      if (shift_of(person, day) === usual) continue;
      await sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES ($1, $2, $3, 'scheduled')", [person.uid, work_day(day), shift_ids.get(shift_of(person, day))]);
    }
    await addPay(page, host, person.uid, person.pay);
  }
  await addPunches(
    sql,
    expected.flatMap((day) => day.punches.map((timestamp) => [day.user_id, timestamp])),
  );
  await tallyMonth(page, host);
}

const suite = sharedHost({ seed });
const { openPage, call } = suite;

const planned = expected.map((day) => [day.user_id, day.date, day.clock_in, day.clock_out, day.minutes]).sort();

// "9h 6m" and "9 س 6 د", as the pages write a number of minutes.
const minutes_text = (minutes, language) => (language === 'ar' ? `${Math.floor(minutes / 60)} س ${minutes % 60} د` : `${Math.floor(minutes / 60)}h ${minutes % 60}m`);
const clock = (timestamp, language) => {
  const hours = Number(timestamp.slice(11, 13));
  const suffix = hours >= 12 ? (language === 'ar' ? 'م' : 'PM') : language === 'ar' ? 'ص' : 'AM';
  return `${hours % 12 === 0 ? 12 : hours % 12}:${timestamp.slice(14, 16)} ${suffix}`;
};
const shown_date = (date) => date.split('-').reverse().join('/');
const strip_texts = {
  en: (hours) => `Total ${hours} · 0 exceptions`,
  ar: (hours) => `المجموع ${hours} · الاستثناءات: 0`,
};

// Each session row of one employee in the Sessions view, as its cells read.
async function session_rows(page, person, language) {
  await page.locator('[data-attendance-search]').fill(person.user_id);
  const count = expected.filter((day) => day.person === person).length;
  await page.waitForFunction(
    ({ count, name }) => {
      const rows = [...document.querySelectorAll('[data-view="sessions"] [data-row-id]')];
      return rows.length === count && rows.every((row) => row.innerText.includes(name));
    },
    { count, name: person.name },
  );
  const rows = await page.locator('[data-view="sessions"] [data-row-id]').evaluateAll((rows) =>
    rows.map((row) => {
      const text = (element) => element.innerText.replace(/\s+/g, ' ').trim();
      const cells = [...row.querySelectorAll(':scope > [role=cell]')];
      return { date: text(cells[3]), shift: text(cells[4]), timeline: text(cells[5]), hours: text(cells[6]), review: row.querySelector('[data-session-review]') !== null };
    }),
  );
  const arrow = language === 'ar' ? '←' : '→';
  const wanted = expected
    .filter((day) => day.person === person)
    .map((day) => ({ date: shown_date(day.date), shift: day.shift, timeline: `${clock(day.clock_in, language)} ${arrow} ${clock(day.clock_out, language)}`, hours: minutes_text(day.minutes, language), review: false }));
  const by_date = (a, b) => a.date.split('/').reverse().join('').localeCompare(b.date.split('/').reverse().join(''));
  assert.deepEqual(rows.sort(by_date), wanted.sort(by_date), person.name);
}

// Each day row of one employee's Timesheets card.
async function timesheet_rows(page, person, language) {
  const rows = await page.locator(`[data-hours-days="${person.user_id}"] [data-hours-day]`).evaluateAll((rows) =>
    rows.map((row) => {
      const text = (element) => element.innerText.replace(/\s+/g, ' ').trim();
      const cells = [...row.querySelectorAll(':scope > td')];
      return {
        date: row.getAttribute('data-hours-day'),
        in: text(cells[1]),
        out: text(cells[2]),
        hours: text(row.querySelector('[data-hours-text]') ?? cells[3]),
        shift: text(cells[5]),
        missing_punch: row.querySelector('[data-hours-missing-punch]') !== null,
      };
    }),
  );
  const wanted = expected
    .filter((day) => day.person === person)
    .map((day) => ({
      date: day.date,
      in: clock(day.clock_in, language),
      out: clock(day.clock_out, language),
      hours: `${minutes_text(day.minutes, language)} / ${minutes_text(day.shift === 'Split' ? 540 : 450, language)}`,
      shift: day.shift,
      missing_punch: false,
    }));
  assert.deepEqual(rows.sort((a, b) => a.date.localeCompare(b.date)), wanted, person.name);
}

describe("a restaurant's month: split and closing days agree in Attendance, Timesheets, the hours CSV and payroll", { timeout: 600_000 }, () => {
  test('the engine counts each split day first to last punch less its break and each closing night to its next-day check-out, none awaiting review; payroll pays each day those minutes', async () => {
    const page = await openPage();
    const days = await plannedDays(call, page);
    assert.deepEqual(days.map((day) => [day.user_id, day.date, day.clock_in, day.clock_out, day.minutes]).sort(), planned);
    assert.deepEqual(await call(page, 'get_pending_review_sessions', { startDate: month_start, endDate: month_end }), []);
    // Day by day, the payroll preview of that one day pays its minutes.
    for (const day of open_days) {
      const date = work_day(day);
      const { issues, entries } = await call(page, 'payroll_preview', { startDate: date, endDate: date, adjustments: [] });
      assert.deepEqual(issues, [], date);
      for (const person of staff) {
        const entry = entries.find((row) => row.user_id === person.uid);
        const worked = expected.find((row) => row.person === person && row.date === date);
        assert.equal(entry.minutes_regular + entry.minutes_overtime, worked.minutes, `${person.name} ${date}`);
        assert.equal(entry.days_present, 1, `${person.name} ${date}`);
      }
    }
  });

  for (const language of ['en', 'ar']) {
    test(`Attendance shows each planned day as one session with the engine's check-in, check-out and minutes, no punch missing (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US', viewport: { width: 1360, height: 2000 } });
      await page.getByRole('button', { name: texts[language].button }).click();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: texts[language].attendance }).click();
      await page.getByRole('tab', { name: texts[language].sessions, exact: true }).waitFor();
      // The month's total is the engine's, and no punch of a split day is
      // taken for an exception.
      const total = expected.reduce((sum, day) => sum + day.minutes, 0);
      await page.waitForFunction(
        (wanted) => document.querySelector('[data-exceptions-strip]')?.innerText.replace(/[\u2068\u2069]/g, '').replace(/\s+/g, ' ').trim() === wanted,
        strip_texts[language](minutes_text(total, language)),
      );
      for (const person of staff) {
        await session_rows(page, person, language);
        if (person.roster !== 'rotating') continue;
        await settled(page);
        await page.screenshot({ path: resolve(artifacts, `restaurant-sessions-${language}.png`) });
      }
    });
  }

  for (const language of ['en', 'ar']) {
    test(`Timesheets show every planned day with both punches and its minutes against the shift's (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await openTimesheets(page, language, staff);
      for (const person of staff) await timesheet_rows(page, person, language);
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `restaurant-timesheets-${language}.png`), fullPage: true });
    });
  }

  test('the hours CSV written from Timesheets holds the same check-in, check-out and hours per planned day', async () => {
    const page = await openPage({ locale: 'en-US' });
    await openTimesheets(page, 'en', staff);
    const rows = await exportHoursCsv(page, suite.host, 'restaurant-hours.csv');
    const written = rows.filter((row) => row[3] !== '').map((row) => [row[1], row[2], row[3], row[4], row[5]]);
    assert.deepEqual(written.sort(), expected.map((day) => [day.user_id, day.date, day.clock_in, day.clock_out, (day.minutes / 60).toFixed(2)]).sort());
  });

  for (const language of ['en', 'ar']) {
    test(`the payroll run pays each employee the month's minutes Timesheets count, no day left out (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await page.getByRole('button', { name: texts[language].button }).click();
      const previews = watchCommand(page, 'payroll_preview');
      await openPayroll(page);
      await chooseLastMonth(page);
      const { body } = await previews.next(1);
      assert.deepEqual(body.issues, []);
      for (const person of staff) {
        const entry = body.entries.find((row) => row.user_id === person.uid);
        const days = expected.filter((day) => day.person === person);
        assert.equal(entry.minutes_regular + entry.minutes_overtime, days.reduce((sum, day) => sum + day.minutes, 0), person.name);
        assert.equal(entry.days_present, days.length, person.name);
      }
      await page.locator('[data-payroll-page]').waitFor();
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `restaurant-payroll-${language}.png`), fullPage: true });
    });
  }
});
