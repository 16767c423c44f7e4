// The records page on the loopback host: real program, real database, the
// engine behind `punchtally` and `get_hours_summary`, a terminal simulator on
// 127.0.0.2 for the sync, headless Chromium. Screenshots of both views in
// English and Arabic go to ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { closeContexts, dialogRequests, noticeMark, queueDialogAnswers, sqlThroughPage, startBrowser, startHost, told } from './fixture.mjs';
import { startSimulators, terminalFixture } from './simulators.mjs';
import { dateField, dateFieldText } from './date_field.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
let host;
let simulators;
const contexts = [];

const pad = (n) => String(n).padStart(2, '0');
// The computer's date when the shop is seeded, not when the file was loaded,
// so that a run passing midnight seeds the day the page then calls today.
const localToday = () => {
  const now = new Date();
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
};

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

async function openWorkspace({ clock = false, prepare = undefined, ...options } = {}) {
  const context = await startBrowser({ viewport: { width: 1366, height: 860 }, ...options });
  contexts.push(context);
  const page = await context.newPage();
  // Routes that must be in place before the first request.
  if (prepare) await prepare(page);
  // A clock the test can move on; it runs as usual until the test pauses it.
  if (clock) await page.clock.install();
  // Every recalculation the program asks for, seen at the bridge.
  page.recalculations = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/ipc/punchtally')) page.recalculations.push(JSON.parse(request.postData() || '{}'));
  });
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  return page;
}

async function seed(page) {
  for (const table of ['attendance_sessions', 'attendance_day_evaluations', 'attendance', 'shift_assignments', 'managed_devices', 'users']) {
    await sql(page, `DELETE FROM ${table}`);
  }
  for (const [uid, user_id, name] of [
    [1, '101', 'Amal Nasser'],
    [2, '102', 'Basem Fahmy'],
    [3, '103', '=cmd'],
  ]) {
    await sql(page, "INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES ($1, $2, $3, 0, 0, datetime('now'))", [uid, user_id, name]);
  }
  await sql(
    page,
    "INSERT INTO shift_assignments (user_id, date, shift_id, name, color, start_time, end_time, status, note) VALUES (1, '2025-03-03', NULL, 'Morning', 'primary', '08:00', '16:00', 'scheduled', '')",
  );
  const punches = [
    ['2025-03-03 08:20:00', '101', 0, 'A1', null],
    ['2025-03-03 16:00:00', '101', 1, 'A1', null],
    ['2025-03-04 08:00:00', '101', 0, 'A1', null],
    ['2025-03-05 09:00:00', '102', 0, 'A1', null],
    ['2025-03-05 17:00:00', '102', 1, 'A1', null],
    ['2025-03-05 17:00:00', '102', 1, 'B2', null],
    ['2025-03-06 10:00:00', '103', 0, 'B2', null],
    ['2025-03-06 18:00:00', '103', 1, 'B2', null],
    ['2025-03-07 09:00:00', '102', 0, 'A1', '2025-03-08 10:00:00'],
    ['2025-03-07 17:00:00', '102', 1, 'A1', '2025-03-08 10:00:00'],
    [`${localToday()}T07:30:00`, '101', 0, 'B2', null],
  ];
  for (const [timestamp, user_id, punch, serial, deleted_at] of punches) {
    await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, deleted_at) VALUES ($1, $2, 1, '', $3, $4, $5)", [
      timestamp,
      user_id,
      punch,
      serial,
      deleted_at,
    ]);
  }
}

const rowIds = (page) => page.locator('[data-row-id]').evaluateAll((rows) => rows.map((row) => row.dataset.rowId));
const sessionNames = (page) =>
  page.locator('[data-row-id] [role="cell"]:nth-child(3) .truncate').evaluateAll((cells) => cells.map((cell) => cell.textContent.trim()));

async function openRecords(page) {
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Attendance|الحضور)/ }).click();
  await page.locator('[data-attendance-page]').waitFor();
}

async function chooseOption(page, label, option) {
  await page.getByRole('combobox', { name: label }).click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

async function chooseView(page, name) {
  await page.getByRole('tab', { name, exact: true }).click();
}

async function runPalette(page, label) {
  await page.keyboard.press('Control+k');
  const input = page.getByTestId('command-palette').getByRole('combobox');
  await input.waitFor();
  await input.fill(label);
  await page.getByTestId('command-palette').getByRole('option', { name: new RegExp(label) }).first().click();
}

const settled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
// The recalculations over the records' own dates, from their first day.
const recordsRebuilds = (page) => page.recalculations.filter((call) => call.fromDate === '2025-03-03').length;
const summaryDone = (page) => page.waitForFunction(() => document.querySelector('[data-summary-loading]') === null);

describe('records page', () => {
  before(async () => {
    host = await startHost();
    simulators = await startSimulators([
      {
        address: A,
        fixture: terminalFixture('SIM-A', {
          punches: [
            { uid: 1, user_id: '101', timestamp: '2025-03-08 08:00:00', status: 1, punch: 0 },
            { uid: 1, user_id: '101', timestamp: '2025-03-08 16:00:00', status: 1, punch: 1 },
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

  test('sessions newest first; one repair recalculation; preferences after a reload', async () => {
    const page = await openWorkspace();
    await openRecords(page);
    await page.locator('[data-row-id]').first().waitFor();
    await summaryDone(page);
    assert.deepEqual((await sessionNames(page)).slice(0, 5), ['Amal Nasser', '=cmd', 'Basem Fahmy', 'Amal Nasser', 'Amal Nasser']);
    // The derived sessions were never computed: one rebuild of the records'
    // dates, then none. (The dashboard, open first, rebuilds today's unseen
    // punch on its own.)
    assert.equal(recordsRebuilds(page), 1);
    await chooseView(page, 'Records');
    await page.locator('[data-view="records"]').waitFor();
    await chooseOption(page, 'Group by', 'By employee');
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await openRecords(page);
    await page.locator('[data-view="records"] [data-group]').first().waitFor();
    await summaryDone(page);
    assert.equal(recordsRebuilds(page), 1);
    await chooseOption(page, 'Group by', 'No grouping');
    await chooseView(page, 'Sessions');
  });

  test('the first load shows eight placeholder rows until the punches arrive', async () => {
    // The page's first read of every punch is held at the bridge until the
    // placeholders have been seen.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const page = await openWorkspace({
      prepare: (page) =>
        page.route('**/ipc/plugin%3Asql%7Cselect', async (route) => {
          if ((route.request().postData() ?? '').includes(' FROM attendance ORDER BY timestamp DESC')) await held;
          await route.continue();
        }),
    });
    try {
      await openRecords(page);
      await page.locator('[data-placeholder-row]').first().waitFor();
      assert.equal(await page.locator('[data-placeholder-row]').count(), 8);
      assert.equal(await page.locator('[data-row-id]').count(), 0);
    } finally {
      release();
    }
    await page.locator('[data-row-id]').first().waitFor();
    assert.equal(await page.locator('[data-placeholder-row]').count(), 0);
    await page.unroute('**/ipc/plugin%3Asql%7Cselect');
  });

  test('Today shows the "T" punch; terminal, search, "%_" and review filters; the trash returns to active', async () => {
    const page = await openWorkspace();
    await openRecords(page);
    await page.locator('[data-row-id]').first().waitFor();
    const all = (await rowIds(page)).length;
    await chooseOption(page, 'Period', 'Today');
    await page.waitForFunction(() => document.querySelectorAll('[data-row-id]').length === 1);
    assert.match(await page.locator('[data-timeline]').first().innerText(), /7:30 AM/);
    await chooseOption(page, 'Period', 'All time');
    await page.waitForFunction((count) => document.querySelectorAll('[data-row-id]').length === count, all);

    await chooseOption(page, 'Records shown', 'Deleted');
    await page.waitForFunction(() => document.querySelectorAll('[data-row-id][data-deleted]').length === 1);
    await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Employees/ }).click();
    await openRecords(page);
    await page.waitForFunction(() => document.querySelectorAll('[data-row-id][data-deleted]').length === 0);
    assert.equal(await page.getByRole('combobox', { name: 'Records shown' }).innerText(), 'Active');

    await chooseOption(page, 'Terminal', 'B2');
    await page.waitForFunction((count) => document.querySelectorAll('[data-row-id]').length < count, all);
    await chooseOption(page, 'Terminal', 'All terminals');
    await page.getByLabel('Search attendance').fill('basem');
    await page.waitForFunction(() => document.querySelectorAll('[data-row-id]').length === 1);
    await page.getByLabel('Search attendance').fill('%_');
    await page.getByText('No matches for “%_”').waitFor();
    await page.getByLabel('Search attendance').fill('');
    await page.waitForFunction((count) => document.querySelectorAll('[data-row-id]').length === count, all);
    await chooseOption(page, 'Review flag', 'Approved');
    await page.getByText('No matches').waitFor();
    await chooseOption(page, 'Review flag', 'All flags');
  });

  test('chips with counts, exceptions with the strip, grouping with hours, sorting, Shift+click and the header box', async () => {
    const page = await openWorkspace();
    await openRecords(page);
    await page.locator('[data-row-id]').first().waitFor();
    await summaryDone(page);
    await page.locator('[data-chip="late"]').waitFor();
    assert.equal(await page.locator('[data-chip="late"]').innerText(), 'Late\n1');
    assert.equal(await page.locator('[data-chip="duplicate"]').innerText(), 'Duplicate\n2');
    await page.locator('[data-exceptions-strip]').click();
    await page.waitForFunction(() => document.querySelector('[data-exceptions-strip]')?.getAttribute('aria-pressed') === 'true');
    assert.match(await page.locator('[data-exceptions-strip]').innerText(), /Total \d+h \d+m/);
    const exceptional = await rowIds(page);
    assert.ok(exceptional.length >= 1);
    await page.locator('[data-exceptions-strip]').click();

    await chooseOption(page, 'Group by', 'By employee');
    await page.locator('[data-group]').first().waitFor();
    assert.deepEqual(
      await page.locator('[data-group]').evaluateAll((groups) => groups.map((group) => group.getAttribute('aria-expanded'))),
      ['true', 'false', 'false'],
    );
    assert.match(await page.locator('[data-group]').first().locator('[data-group-hours]').innerText(), /^\d+h \d+m$/);
    await chooseOption(page, 'Group by', 'No grouping');

    await chooseView(page, 'Records');
    await page.locator('[data-sort-key="name"]').click();
    const names = await page.locator('[data-row-id] [role="cell"]:nth-child(3)').evaluateAll((cells) => cells.map((cell) => cell.textContent.trim()));
    assert.deepEqual(names, [...names].sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase())));
    await page.locator('[data-sort-key="timestamp"]').click();

    const ids = await rowIds(page);
    await page.locator(`[data-row-id="${ids[1]}"] [role="cell"]:nth-child(3)`).click({ modifiers: ['Shift'] });
    await page.locator(`[data-row-id="${ids[3]}"] [role="cell"]:nth-child(3)`).click({ modifiers: ['Shift'] });
    const selected = await page.locator('[data-row-id][aria-selected="true"]').evaluateAll((rows) => rows.map((row) => row.dataset.rowId));
    assert.deepEqual(selected, ids.slice(1, 4));
    await page.locator('[data-select-all]').click();
    assert.equal(await page.locator('[data-row-id][aria-selected="true"]').count(), ids.length);
    await page.locator('[data-select-all]').click();
    assert.equal(await page.locator('[data-row-id][aria-selected="true"]').count(), 0);
    await chooseView(page, 'Sessions');
  });

  test('exports the shown rows or the two selected ones, quoted, with a byte-order mark and the formula guard', async () => {
    const page = await openWorkspace();
    await openRecords(page);
    await page.locator('[data-row-id]').first().waitFor();
    await chooseView(page, 'Records');
    const shown = (await rowIds(page)).length;
    const first = join(host.home, 'Documents', 'all.csv');
    await queueDialogAnswers(page, host, [first]);
    const exporting = noticeMark(page);
    await page.locator('[data-export-button]').click();
    await told(page, `Exported ${shown} records`, { since: exporting });
    const text = readFileSync(first, 'utf8');
    assert.equal(text.charCodeAt(0), 0xfeff);
    const lines = text.slice(1).split('\n');
    assert.equal(lines[0], '"Date and time","Employee number","Name","Type"');
    assert.equal(lines.length, shown + 1);
    assert.ok(lines.some((line) => line.includes('"\'=cmd"')));
    assert.ok(!text.endsWith('\n'));
    const request = (await dialogRequests(page, host)).at(-1);
    assert.equal(request.operation, 'save');
    assert.ok(request.options.defaultPath.startsWith(join(host.home, 'Documents', 'attendance_')), request.options.defaultPath);
    assert.match(request.options.defaultPath, /\/attendance_\d{4}-\d{2}-\d{2}\.csv$/);

    const ids = await rowIds(page);
    await page.locator(`[data-row-id="${ids[0]}"] [role="cell"]:nth-child(3)`).click();
    await page.locator(`[data-row-id="${ids[2]}"] [role="cell"]:nth-child(3)`).click();
    const second = join(host.home, 'Documents', 'two.csv');
    await queueDialogAnswers(page, host, [second]);
    const exportingAgain = noticeMark(page);
    await page.locator('[data-export-button]').click();
    await told(page, 'Exported 2 records', { since: exportingAgain });
    assert.equal(readFileSync(second, 'utf8').slice(1).split('\n').length, 3);
    await chooseView(page, 'Sessions');
  });

  test('imports a USB file from the More menu, opens the wizard from the palette, and opens the absence dialog', async () => {
    const page = await openWorkspace();
    await openRecords(page);
    await page.locator('[data-row-id]').first().waitFor();
    const file = join(host.root, '1_attlog.dat');
    writeFileSync(file, '102\t2025-03-09 09:15:00\t1\t0\t1\t0\r\n102\t2025-03-09 17:15:00\t1\t1\t1\t0\r\n');
    await page.route('**/ipc/plugin%3Adialog%7Copen', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(file) }));
    await page.locator('[data-more-button]').click();
    await page.getByRole('menuitem', { name: 'Import USB' }).click();
    await page.locator('[data-usb-import=select]').waitFor();
    await page.getByRole('button', { name: 'Choose File' }).click();
    await page.locator('[data-usb-import=preview]').waitFor();
    await page.locator('[data-usb-import=preview]').getByRole('button').last().click();
    await page.locator('[data-usb-import=confirm]').waitFor();
    await page.locator('[data-usb-import=confirm]').getByRole('button').last().click();
    await page.locator('[data-usb-import=done]').waitFor();
    await page.waitForFunction(() => [...document.querySelectorAll('[data-row-id]')].some((row) => row.textContent.includes('09/03/2025')));

    await runPalette(page, 'Import USB');
    await page.locator('[data-usb-import=select]').waitFor();
    await page.keyboard.press('Escape');

    await runPalette(page, 'Record absence');
    const dialog = page.getByRole('dialog').filter({ hasText: 'Record absence' });
    await dialog.waitFor();
    // Dated today, in the computer's calendar.
    const today = await page.evaluate(() => {
      const now = new Date();
      return `${String(now.getDate()).padStart(2, '0')}/${String(now.getMonth() + 1).padStart(2, '0')}/${now.getFullYear()}`;
    });
    assert.equal(await dateFieldText(dateField(dialog, 'Date')), today);
    await page.keyboard.press('Escape');
  });

  test('a reversed range warns for six seconds and shows every record', async () => {
    const page = await openWorkspace({ clock: true });
    await openRecords(page);
    await page.locator('[data-row-id]').first().waitFor();
    const shown = await page.locator('[data-records-count]').innerText();
    const type = async (label, [day, month, year]) => {
      const field = page.getByRole('group', { name: label, exact: true });
      for (const [part, digits] of [['Day', day], ['Month', month], ['Year', year]]) {
        await field.getByRole('spinbutton', { name: part, exact: true }).click();
        await page.keyboard.type(digits);
      }
    };
    await type('From date', ['10', '03', '2025']);
    // From here the page's time moves only when the test moves it: on a busy
    // machine the warning's six seconds could pass in real time before the
    // test has looked at it.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1_000));
    const typing = noticeMark(page);
    await type('To date', ['01', '03', '2025']);
    const warned = await told(page, null, { since: typing, shown: 'range warning' });
    assert.equal(warned.text, 'Date range is invalid — showing all records');
    assert.equal(await page.locator('[data-records-count]').innerText(), shown);
    // On screen for as long as it says, the page's time moved by the test.
    const warning = page.locator('[data-range-warning]');
    await page.clock.runFor(3_000);
    assert.equal(await warning.count(), 1);
    await page.clock.runFor(3_500);
    await warning.waitFor({ state: 'detached' });
  });

  test('Sync runs the shell sync against the terminal simulator and shows the new punches', async () => {
    const page = await openWorkspace();
    await sql(page, 'INSERT INTO managed_devices (serial, device_name, ip, port, password, enabled, sync_attendance, sync_users) VALUES ($1, $2, $3, $4, 0, 1, 1, 0)', [
      'SIM-A',
      'Entrance',
      A,
      simulators.port,
    ]);
    await openRecords(page);
    await page.locator('[data-row-id]').first().waitFor();
    await page.locator('[data-sync-button]').click();
    await page.waitForFunction(() => [...document.querySelectorAll('[data-row-id]')].some((row) => row.textContent.includes('08/03/2025')));
  });

  test('a damaged stored preference gives the defaults', async () => {
    const page = await openWorkspace();
    await page.evaluate(() => localStorage.setItem('morvanta-attendance-prefs', '{"viewMode":"grid","sortDir":"asc","quickFilter":"late"'));
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await openRecords(page);
    await page.locator('[data-view="sessions"] [data-row-id]').first().waitFor();
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('morvanta-attendance-prefs')).viewMode), 'sessions');
  });

  // For each shown text equal to `name`: whether its first character is drawn
  // to the left of its second, as a Latin name reads.
  const nameReadsForward = (page, name) =>
    page.evaluate((text) => {
      const walker = document.createTreeWalker(document.querySelector('[data-attendance-page]'), NodeFilter.SHOW_TEXT);
      const found = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.textContent !== text) continue;
        const left = (at) => {
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + 1);
          return range.getBoundingClientRect().left;
        };
        found.push(left(0) < left(1));
      }
      return found;
    }, name);
  const assertNameReadsForward = async (page, name) => {
    const reads = await nameReadsForward(page, name);
    assert.ok(reads.length > 0 && reads.every(Boolean), `${name}: ${reads.join()}`);
  };

  test('screenshots of both views in English and Arabic; Arabic right to left with Latin digits, by keyboard', async () => {
    for (const language of ['en', 'ar']) {
      const page = await openWorkspace({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await openRecords(page);
      await page.locator('[data-row-id]').first().waitFor();
      await summaryDone(page);
      await settled(page);
      const dir = await page.evaluate(() => document.documentElement.dir || 'ltr');
      // At 1366 px the tabs and every filter share one line; only the search may move below.
      const tops = await page.locator('[data-filter-row] > :not(label)').evaluateAll((items) => items.map((item) => item.getBoundingClientRect().top));
      assert.ok(tops.length >= 8 && tops.every((top) => Math.abs(top - tops[0]) < 4), tops.join());
      await page.screenshot({ path: `${artifacts}/records-sessions-${language}.png` });
      // The view tabs by keyboard: the next tab is to the right in English, to
      // the left in Arabic; Records comes after Hours.
      await page.getByRole('tab', { name: language === 'ar' ? 'الجلسات' : 'Sessions', exact: true }).focus();
      await page.keyboard.press(language === 'ar' ? 'ArrowLeft' : 'ArrowRight');
      await page.locator('[data-view="hours"]').waitFor();
      await page.keyboard.press(language === 'ar' ? 'ArrowLeft' : 'ArrowRight');
      await page.locator('[data-view="records"] [data-row-id]').first().waitFor();
      // Two rows picked by keyboard: focus, Enter, arrow down, Enter.
      await page.locator('[data-row-id]').first().focus();
      await page.keyboard.press('Enter');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      assert.equal(await page.locator('[data-row-id][aria-selected="true"]').count(), 2);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/records-records-${language}.png` });
      if (language === 'ar') {
        assert.equal(dir, 'rtl');
        assert.match(await page.locator('[data-records-count]').innerText(), /[0-9]/);
        assert.doesNotMatch(await page.locator('[data-attendance-page]').innerText(), /[٠-٩]/);
        await assertNameReadsForward(page, '=cmd');
      }
      await chooseView(page, language === 'ar' ? 'الجلسات' : 'Sessions');
      // A name that starts with a sign keeps its own order on a right-to-left page.
      if (language === 'ar') await assertNameReadsForward(page, '=cmd');
    }
  });
});
