// A split day worked only for its lunch half is stored by the engine at 0
// minutes (11:00 to 13:59, less the shift's 180-minute break). Attendance
// takes that day as the engine settled it: opened, shown again after another
// page wrote, and opened in a new window, it recalculates nothing. A punch
// stored after the day's calculation makes it stale: the next opening
// recalculates once, and the one after takes the rebuilt day as it is.
// Recalculations are counted by the page's own calls. Real program and
// database, headless Chromium; screenshots in English and Arabic go to
// ui/e2e-artifacts/.
import { afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, invokeThroughHost, openHostPage, openSidebarPage, sqlThroughHost, startHost } from './fixture.mjs';
import { addPunches, addShifts, settled } from './planned_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const words = {
  en: JSON.parse(readFileSync(resolve('../locales/en.json'), 'utf8')),
  ar: JSON.parse(readFileSync(resolve('../locales/ar.json'), 'utf8')),
};

const date = '2025-03-03';
const month = { fromDate: '2025-03-01', toDate: '2025-03-31', userId: null };

let host;
const contexts = [];

// The lunch half of the waiter's split day, calculated by the engine.
async function seed() {
  const sql = (query, values = []) => sqlThroughHost(host, query, values);
  await sql("INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES (1, '401', 'Salma Nasser', 0, 0, datetime('now'))");
  const shifts = await addShifts(sql, [['Split', '11:00', '23:00', 0, 180]]);
  for (let day_of_week = 0; day_of_week < 7; day_of_week += 1) {
    await sql('INSERT INTO shift_templates (user_id, day_of_week, shift_id, effective_from) VALUES (1, $1, $2, $3)', [day_of_week, shifts.get('Split'), '2025-01-01']);
  }
  await addPunches(sql, [
    ['401', `${date} 11:00:00`],
    ['401', `${date} 13:59:00`],
  ]);
  await invokeThroughHost(host, 'punchtally', month);
}

async function stored_day() {
  const [user] = await invokeThroughHost(host, 'get_hours_summary', { fromDate: date, toDate: date, userIds: null });
  const [{ clock_in, clock_out, minutes, missing_punch, settled }] = user.days;
  return { clock_in, clock_out, minutes, missing_punch, settled };
}

// A window on Attendance's Hours view, with the recalculations its reads of
// the hours ask for (all employees, no one alone) listed as they are asked.
async function openAttendance(locale, text) {
  const page = await openHostPage(host, contexts, { locale });
  const recalculations = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/ipc/punchtally')) return;
    const body = JSON.parse(request.postData() ?? '{}');
    if (body.userId === null) recalculations.push(body);
  });
  await openSidebarPage(page, text['nav.attendance'], '[data-attendance-page]');
  await page.getByRole('tab', { name: text['attendance.tab.hours'], exact: true }).click();
  return { page, recalculations };
}

// The hours card of the employee under `name`: its name is the summary's, so
// it shows once the read of the hours, and any recalculation it asked for, is
// done.
const hoursCard = (page, name) => page.locator(`section[data-hours-card="401"][aria-label="${name}"]`).waitFor();

describe('Attendance on a day the engine settled at 0 minutes', { timeout: 600_000 }, () => {
  afterEach(async () => {
    await closeContexts(contexts);
    await host?.stop();
    host = null;
  });

  for (const [locale, language] of [
    ['en-US', 'en'],
    ['ar-EG', 'ar'],
  ]) {
    test(`recalculates it neither when opened twice nor when shown again, and once after a punch came in later; ${language}`, async () => {
      const text = words[language];
      host = await startHost();
      await seed();
      assert.deepEqual(await stored_day(), { clock_in: `${date} 11:00:00`, clock_out: `${date} 13:59:00`, minutes: 0, missing_punch: false, settled: true });

      const first = await openAttendance(locale, text);
      await hoursCard(first.page, 'Salma Nasser');
      // Another page writes while Attendance is hidden: shown again, it reads
      // its data once more.
      await openSidebarPage(first.page, text['nav.users'], '[data-users-page]');
      await first.page.locator('[data-user-id="1"] [role=cell]').nth(1).click();
      await first.page.locator('[data-sheet-edit]').click();
      const form = first.page.locator('[data-employee-sheet=edit]');
      await form.locator('input[name=name]').fill('Salma Haddad');
      await form.getByRole('button', { name: text['common.save'] }).click();
      await form.waitFor({ state: 'detached' });
      await openSidebarPage(first.page, text['nav.attendance'], '[data-attendance-page]');
      await hoursCard(first.page, 'Salma Haddad');
      assert.deepEqual(first.recalculations, []);
      await closeContexts(contexts);

      const second = await openAttendance(locale, text);
      await hoursCard(second.page, 'Salma Haddad');
      assert.deepEqual(second.recalculations, []);
      await second.page.locator('[data-hours-card="401"] [data-hours-card-toggle]').click();
      await second.page.locator(`[data-hours-days="401"] [data-hours-day="${date}"]`).waitFor();
      await settled(second.page);
      await second.page.screenshot({ path: resolve(artifacts, `settled-day-${language}.png`) });
      await closeContexts(contexts);

      // The evening's check-in stored after the day's calculation, as a sync
      // that ran no recalculation leaves it.
      await sqlThroughHost(host, "UPDATE attendance_sessions SET calculated_at = datetime('now', '-1 minute')");
      await addPunches((query, values) => sqlThroughHost(host, query, values), [['401', `${date} 19:00:00`]]);
      assert.equal((await stored_day()).settled, false);
      const stale = await openAttendance(locale, text);
      await hoursCard(stale.page, 'Salma Haddad');
      assert.equal(stale.recalculations.length, 1);
      assert.equal((await stored_day()).settled, true);
      await closeContexts(contexts);

      const after = await openAttendance(locale, text);
      await hoursCard(after.page, 'Salma Haddad');
      assert.deepEqual(after.recalculations, []);
    });
  }
});
