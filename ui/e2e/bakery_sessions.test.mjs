// A bakery's planned shifts in the Sessions view: an early shift 04:00–12:00,
// a late one 12:00–20:00 with a 30-minute break, and a night baker
// 22:00–06:00, each given by weekly templates. Every planned day shows the
// check-in, check-out and minutes the engine's hours summary counts for it;
// an early worker without a template is paired by the business day, and the
// noon-to-dawn session that makes is flagged for review. Real program and
// database, headless Chromium, English and Arabic; screenshots go to
// ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { clearDerivedTables, closeContexts, invokeThroughPage, openHostPage, sqlThroughPage, startHost } from './fixture.mjs';
import { addBakeryShifts } from './bakery.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let host;
const contexts = [];

const staff = [
  [1, '301', 'Samir Haddad', 'Early'],
  [2, '302', 'Lina Aziz', 'Late'],
  [3, '303', 'Omar Khalil', 'Night'],
  [4, '304', 'Rami Fares', null],
];
// Monday 16 to Wednesday 18 November 2026; the night baker's second night is
// spelt with a "T", as a USB file stores it.
const punches = [
  ['301', '2026-11-16 04:02:10'],
  ['301', '2026-11-16 12:02:30'],
  ['301', '2026-11-17 04:02:00'],
  ['301', '2026-11-17 12:02:00'],
  ['301', '2026-11-18 04:01:00'],
  ['301', '2026-11-18 12:03:00'],
  ['302', '2026-11-16 11:58:59'],
  ['302', '2026-11-16 20:05:58'],
  ['302', '2026-11-17 12:01:00'],
  ['302', '2026-11-17 20:00:00'],
  ['303', '2026-11-16 21:58:10'],
  ['303', '2026-11-17 06:03:05'],
  ['303', '2026-11-17T21:57:00'],
  ['303', '2026-11-18T06:01:00'],
  ['304', '2026-11-16 04:02:00'],
  ['304', '2026-11-16 12:02:00'],
  ['304', '2026-11-17 04:02:00'],
  ['304', '2026-11-17 12:02:00'],
];

async function seed(page) {
  const sql = (query, values = []) => sqlThroughPage(page, host, query, values);
  await clearDerivedTables(page, host);
  for (const table of ['attendance_day_evaluations', 'attendance', 'shift_templates', 'shift_assignments', 'users']) await sql(`DELETE FROM ${table}`);
  const shift_ids = await addBakeryShifts(sql);
  for (const [uid, user_id, name, shift] of staff) {
    await sql("INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES ($1, $2, $3, 0, 0, datetime('now'))", [uid, user_id, name]);
    if (shift === null) continue;
    for (let weekday = 0; weekday < 7; weekday += 1) {
      await sql("INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) VALUES ($1, $2, $3, '2026-11-01')", [uid, weekday, shift_ids.get(shift)]);
    }
  }
  for (const [user_id, timestamp] of punches) {
    await sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ($1, $2, 1, '', 0, 'FRONT-1')", [timestamp, user_id]);
  }
  await invokeThroughPage(page, host, 'punchtally', { fromDate: '2026-11-15', toDate: '2026-11-18', userId: null, dryRun: false, skipFinalizedPeriods: true });
}

const shown_date = (date) => date.split('-').reverse().join('/');
const clock = (timestamp, language) => {
  const hours = Number(timestamp.slice(11, 13));
  const suffix = hours >= 12 ? (language === 'ar' ? 'م' : 'PM') : language === 'ar' ? 'ص' : 'AM';
  return `${hours % 12 === 0 ? 12 : hours % 12}:${timestamp.slice(14, 16)} ${suffix}`;
};

// Each row of the Sessions view as its cells read.
function session_rows(page) {
  return page.locator('[data-view="sessions"] [data-row-id]').evaluateAll((rows) =>
    rows.map((row) => {
      const text = (element) => element.innerText.replace(/\s+/g, ' ').trim();
      const cells = [...row.querySelectorAll(':scope > [role=cell]')];
      const review = row.querySelector('[data-session-review]');
      return {
        name: text(cells[2].querySelector('span')),
        date: text(cells[3]),
        shift: text(cells[4]),
        timeline: text(cells[5]),
        hours: text(cells[6]),
        review: review ? text(review) : null,
      };
    }),
  );
}

describe('a bakery\'s planned shifts in the Sessions view', { timeout: 600_000 }, () => {
  before(async () => {
    host = await startHost();
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
  });

  test('each planned day shows the engine\'s check-in, check-out and minutes; a noon-to-dawn session without a shift is flagged, in English and Arabic', async () => {
    const page = await openHostPage(host, contexts, { locale: 'en-US' });
    await seed(page);
    const summary = await invokeThroughPage(page, host, 'get_hours_summary', { fromDate: '2026-11-16', toDate: '2026-11-18', userIds: null });
    const planned = summary
      .filter((user) => user.user_id !== '304')
      .flatMap((user) => user.days.filter((day) => day.clock_in).map((day) => ({ user_id: user.user_id, name: user.name, ...day })));
    // The engine's own figures: eight hours an early day, the break off the
    // late days, 8 h 4 m a night.
    assert.deepEqual(
      planned.map((day) => [day.user_id, day.date, day.clock_in, day.clock_out, day.minutes]).sort(),
      [
        ['301', '2026-11-16', '2026-11-16 04:02:10', '2026-11-16 12:02:30', 480],
        ['301', '2026-11-17', '2026-11-17 04:02:00', '2026-11-17 12:02:00', 480],
        ['301', '2026-11-18', '2026-11-18 04:01:00', '2026-11-18 12:03:00', 482],
        ['302', '2026-11-16', '2026-11-16 11:58:59', '2026-11-16 20:05:58', 456],
        ['302', '2026-11-17', '2026-11-17 12:01:00', '2026-11-17 20:00:00', 449],
        ['303', '2026-11-16', '2026-11-16 21:58:10', '2026-11-17 06:03:05', 484],
        ['303', '2026-11-17', '2026-11-17T21:57:00', '2026-11-18T06:01:00', 484],
      ].sort(),
    );
    const minutes_text = (minutes) => `${Math.floor(minutes / 60)}h ${minutes % 60}m`;

    await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Attendance/ }).click();
    // Seven planned days, and three sessions of the early worker without a template.
    await page.waitForFunction(() => document.querySelectorAll('[data-view="sessions"] [data-row-id]').length === 10);
    const english = await session_rows(page);
    for (const day of planned) {
      const row = english.find((shown) => shown.name === day.name && shown.date === shown_date(day.date));
      assert.deepEqual(row, {
        name: day.name,
        date: shown_date(day.date),
        shift: staff.find(([, user_id]) => user_id === day.user_id)[3],
        timeline: `${clock(day.clock_in, 'en')} → ${clock(day.clock_out, 'en')}`,
        hours: minutes_text(day.minutes),
        review: null,
      });
    }
    assert.equal(english.filter((row) => row.name !== 'Rami Fares').length, planned.length);
    // Without a template, Monday's noon check-out and Tuesday's dawn check-in
    // are one business day of 16 hours: shown, and flagged for review.
    assert.deepEqual(
      english.filter((row) => row.name === 'Rami Fares').map(({ date, timeline, hours, review }) => [date, timeline, hours, review]),
      [
        ['17/11/2026', '12:02 PM → Missing punch', 'Incomplete', null],
        ['16/11/2026', '12:02 PM → 4:02 AM', '16h 0m', 'Needs review'],
        ['15/11/2026', '4:02 AM → Missing punch', 'Incomplete', null],
      ],
    );
    await page.screenshot({ path: resolve(artifacts, 'bakery-sessions-en.png') });

    await page.getByRole('button', { name: 'العربية' }).click();
    await page.getByRole('tab', { name: 'الجلسات', exact: true }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-view="sessions"] [data-row-id]').length === 10);
    const arabic = await session_rows(page);
    for (const day of planned) {
      const row = arabic.find((shown) => shown.name === day.name && shown.date === shown_date(day.date));
      assert.deepEqual([row.timeline, row.hours, row.review], [
        `${clock(day.clock_in, 'ar')} ← ${clock(day.clock_out, 'ar')}`,
        `${Math.floor(day.minutes / 60)} س ${day.minutes % 60} د`,
        null,
      ]);
    }
    assert.deepEqual(
      arabic.filter((row) => row.name === 'Rami Fares').map(({ date, timeline, hours, review }) => [date, timeline, hours, review]),
      [
        ['17/11/2026', '12:02 م ← بصمة ناقصة', 'غير مكتمل', null],
        ['16/11/2026', '12:02 م ← 4:02 ص', '16 س 0 د', 'بحاجة إلى مراجعة'],
        ['15/11/2026', '4:02 ص ← بصمة ناقصة', 'غير مكتمل', null],
      ],
    );
    await page.screenshot({ path: resolve(artifacts, 'bakery-sessions-ar.png') });
  });
});
