// The Sessions list of chosen dates reads as the list of every day. A night
// guard on Night (22:00–08:00) works the 4th of last month to 08:04 on the
// 5th and the 5th to the 6th; an assistant on Evening (16:00–00:00, break
// 30) works 15:52 to 00:02 after the 4th and 15:55 to 00:01 after the 5th.
// From the 5th on, the guard's list holds the 5th's night whole, on its
// shift, and nothing of the 4th; on the 5th alone the assistant's list holds
// the 5th's evening and not the 4th's, which the 4th alone shows with its
// shift and the engine's minutes, its break taken off. Real program and
// database, headless Chromium, English and Arabic; screenshots go to
// ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { dateField, typeDate } from './date_field.mjs';
import { addEmployees, month_end, month_start, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';
import { addPunches, addShifts, monthTexts as texts, settled } from './planned_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const guard = { uid: 1, user_id: '91', name: 'Hadi Guard' };
const assistant = { uid: 2, user_id: '92', name: 'Lina Assistant' };
const [fourth, fifth, sixth] = [work_day(4), work_day(5), work_day(6)];

async function seed(page, host) {
  const sql = (query, values = []) => suite.sql(page, query, values);
  await addEmployees(page, host, [guard, assistant]);
  const shifts = await addShifts(sql, [
    ['Night', '22:00', '08:00', 1, 0],
    ['Evening', '16:00', '00:00', 1, 30],
  ]);
  for (const [person, shift] of [
    [guard, 'Night'],
    [assistant, 'Evening'],
  ]) {
    for (const day of [fourth, fifth]) {
      await sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES ($1, $2, $3, 'scheduled')", [person.uid, day, shifts.get(shift)]);
    }
  }
  await addPunches(sql, [
    [guard.user_id, `${fourth} 21:58:00`],
    [guard.user_id, `${fifth} 08:04:00`],
    [guard.user_id, `${fifth} 21:57:00`],
    [guard.user_id, `${sixth} 08:01:00`],
    [assistant.user_id, `${fourth} 15:52:00`],
    [assistant.user_id, `${fifth} 00:02:00`],
    [assistant.user_id, `${fifth} 15:55:00`],
    [assistant.user_id, `${sixth} 00:01:00`],
  ]);
  await tallyMonth(page, host);
}

const suite = sharedHost({ seed });
const { openPage, call } = suite;

const words = {
  en: { from: 'From date', to: 'To date', missing: 'Missing punch', clock_in: 'Clock In', clock_out: 'Clock Out', show_punches: 'Show punches' },
  ar: { from: 'من تاريخ', to: 'إلى تاريخ', missing: 'بصمة ناقصة', clock_in: 'تسجيل دخول', clock_out: 'تسجيل خروج', show_punches: 'عرض البصمات' },
};
const minutes_text = (minutes, language) => (language === 'ar' ? `${Math.floor(minutes / 60)} س ${minutes % 60} د` : `${Math.floor(minutes / 60)}h ${minutes % 60}m`);
// "dd/mm/yyyy", as the list writes a date.
const shown_date = (date) => date.split('-').reverse().join('/');

// The engine's minutes of the employee's day.
async function engine_minutes(page, person, date) {
  const [summary] = await call(page, 'get_hours_summary', { fromDate: month_start, toDate: month_end, userIds: [person.user_id] });
  return summary.days.find((day) => day.date === date).minutes;
}

// The rows of the Sessions list: date, shift, timeline and hours as shown.
function session_rows(page) {
  return page.locator('[data-view="sessions"] [data-row-id]').evaluateAll((rows) =>
    rows.map((row) => {
      const cells = [...row.querySelectorAll(':scope > [role=cell]')].map((cell) => cell.innerText.replace(/\s+/g, ' ').trim());
      return { date: cells[3], shift: cells[4], timeline: cells[5], hours: cells[6] };
    }),
  );
}

// The list's rows once it shows exactly `dates`, one row each; a list that
// does not within a minute is compared as it stands.
async function rows_of_dates(page, dates) {
  const wanted = dates.map(shown_date);
  await page
    .waitForFunction(
      (dates) => {
        const rows = [...document.querySelectorAll('[data-view="sessions"] [data-row-id]')];
        return rows.length === dates.length && rows.every((row, at) => row.innerText.includes(dates[at]));
      },
      wanted,
      { timeout: 60_000 },
    )
    .catch(() => {});
  const rows = await session_rows(page);
  assert.deepEqual(rows.map((row) => row.date), wanted, JSON.stringify(rows));
  return rows;
}

// A date typed part by part may pass through a range that ends before it
// starts, whose warning stays six seconds: the picture is taken once it left.
async function settledList(page) {
  await page.locator('[data-range-warning]').waitFor({ state: 'detached' });
  await settled(page);
}

async function openSessions(page, language, person) {
  await page.getByRole('button', { name: texts[language].button }).click();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: texts[language].attendance }).click();
  await page.getByRole('tab', { name: texts[language].sessions, exact: true }).waitFor();
  await page.locator('[data-attendance-search]').fill(person.user_id);
}

describe('the Sessions list of chosen dates', { timeout: 600_000 }, () => {
  for (const language of ['en', 'ar']) {
    const t = words[language];

    test(`from the 5th on, the guard's night of the 5th shows whole on its shift and nothing of the 4th's night (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await openSessions(page, language, guard);
      await typeDate(page, dateField(page, t.from), fifth);
      const [night] = await rows_of_dates(page, [fifth]);
      assert.equal(night.shift, 'Night');
      assert.ok(!night.timeline.includes(t.missing), night.timeline);
      assert.equal(night.hours, minutes_text(await engine_minutes(page, guard, fifth), language));
      // Its punches: the evening's check-in and the morning's check-out.
      const row = page.locator('[data-view="sessions"] [data-row-id]').first();
      await row.getByRole('button', { name: t.show_punches, exact: true }).click();
      const punches = page.locator('[data-view="sessions"] [data-punch-of]');
      await punches.nth(1).waitFor();
      const types = await punches.evaluateAll((items) => items.map((item) => item.children[2].textContent.trim()));
      assert.deepEqual(types, [t.clock_in, t.clock_out]);
      await settledList(page);
      await page.screenshot({ path: resolve(artifacts, `filtered-sessions-night-${language}.png`) });
    });

    test(`the assistant's evening past midnight is listed on its own date, with its shift and break (${language})`, async () => {
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await openSessions(page, language, assistant);
      await typeDate(page, dateField(page, t.from), fifth);
      await typeDate(page, dateField(page, t.to), fifth);
      const [evening] = await rows_of_dates(page, [fifth]);
      assert.equal(evening.shift, 'Evening');
      assert.equal(evening.hours, minutes_text(await engine_minutes(page, assistant, fifth), language));
      await settledList(page);
      await page.screenshot({ path: resolve(artifacts, `filtered-sessions-fifth-${language}.png`) });

      await typeDate(page, dateField(page, t.from), fourth);
      await typeDate(page, dateField(page, t.to), fourth);
      const [before] = await rows_of_dates(page, [fourth]);
      assert.equal(before.shift, 'Evening');
      // 15:52 to 00:02 less the 30-minute break.
      assert.equal(await engine_minutes(page, assistant, fourth), 7 * 60 + 40);
      assert.equal(before.hours, minutes_text(7 * 60 + 40, language));
      await settledList(page);
      await page.screenshot({ path: resolve(artifacts, `filtered-sessions-fourth-${language}.png`) });
    });
  }
});
