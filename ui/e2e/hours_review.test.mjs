// The hours view and the review of derived sessions on the loopback host:
// real program, real database, the engine behind `get_hours_summary`,
// `punchtally` and `review_attendance_session`, headless Chromium. Dates are
// relative to the run. Screenshots in English and Arabic go to ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import {
  clearDerivedTables,
  closeContexts,
  dismissToasts,
  heldToast,
  invokeThroughPage,
  isolated,
  noticeMark,
  queueDialogAnswers,
  sqlThroughPage,
  startBrowser,
  startHost,
  told,
} from './fixture.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let host;
const contexts = [];

const pad = (n) => String(n).padStart(2, '0');
const dayText = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const daysAgo = (count) => {
  const now = new Date();
  return dayText(new Date(now.getFullYear(), now.getMonth(), now.getDate() - count, 12));
};
const shownDate = (text) => text.split('-').reverse().join('/');
const D1 = daysAgo(3);
const D2 = daysAgo(2);

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

async function openWorkspace({ locale = 'en-US' } = {}) {
  const context = await startBrowser({ viewport: { width: 1366, height: 900 }, locale });
  contexts.push(context);
  const page = await context.newPage();
  // Every command the page sends, with its arguments, in order.
  page.commands = [];
  page.on('request', (request) => {
    const match = /\/ipc\/([^/?]+)$/.exec(request.url());
    if (match && !match[1].startsWith('plugin')) page.commands.push({ name: decodeURIComponent(match[1]), args: JSON.parse(request.postData() || '{}') });
  });
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  return page;
}

// Amal works a scheduled 08:00–16:00 on both days (short by 30 minutes on the
// first); Basem works two unscheduled days awaiting review; "=cmd" has a lone
// punch, so a day without hours.
async function seed(page) {
  await clearDerivedTables(page, host);
  for (const table of ['attendance_day_evaluations', 'attendance', 'shift_assignments', 'users']) await sql(page, `DELETE FROM ${table}`);
  for (const [uid, user_id, name] of [
    [1, '201', 'Amal Nasser'],
    [2, '202', 'Basem "B" Fahmy'],
    [3, '203', '=cmd'],
  ]) {
    await sql(page, "INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES ($1, $2, $3, 0, 0, datetime('now'))", [uid, user_id, name]);
  }
  // The catalogue's Morning shift without graces or a break, so a short day
  // is short by exactly what is missing.
  await sql(page, 'UPDATE shift_defs SET grace_period_in_mins = 0, grace_period_out_mins = 0, break_deduction_mins = 0 WHERE id = 1');
  for (const date of [D1, D2]) {
    await sql(
      page,
      "INSERT INTO shift_assignments (user_id, date, shift_id, name, color, start_time, end_time, status, note) VALUES (1, $1, 1, 'Morning', 'success', '08:00', '16:00', 'scheduled', '')",
      [date],
    );
  }
  const punches = [
    [`${D1} 08:00:00`, '201', 0],
    [`${D1} 15:30:00`, '201', 1],
    [`${D2} 08:00:00`, '201', 0],
    [`${D2} 16:00:00`, '201', 1],
    [`${D1} 09:00:00`, '202', 0],
    [`${D1} 17:00:00`, '202', 1],
    [`${D2} 09:00:00`, '202', 0],
    [`${D2} 17:00:00`, '202', 1],
    [`${D1} 10:00:00`, '203', 0],
  ];
  for (const [timestamp, user_id, punch] of punches) {
    await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ($1, $2, 1, '', $3, 'A1')", [timestamp, user_id, punch]);
  }
  await invokeThroughPage(page, host, 'punchtally', { fromDate: D1, toDate: D2, userId: null, dryRun: false, skipFinalizedPeriods: true });
  await sql(page, "UPDATE attendance_sessions SET needs_admin_review = 1, review_status = 'PENDING' WHERE user_id = '202'");
}

async function openAttendance(page) {
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Attendance|الحضور)/ }).click();
  await page.locator('[data-attendance-page]').waitFor();
}

async function runPalette(page, label) {
  await page.keyboard.press('Control+k');
  const input = page.getByTestId('command-palette').getByRole('combobox');
  await input.waitFor();
  await input.fill(label);
  await page.getByTestId('command-palette').getByRole('option', { name: new RegExp(label) }).first().click();
}

async function openHours(page) {
  await openAttendance(page);
  await page.getByRole('tab', { name: 'Hours', exact: true }).click();
  await page.locator('[data-hours-card]').first().waitFor();
}

async function openCard(page, user_id) {
  const card = page.locator(`[data-hours-card="${user_id}"]`);
  if ((await card.locator('[data-hours-card-toggle]').getAttribute('aria-expanded')) !== 'true') await card.locator('[data-hours-card-toggle]').click();
  await card.locator('[data-hours-days]').waitFor();
  return card;
}

const flags = async (page, user_id) => (await sql(page, 'SELECT approved FROM attendance WHERE user_id = $1 ORDER BY id', [user_id])).map((row) => row.approved);
const settled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

describe('hours view and session review', () => {
  before(async () => {
    host = await startHost();
    const page = await openWorkspace();
    await seed(page);
  });

  // A case's window left open goes on working against the shared host
  // while the next case seeds.
  afterEach(async () => {
    await closeContexts(contexts);
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
  });

  test('an hours intent raised before the page loaded and the palette\'s "View hours" open the hours tab', async () => {
    const page = await openWorkspace();
    // With the dashboard as the first page the attendance page has not run
    // when the shell's quick action raises the request; without one the
    // attendance page is the first page, and the request comes from another.
    if ((await page.locator('[data-attendance-page]').count()) > 0) {
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Employees/ }).click();
    }
    await runPalette(page, 'View working hours');
    await page.locator('[data-attendance-page][data-view="hours"] [data-hours-card]').first().waitFor();
    assert.equal(await page.getByRole('tab', { name: 'Hours', exact: true }).getAttribute('aria-selected'), 'true');

    await page.getByRole('tab', { name: 'Records', exact: true }).click();
    await page.locator('[data-attendance-page][data-view="records"]').waitFor();
    await runPalette(page, 'View hours');
    await page.locator('[data-attendance-page][data-view="hours"] [data-hours-card]').first().waitFor();
  });

  test('a card reads 7h 30m / 8h 0m with the badge −0h 30m; Approve day, then Undo', async () => {
    const page = await openWorkspace();
    await openHours(page);
    const card = await openCard(page, '201');
    const first = card.locator(`[data-hours-day="${D1}"]`);
    assert.equal(await first.locator('[data-hours-text]').innerText(), '7h 30m / 8h 0m');
    assert.equal(await first.locator('[data-hours-missing]').innerText(), '−0h 30m');
    await first.locator('[data-hours-missing]').hover();
    await page.getByRole('tooltip').filter({ hasText: '30 minutes missing after grace periods' }).waitFor();

    const second = card.locator(`[data-hours-day="${D2}"]`);
    await second.locator('[data-hours-approve]').click();
    const toast = await heldToast(page, `Approved day ${shownDate(D2)}`);
    await second.locator('[data-hours-status="badge"]').waitFor();
    assert.deepEqual(await flags(page, '201'), [0, 0, 1, 1]);
    await toast.getByRole('button', { name: 'Undo' }).click();
    await second.locator('[data-hours-approve]').waitFor();
    assert.deepEqual(await flags(page, '201'), [0, 0, 0, 0]);
    await dismissToasts(page);
  });

  test('Approve all arms with its counts, then approves only the days with hours', async () => {
    const page = await openWorkspace();
    await openHours(page);
    const card = await openCard(page, '201');
    const button = page.locator('[data-approve-all]');
    await button.click();
    await page.waitForFunction(() => document.querySelector('[data-approve-all]')?.textContent?.includes('Confirm: approve 4 day(s) for 2 employee(s)'));
    await button.click();
    const toast = await heldToast(page, 'Approved 8 complete shifts');
    assert.deepEqual(await flags(page, '201'), [1, 1, 1, 1]);
    assert.deepEqual(await flags(page, '202'), [1, 1, 1, 1]);
    assert.deepEqual(await flags(page, '203'), [0]);
    await card.locator(`[data-hours-day="${D2}"] [data-hours-status="badge"]`).waitFor();
    await toast.getByRole('button', { name: 'Undo' }).click();
    await card.locator(`[data-hours-day="${D2}"] [data-hours-approve]`).waitFor();
    for (const user_id of ['201', '202']) assert.deepEqual(await flags(page, user_id), [0, 0, 0, 0]);
    await dismissToasts(page);
  });

  test('Export Hours writes a byte-order mark and guarded, quoted cells through the save dialog', async () => {
    const page = await openWorkspace();
    await openHours(page);
    const path = join(host.home, 'Documents', 'hours.csv');
    await queueDialogAnswers(page, host, [path]);
    const exporting = noticeMark(page);
    await page.locator('[data-export-hours]').click();
    await told(page, 'Exported 5 rows', { since: exporting });
    const text = readFileSync(path, 'utf8');
    assert.equal(text.charCodeAt(0), 0xfeff);
    const lines = text.slice(1).split('\n');
    assert.equal(lines.length, 6);
    assert.equal(lines[0], '"Name","Employee number","Date","In","Out","Hours","Expected hours","Missing minutes","Overtime","Shift","Late","Incomplete","Minutes awaiting review"');
    assert.ok(lines.some((line) => line.startsWith(`"Basem ""B"" Fahmy","202","${D1}"`)));
    assert.ok(lines.some((line) => line.startsWith(`"'=cmd","203","${D1}"`)));
    const requests = await invokeThroughPage(page, host, 'test_dialog_requests');
    assert.match(requests.at(-1).options.defaultPath, /\/Documents\/hours_\d{4}-\d{2}-\d{2}\.csv$/);
    assert.ok(requests.at(-1).options.defaultPath.startsWith(join(host.home, 'Documents', 'hours_')));
  });

  test('both attendance exports write the overtime the time card shows for an unscheduled employee; screenshots in both languages', async () => {
    const cells = (line) => line.slice(1, -1).split('","');
    const overtime_column = 8;
    for (const language of ['en', 'ar']) {
      const page = await openWorkspace({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await openAttendance(page);
      await page.getByRole('tab', { name: language === 'ar' ? 'الساعات' : 'Hours', exact: true }).click();
      const card = await openCard(page, '202');
      // What the time card shows, "—" standing for none.
      const shown = {};
      for (const date of [D1, D2]) {
        const text = (await card.locator(`[data-hours-day="${date}"] td:nth-child(5)`).innerText()).trim();
        shown[date] = text === '—' ? '' : text;
      }
      assert.deepEqual(shown, { [D1]: '', [D2]: '' });
      assert.equal((await card.locator('[data-figure="overtime"]').innerText()).trim(), '—');
      await settled(page);
      await page.screenshot({ path: `${artifacts}/hours-unscheduled-overtime-${language}.png` });

      const hours_path = join(host.home, 'Documents', `hours-overtime-${language}.csv`);
      await queueDialogAnswers(page, host, [hours_path]);
      const exportingHours = noticeMark(page);
      await page.locator('[data-export-hours]').click();
      await told(page, null, { since: exportingHours, shown: 'toast' });
      await dismissToasts(page);
      await page.getByRole('tab', { name: language === 'ar' ? 'الجلسات' : 'Sessions', exact: true }).click();
      await page.locator('[data-view="sessions"] [data-row-id]').first().waitFor();
      const sessions_path = join(host.home, 'Documents', `sessions-overtime-${language}.csv`);
      await queueDialogAnswers(page, host, [sessions_path]);
      const exportingSessions = noticeMark(page);
      await page.locator('[data-export-button]').click();
      await told(page, null, { since: exportingSessions, shown: 'toast' });
      await dismissToasts(page);

      for (const path of [hours_path, sessions_path]) {
        const bytes = readFileSync(path);
        assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], path);
        const rows = bytes.subarray(3).toString('utf8').split('\n').slice(1).map(cells);
        const basem = rows.filter((row) => row[1] === '202');
        assert.deepEqual(Object.fromEntries(basem.map((row) => [row[2], row[overtime_column]])), shown, path);
      }
      await page.context().close();
    }
  });

  test('Print Time Card prints the window; under print media only the time card shows', async () => {
    const page = await openWorkspace();
    await openHours(page);
    // The sheet is built for printing only.
    assert.equal(await page.locator('[data-time-card-sheet]').count(), 0);
    await page.evaluate(() => {
      window.__printed = 0;
      window.print = () => (window.__printed += 1);
    });
    await page.locator('[data-print-hours]').click();
    assert.equal(await page.evaluate(() => window.__printed), 1);
    await page.emulateMedia({ media: 'print' });
    const sheet = page.locator('[data-time-card-sheet]');
    assert.equal(await sheet.isVisible(), true);
    assert.match(await sheet.innerText(), /Time Card — All time/);
    assert.match(await sheet.innerText(), /Totals/);
    for (const hidden of ['[data-hours-view]', '[data-testid=sidebar]', '[data-approve-all]', '[role=tablist]']) {
      assert.equal(await page.locator(hidden).first().isVisible(), false, hidden);
    }
    await page.screenshot({ path: `${artifacts}/hours-print-en.png`, fullPage: true });
    await page.emulateMedia({ media: 'screen' });
    assert.equal(await sheet.isVisible(), false);
    await page.evaluate(() => window.dispatchEvent(new Event('afterprint')));
    await sheet.waitFor({ state: 'detached' });
  });

  test('the hours tab and the time cards by keyboard, right to left in Arabic; screenshots in both languages', async () => {
    for (const language of ['en', 'ar']) {
      const page = await openWorkspace({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await openAttendance(page);
      // The next tab lies to the right in English, to the left in Arabic.
      await page.getByRole('tab', { name: language === 'ar' ? 'الجلسات' : 'Sessions', exact: true }).focus();
      await page.keyboard.press(language === 'ar' ? 'ArrowLeft' : 'ArrowRight');
      await page.locator('[data-view="hours"] [data-hours-card]').first().waitFor();
      const toggle = page.locator('[data-hours-card="201"] [data-hours-card-toggle]');
      await toggle.focus();
      await page.keyboard.press('Enter');
      await page.locator('[data-hours-days="201"]').waitFor();
      assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
      await settled(page);
      await page.screenshot({ path: `${artifacts}/hours-view-${language}.png` });
      assert.equal(await page.evaluate(() => document.documentElement.dir || 'ltr'), language === 'ar' ? 'rtl' : 'ltr');
      const name = await page.locator('[data-hours-card="201"] [data-hours-card-toggle] .truncate').first().boundingBox();
      const total = await page.locator('[data-hours-card="201"] [data-figure="total"]').boundingBox();
      // The name leads the row: left of the figures in English, right of them in Arabic.
      assert.equal(name.x > total.x, language === 'ar');
      assert.doesNotMatch(await page.locator('[data-hours-view]').innerText(), /[٠-٩]/);
      // Durations carry the units of the interface language.
      const total_text = await page.locator('[data-hours-card="201"] [data-figure="total"]').innerText();
      assert.match(total_text, language === 'ar' ? /^\d+ س \d+ د$/ : /^\d+h \d+m$/);

      // The review dialog by keyboard: the day's button, then Escape.
      await page.locator('[data-hours-card="202"] [data-hours-card-toggle]').focus();
      await page.keyboard.press('Enter');
      await page.locator(`[data-hours-card="202"] [data-hours-day="${D1}"] [data-hours-review]`).focus();
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      await settled(page);
      await page.screenshot({ path: `${artifacts}/hours-review-${language}.png` });
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }
  });

  test('approving a day its payroll period finalized while the review was open names the period, in both languages; screenshots', async () => {
    const refusal = {
      en: 'This date is inside finalized payroll period "Closed week"',
      ar: `هذا التاريخ داخل فترة الرواتب المعتمدة "${isolated('Closed week')}"`,
    };
    for (const language of ['en', 'ar']) {
      const page = await openWorkspace({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await openAttendance(page);
      await page.getByRole('tab', { name: language === 'ar' ? 'الساعات' : 'Hours', exact: true }).click();
      const card = await openCard(page, '202');
      await card.locator(`[data-hours-day="${D1}"] [data-hours-review]`).click();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      await sql(page, "INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('Closed week', $1, $1, 'finalized')", [D1]);
      try {
        const saving = noticeMark(page);
        await dialog.locator('[data-review-save]').click();
        await told(page, refusal[language], { since: saving, shown: 'toast' });
        await settled(page);
        await page.screenshot({ path: `${artifacts}/hours-review-finalized-${language}.png` });
      } finally {
        await sql(page, "UPDATE payroll_periods SET status = 'draft' WHERE name = 'Closed week'");
        await sql(page, "DELETE FROM payroll_periods WHERE name = 'Closed week'");
      }
      const stored = await sql(page, 'SELECT review_status FROM attendance_sessions WHERE user_id = $1 AND work_date = $2', ['202', D1]);
      assert.deepEqual(stored.map((row) => row.review_status), ['PENDING']);
    }
  });

  test('a session rebuilt meanwhile is not reviewed; Adjust Times opens the correction dialog; Approve reviews, recalculates that employee and day and says so', async () => {
    const page = await openWorkspace();
    await openHours(page);
    const card = await openCard(page, '202');
    // The engine rebuilds the second day after the page read it.
    await invokeThroughPage(page, host, 'punchtally', { fromDate: D2, toDate: D2, userId: '202', dryRun: false, skipFinalizedPeriods: true });
    const reviewing = noticeMark(page);
    await card.locator(`[data-hours-day="${D2}"] [data-hours-review]`).click();
    await told(page, 'This attendance session changed or no longer exists. Refresh and try again.', { since: reviewing });
    assert.equal(await page.getByRole('dialog').count(), 0);
    await dismissToasts(page);

    // Adjust Times leaves the review for the correction of the day's punches.
    await card.locator(`[data-hours-day="${D1}"] [data-hours-review]`).click();
    const dialog = page.getByRole('dialog', { name: 'Review Attendance Session' });
    await dialog.waitFor();
    await dialog.locator('[data-review-action="modify"]').click();
    const correction = page.getByRole('dialog', { name: 'Fix punch times' });
    await correction.waitFor();
    assert.match(await correction.locator('[data-correction-subtitle]').innerText(), /Basem "B" Fahmy/);
    await page.keyboard.press('Escape');
    await correction.waitFor({ state: 'detached' });

    await card.locator(`[data-hours-day="${D1}"] [data-hours-review]`).click();
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /Basem "B" Fahmy/);
    page.commands.length = 0;
    const approving = noticeMark(page);
    await dialog.locator('[data-review-save]').click();
    await told(page, 'Session approved', { since: approving });
    const names = page.commands.map((command) => command.name);
    const review = names.indexOf('review_attendance_session');
    assert.ok(review >= 0);
    assert.equal(page.commands[review].args.action.action, 'approve');
    const recalculation = page.commands.findIndex((command, index) => index > review && command.name === 'punchtally');
    assert.ok(recalculation > review);
    assert.deepEqual(page.commands[recalculation].args, { fromDate: D1, toDate: D1, userId: '202', dryRun: false, skipFinalizedPeriods: true });
    await dialog.waitFor({ state: 'detached' });
    const stored = await sql(page, 'SELECT review_status FROM attendance_sessions WHERE user_id = $1 AND work_date = $2', ['202', D1]);
    assert.ok(stored.every((row) => row.review_status !== 'PENDING'));
  });
});
