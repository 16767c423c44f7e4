// The dashboard and its leave dialog on the loopback host: real program, real
// database, the engine behind `punchtally` for the late days, a terminal
// simulator on 127.0.0.2 for the sync, headless Chromium. Dates are relative
// to the run. Screenshots of the dashboard and the leave dialog in English and
// Arabic go to ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { clearDerivedTables, closeContexts, dismissToasts, invokeThroughPage, noticeMark, sqlThroughHost, sqlThroughPage, startBrowser, startHost, told } from './fixture.mjs';
import { startSimulators, terminalFixture } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
let host;
let simulators;
const contexts = [];

const pad = (n) => String(n).padStart(2, '0');
const dateText = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
const daysAgo = (n) => {
  const now = new Date();
  return dateText(new Date(now.getFullYear(), now.getMonth(), now.getDate() - n, 12));
};

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);
const call = (page, name, args = {}) => invokeThroughPage(page, host, name, args);

async function openWorkspace(options = {}) {
  const context = await startBrowser({ viewport: { width: 1366, height: 900 }, ...options });
  contexts.push(context);
  const page = await context.newPage();
  // Every call of the page, seen at the bridge: name and arguments.
  page.calls = [];
  page.on('request', (request) => {
    const match = /\/ipc\/([^?]+)$/.exec(request.url());
    if (match) page.calls.push({ name: decodeURIComponent(match[1]), args: request.postData() });
  });
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  await page.locator('[data-dashboard-page]').waitFor();
  return page;
}

const callsNamed = (page, name) => page.calls.filter((entry) => entry.name === name).map((entry) => JSON.parse(entry.args || '{}'));

// Three employees scheduled today by their weekly template; Amal came late
// today and on two earlier days, Basem on time; two pending requests and an
// approved one.
async function seed(page) {
  await clearDerivedTables(page, host);
  for (const table of ['attendance_day_evaluations', 'attendance', 'shift_templates', 'shift_assignments', 'leave_requests', 'managed_devices', 'users']) {
    await sql(page, `DELETE FROM ${table}`);
  }
  for (const [uid, user_id, name] of [
    [1, '101', 'Amal Nasser'],
    [2, '102', 'Basem Fahmy'],
    [3, '103', 'Carim Saleh'],
  ]) {
    await sql(page, "INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES ($1, $2, $3, 0, 0, datetime('now'))", [uid, user_id, name]);
    for (let day = 0; day < 7; day++) {
      await sql(page, "INSERT INTO shift_templates (user_id, day_of_week, shift_id, name, color, start_time, end_time, effective_from) VALUES ($1, $2, NULL, 'Morning', 'primary', '08:00', '16:00', '2020-01-06')", [
        uid,
        day,
      ]);
    }
  }
  const punches = [];
  for (const back of [0, 2, 5]) punches.push([`${daysAgo(back)} 08:40:00`, '101', 0]);
  for (const back of [2, 5]) punches.push([`${daysAgo(back)} 16:00:00`, '101', 1]);
  for (const back of [0, 1, 2, 3]) punches.push([`${daysAgo(back)} 07:55:00`, '102', 0]);
  for (const back of [1, 2, 3]) punches.push([`${daysAgo(back)} 16:05:00`, '102', 1]);
  for (const [timestamp, user_id, punch] of punches) {
    await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ($1, $2, 1, '', $3, 'A1')", [timestamp, user_id, punch]);
  }
  await call(page, 'punchtally', { fromDate: daysAgo(13), toDate: daysAgo(0), userId: null, dryRun: false, skipFinalizedPeriods: true });
  for (const [uid, name, status, start, end] of [
    [2, 'Basem Fahmy', 'pending', daysAgo(-3), daysAgo(-4)],
    [3, 'Carim Saleh', 'pending', daysAgo(-7), daysAgo(-7)],
    [1, 'Amal Nasser', 'approved', daysAgo(9), daysAgo(8)],
  ]) {
    await sql(page, "INSERT INTO leave_requests (user_id, user_name, leave_type, start_date, end_date, status) VALUES ($1, $2, 'annual', $3, $4, $5)", [uid, name, start, end, status]);
  }
}


// Waits until the card's count-up has come to rest on the figure (on its way
// it passes the figures below).
async function cardShows(page, id, text) {
  await page.waitForFunction(
    ([card, expected]) => document.querySelector(`[data-stat-card="${card}"] [data-stat-value][aria-busy="false"]`)?.textContent === expected,
    [id, text],
  );
}

async function openLeaveDialog(page) {
  await page.locator('[data-stat-card="pending"] [data-stat-open]').click();
  await page.locator('[data-leave-dialog]').waitFor();
  await page.locator('[data-leave-list] [data-leave-placeholder]').first().waitFor({ state: 'detached' });
}

async function typeDate(page, label, [day, month, year]) {
  const field = page.locator('[data-leave-dialog]').getByRole('group', { name: label, exact: true });
  for (const [part, digits] of [['Day', day], ['Month', month], ['Year', year]]) {
    await field.getByRole('spinbutton', { name: part, exact: true }).click();
    await page.keyboard.type(digits);
  }
}

const parts = (date) => [date.slice(8, 10), date.slice(5, 7), date.slice(0, 4)];

async function chooseEmployee(page, name) {
  await page.locator('[data-leave-employee]').click();
  await page.keyboard.type(name.split(' ')[0]);
  await page.getByRole('option', { name, exact: true }).click();
}

const settled = (page) =>
  page.waitForFunction(
    () => document.getAnimations().every((animation) => animation.playState !== 'running') && document.querySelector('[data-stat-value][aria-busy="true"]') === null,
  );

describe('dashboard', () => {
  before(async () => {
    host = await startHost();
    simulators = await startSimulators([
      {
        address: A,
        fixture: terminalFixture('SIM-A', {
          punches: [
            { uid: 3, user_id: '103', timestamp: `${daysAgo(0)} 08:05:00`, status: 1, punch: 0 },
            { uid: 3, user_id: '103', timestamp: `${daysAgo(1)} 08:00:00`, status: 1, punch: 0 },
          ],
        }),
      },
    ]);
    const page = await openWorkspace();
    await seed(page);
  });

  // An earlier case's window left open goes on working against the shared
  // host (its connection and sync passes) while the next case seeds.
  afterEach(async () => {
    await closeContexts(contexts);
  });

  after(async () => {
    await closeContexts(contexts);
    await simulators?.stop();
    await host?.stop();
  });

  test('the cards match the backend figures and the counts; attention items; today', async () => {
    const page = await openWorkspace();
    const stats = await call(page, 'get_dashboard_stats', { shiftStart: '09:00', days: 14 });
    const [{ count: records }] = await sql(page, 'SELECT COUNT(*) AS count FROM attendance WHERE deleted_at IS NULL');
    assert.ok(stats.late_total >= 3, `late days: ${stats.late_total}`);
    assert.equal(stats.coverage_scheduled, 3);
    assert.equal(stats.pending_count, 2);
    await cardShows(page, 'records', String(records));
    await cardShows(page, 'late', String(stats.late_total));
    await cardShows(page, 'coverage', `${Math.round(stats.coverage_today)}%`);
    await cardShows(page, 'pending', '2');
    assert.equal(await page.locator('[data-stat-card="late"]').getByText('Last 14 days').count(), 1);
    // Amal's check-in of today has no check-out yet: a record to review, as the badge counts.
    assert.deepEqual(await page.locator('[data-attention-item]').evaluateAll((items) => items.map((item) => item.dataset.attentionItem)), ['records', 'leaves', 'late', 'coverage']);
    const badge = await page.getByTestId('badge-anomalies').textContent();
    assert.match(await page.locator('[data-attention-item="records"]').innerText(), new RegExp(`^${badge} attendance records? needs? review`));
    assert.match(await page.locator('[data-attention-item="leaves"]').innerText(), /2 leave requests awaiting approval/);
    assert.match(await page.locator('[data-attention-item="coverage"]').innerText(), new RegExp(`Coverage dropped to ${Math.round(stats.coverage_today)}%`));
    assert.equal(await page.locator('[data-today-text]').innerText(), `${stats.coverage_present} of 3 scheduled people checked in today.`);
    // The page asked the backend with the settings' shift start and the window.
    assert.deepEqual(callsNamed(page, 'get_dashboard_stats').at(-1), { shiftStart: '09:00', days: 14 });
    // Another window reloads with it.
    await page.getByRole('combobox', { name: 'Period' }).click();
    await page.getByRole('option', { name: '7 days', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('[data-stat-card="late"]')?.textContent.includes('Last 7 days'));
    // The card may name the window before its call has left the page.
    while (callsNamed(page, 'get_dashboard_stats').at(-1)?.days !== 7) await page.waitForTimeout(50);
    assert.deepEqual(callsNamed(page, 'get_dashboard_stats').at(-1), { shiftStart: '09:00', days: 7 });
  });

  test('"Review records" opens Attendance filtered to late; "Open schedule" opens the scheduler', async () => {
    const page = await openWorkspace();
    await page.locator('[data-attention-action="late"]').click();
    await page.locator('[data-attendance-page]').waitFor();
    await page.locator('[data-chip="late"][aria-pressed="true"]').waitFor();
    assert.equal(await page.getByRole('tab', { name: 'Records', exact: true }).getAttribute('aria-selected'), 'true');
    await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Dashboard/ }).click();
    await page.locator('[data-attention-action="coverage"]').click();
    await page.locator('section[data-page="scheduler"]:not([hidden])').waitFor();
    assert.equal(await page.locator('section[data-page="dashboard"]').getAttribute('hidden'), '');
  });

  test('a trend chart opens with its figures', async () => {
    const page = await openWorkspace();
    await cardShows(page, 'pending', '2');
    await page.getByRole('button', { name: 'View Late Arrivals trend' }).click();
    const dialog = page.locator('[data-trend-dialog]');
    await dialog.locator('[data-line-chart] canvas').waitFor();
    const stats = await call(page, 'get_dashboard_stats', { shiftStart: '09:00', days: 14 });
    const figures = await dialog.locator('[data-trend-figures] div').evaluateAll((rows) => rows.map((row) => row.innerText.replace(/\s+/g, ' ').trim()));
    const average = new Intl.NumberFormat('en-u-nu-latn', { maximumFractionDigits: 1 }).format(stats.late_total / 14);
    assert.deepEqual(figures, [`Total ${stats.late_total}`, `Average ${average}`]);
    // The chart's code and styles come as their own files within the page's policy.
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    await page.screenshot({ path: `${artifacts}/dashboard-trend-en.png` });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // Coverage speaks of its latest value.
    await page.getByRole('button', { name: 'View Shift Coverage trend' }).click();
    assert.match(await dialog.locator('[data-trend-figures]').innerText(), /Latest/);
  });

  test('Sync runs the shell sync against the terminal simulator and reloads the figures', async () => {
    const page = await openWorkspace();
    await sql(page, 'INSERT INTO managed_devices (serial, device_name, ip, port, password, enabled, sync_attendance, sync_users) VALUES ($1, $2, $3, $4, 0, 1, 1, 0)', [
      'SIM-A',
      'Entrance',
      A,
      simulators.port,
    ]);
    const [{ count: before }] = await sql(page, 'SELECT COUNT(*) AS count FROM attendance WHERE deleted_at IS NULL');
    await cardShows(page, 'records', String(before));
    await page.locator('[data-dashboard-sync]').click();
    await cardShows(page, 'records', String(before + 2));
    await page.waitForFunction(() => /Last synced/.test(document.querySelector('[data-terminal-last-sync]')?.textContent ?? ''));
    assert.ok(callsNamed(page, 'get_dashboard_stats').length >= 2);
    // The window, connected now, registers the terminal again on its next
    // pass: it closes before the row goes.
    await closeContexts(contexts);
    await sqlThroughHost(host, 'DELETE FROM managed_devices');
  });

  test('approving a request drops Pending Leaves and the attention count by one', async () => {
    const page = await openWorkspace();
    await cardShows(page, 'pending', '2');
    await openLeaveDialog(page);
    assert.equal(await page.locator('[data-leave-subtitle]').innerText(), '2 Pending');
    const approving = noticeMark(page);
    await page.locator('[data-leave-row][data-status="pending"]').filter({ hasText: 'Carim Saleh' }).locator('[data-leave-approve]').click();
    await told(page, 'Leave approved', { since: approving });
    await cardShows(page, 'pending', '1');
    await page.waitForFunction(() => document.querySelector('[data-attention-item="leaves"]')?.textContent.includes('1 leave request awaiting approval'));
    assert.equal(await page.locator('[data-leave-subtitle]').innerText(), '1 Pending');
  });

  test('a new request: an empty end date sends the start; it shows pending and the count rises', async () => {
    const page = await openWorkspace();
    await cardShows(page, 'pending', '1');
    await openLeaveDialog(page);
    await chooseEmployee(page, 'Amal Nasser');
    await typeDate(page, 'Start date', parts(daysAgo(-20)));
    const requesting = noticeMark(page);
    await page.getByRole('button', { name: 'Request Leave' }).click();
    await told(page, 'Leave requested', { since: requesting });
    const [sent] = callsNamed(page, 'create_leave_request');
    assert.deepEqual(sent, { input: { user_id: 1, leave_type: 'annual', start_date: daysAgo(-20), end_date: daysAgo(-20), reason: '' } });
    await page.locator('[data-leave-row][data-status="pending"]').filter({ hasText: 'Amal Nasser' }).waitFor();
    await cardShows(page, 'pending', '2');
  });

  test('the end before the start shows the message and sends nothing', async () => {
    const page = await openWorkspace();
    await openLeaveDialog(page);
    await chooseEmployee(page, 'Basem Fahmy');
    await typeDate(page, 'Start date', parts(daysAgo(-10)));
    await typeDate(page, 'End date', parts(daysAgo(-8)));
    await page.getByRole('button', { name: 'Request Leave' }).click();
    await page.locator('[data-leave-error]').getByText('End date must be on or after start date').waitFor();
    assert.equal(callsNamed(page, 'create_leave_request').length, 0);
  });

  test('rejecting two selected sends one bulk call; an empty name shows "#" and the uid', async () => {
    const page = await openWorkspace();
    await sql(page, "INSERT INTO leave_requests (user_id, user_name, leave_type, start_date, end_date, status) VALUES (77, '', 'sick', $1, $1, 'approved')", [daysAgo(20)]);
    await openLeaveDialog(page);
    await page.locator('[data-leave-row]').filter({ hasText: '#77' }).waitFor();
    assert.equal(await page.locator('[data-leave-row]').filter({ hasText: '#77' }).locator('[data-leave-select]').count(), 0);
    const pending = page.locator('[data-leave-row][data-status="pending"]');
    assert.equal(await pending.count(), 2);
    await pending.nth(0).locator('[data-leave-select]').click();
    await pending.nth(1).locator('[data-leave-select]').click();
    assert.equal(await page.locator('[data-leave-selected-count]').innerText(), 'Selected: 2');
    const rejecting = noticeMark(page);
    await page.locator('[data-leave-bulk-reject]').click();
    await told(page, 'Leave rejected', { since: rejecting });
    await page.locator('[data-leave-bulk]').waitFor({ state: 'detached' });
    const bulk = callsNamed(page, 'bulk_update_leave_status');
    assert.equal(bulk.length, 1);
    assert.equal(bulk[0].status, 'rejected');
    assert.equal(bulk[0].ids.length, 2);
    await cardShows(page, 'pending', '0');
    assert.equal(await page.locator('[data-leave-select-all]').count(), 0);
  });

  test('screenshots in English and Arabic; Arabic right to left, Latin digits, by keyboard', async () => {
    // Two pending requests again for the pictures.
    const setup = await openWorkspace();
    await sql(setup, "UPDATE leave_requests SET status = 'pending' WHERE user_id IN (2, 3)");
    for (const language of ['en', 'ar']) {
      const page = await openWorkspace({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await cardShows(page, 'pending', '2');
      await settled(page);
      await page.screenshot({ path: `${artifacts}/dashboard-${language}.png`, fullPage: true });
      const text = await page.locator('[data-dashboard-page]').innerText();
      assert.doesNotMatch(text, /[٠-٩]/);
      if (language === 'ar') assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
      // The pending card by keyboard: focus, Enter; the dialog takes the focus.
      await page.locator('[data-stat-card="pending"] [data-stat-open]').focus();
      await page.keyboard.press('Enter');
      await page.locator('[data-leave-dialog]').waitFor();
      await page.locator('[data-leave-list] [data-leave-placeholder]').first().waitFor({ state: 'detached' });
      const dates = await page.locator('[data-leave-row] [data-leave-dates]').first().innerText();
      assert.match(dates, language === 'ar' ? /←/ : /→/);
      assert.doesNotMatch(await page.locator('[data-leave-dialog]').innerText(), /[٠-٩]/);
      // Select all by keyboard, then clear, then close with Escape.
      await page.locator('[data-leave-select-all]').focus();
      await page.keyboard.press('Space');
      await page.locator('[data-leave-bulk]').waitFor();
      await settled(page);
      await page.screenshot({ path: `${artifacts}/leave-dialog-${language}.png` });
      await page.keyboard.press('Space');
      await page.locator('[data-leave-bulk]').waitFor({ state: 'detached' });
      await page.keyboard.press('Escape');
      await page.locator('[data-leave-dialog]').waitFor({ state: 'detached' });
      await dismissToasts(page);
    }
  });
});
