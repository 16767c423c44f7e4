// Manual sessions and merges of split sessions on the records page, on the
// loopback host: real program, real database, the engine behind
// `punchtally`, headless Chromium. Screenshots of both dialogs in English and
// Arabic go to ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, focusMovedInto, heldToast, noticeMark, sqlThroughHost, sqlThroughPage, startBrowser, startHost, told } from './fixture.mjs';
import { dateField, dateFieldText, typeDate } from './date_field.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let host;
const contexts = [];
const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

async function openWorkspace({ locale = 'en-US' } = {}) {
  const context = await startBrowser({ viewport: { width: 1366, height: 860 }, locale });
  contexts.push(context);
  const page = await context.newPage();
  // Every recalculation the page asks for, seen at the bridge.
  page.recalculations = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/ipc/punchtally')) page.recalculations.push(JSON.parse(request.postData() ?? '{}'));
  });
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Attendance|الحضور)/ }).click();
  await page.locator('[data-attendance-page]').waitFor();
  // The page's first read has come back: its employees with its rows. A
  // dialog opened before would offer no employee to file the session under.
  await page.locator('[data-row-id]').first().waitFor();
  return page;
}

// The page's own date, read when a dialog offers it: a run that passes
// midnight must not expect the date the file started on.
const pageToday = (page) =>
  page.evaluate(() => {
    const now = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  });

// Tab onward until the element carrying `attribute` has the focus.
async function tabTo(page, attribute) {
  for (let step = 0; step < 6; step++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((name) => document.activeElement?.hasAttribute(name), attribute)) return;
  }
  assert.fail(`Tab never reached [${attribute}]`);
}

// Was the owner told `text` (of `kind`) after the mark `since`.
const toast = (page, text, since, kind = null) => told(page, text, { since, kind });
const settled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
const entries = (page, action) => sql(page, 'SELECT * FROM attendance_edit_log WHERE action = $1 ORDER BY id', [action]);

// Sessions 08:00–12:00 and 12:30–17:00 of Amal on the given date, and an
// evening one 19:00–23:00: the page pairs a business day's punches into one
// session unless they span more than the workspace's 10 hours, so the
// evening session is what keeps the first two apart. Their ids in order.
async function splitDay(page, date) {
  const ids = [];
  for (const [time, punch] of [
    ['08:00', 0],
    ['12:00', 1],
    ['12:30', 0],
    ['17:00', 1],
    ['19:00', 0],
    ['23:00', 1],
  ]) {
    await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ($1, '101', 1, '', $2, 'A1')", [`${date} ${time}:00`, punch]);
    ids.push((await sql(page, 'SELECT id FROM attendance WHERE timestamp = $1', [`${date} ${time}:00`]))[0].id);
  }
  return ids;
}

// Whether the characters of `text`, shown inside `scope`, are drawn one after
// the other from left to right.
function drawnLeftToRight(scope, text) {
  return scope.evaluate((element, wanted) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent.indexOf(wanted);
      if (at < 0) continue;
      const lefts = [...wanted].map((_, index) => {
        const range = document.createRange();
        range.setStart(node, at + index);
        range.setEnd(node, at + index + 1);
        return range.getBoundingClientRect().left;
      });
      return lefts.every((left, index) => index === 0 || left > lefts[index - 1]);
    }
    return null;
  }, text);
}

// The merge offered on the row of the session starting at `time` on `day` (dd/mm/yyyy).
async function openMerge(page, day, time) {
  const row = page.locator('[data-row-id]').filter({ hasText: day }).filter({ hasText: time });
  await row.waitFor();
  await row.locator('[data-row-control]').last().getByRole('button').click();
  await page.locator('[data-row-action="merge"]').click();
  await page.locator('[data-merge-dialog]').waitFor();
}

async function openAddSession(page, via = 'menu') {
  if (via === 'menu') {
    await page.locator('[data-more-button]').click();
    await page.locator('[data-more-add-session]').click();
  } else {
    await page.keyboard.press('Control+k');
    const input = page.getByTestId('command-palette').getByRole('combobox');
    await input.waitFor();
    await input.fill(via);
    // Enter runs the highlighted entry: on a busy machine the list may not be
    // filtered yet, and its first entry then is another command.
    await page.getByTestId('command-palette').locator('[data-command-id="attendance-add-session"][aria-selected="true"]').waitFor();
    await page.keyboard.press('Enter');
  }
  await page.locator('[data-add-session-dialog]').waitFor();
  await focusMovedInto(page, '[data-add-session-dialog]');
}

describe('manual sessions and merges', () => {
  before(async () => {
    host = await startHost();
    const seed = (query, values = []) => sqlThroughHost(host, query, values);
    for (const table of ['attendance_sessions', 'attendance_day_evaluations', 'attendance_edit_log', 'attendance', 'payroll_periods', 'users']) {
      await seed(`DELETE FROM ${table}`);
    }
    for (const [uid, user_id, name] of [
      [1, '101', 'Amal Nasser'],
      [2, '102', 'Basem Fahmy'],
    ]) {
      await seed("INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES ($1, $2, $3, 0, 0, datetime('now'))", [uid, user_id, name]);
    }
    for (const day of ['03', '04', '05', '06', '07']) {
      await seed("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ($1, '102', 1, '', 0, 'A1'), ($2, '102', 1, '', 1, 'A1')", [
        `2025-03-${day} 09:00:00`,
        `2025-03-${day} 17:00:00`,
      ]);
    }
    await seed("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('Jan', '2025-01-01', '2025-01-31', 'finalized')");
    await seed('INSERT OR REPLACE INTO app_settings (id, unscheduled_max_window_hours) VALUES (1, 10)');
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

  test('a manual session 22:00 to 06:00 on 2025-03-10: two "MANUAL" punches, an "add_session" entry, the 10th and 11th recalculated; Undo hides both', async () => {
    const page = await openWorkspace();
    await openAddSession(page);
    const dialog = page.locator('[data-add-session-dialog]');
    await typeDate(page, dateField(dialog, 'Date'), '2025-03-10');
    await dialog.locator('input[name="clock_in"]').fill('22:00');
    await dialog.locator('input[name="clock_out"]').fill('06:00');
    await dialog.locator('[data-overnight-hint]').filter({ hasText: '11/03/2025' }).waitFor();
    await dialog.locator('textarea[name="reason"]').fill('Forgot the card');
    await settled(page);
    await page.screenshot({ path: `${artifacts}/manual-session-dialog-en.png` });
    const before = page.recalculations.length;
    await dialog.locator('[data-save-session]').click();
    const addedNotice = await heldToast(page, 'Manual attendance added');
    await dialog.waitFor({ state: 'detached' });

    const punches = await sql(page, "SELECT id, timestamp, punch, punch_label, device_serial, source, corrected_by FROM attendance WHERE device_serial = 'MANUAL' ORDER BY timestamp");
    assert.deepEqual(
      punches.map(({ timestamp, punch, punch_label, source, corrected_by }) => [timestamp, punch, punch_label, source, corrected_by]),
      [
        ['2025-03-10 22:00:00', 0, 'check-in', 'manual', 'manual'],
        ['2025-03-11 06:00:00', 1, 'check-out', 'manual', 'manual'],
      ],
    );
    const [added] = await entries(page, 'add_session');
    assert.equal(added.user_id, '101');
    assert.equal(added.work_date, '2025-03-10');
    assert.deepEqual(JSON.parse(added.attendance_ids), punches.map((punch) => punch.id));
    assert.deepEqual(JSON.parse(added.new_value), { check_in: '2025-03-10 22:00:00', check_out: '2025-03-11 06:00:00' });
    assert.equal(added.reason, 'Forgot the card');
    // The page's own repair of the hours summary asks for everyone; the save asks for Amal.
    assert.deepEqual(
      page.recalculations
        .slice(before)
        .filter((request) => request.userId !== null)
        .map(({ fromDate, toDate, userId, dryRun, skipFinalizedPeriods }) => [fromDate, toDate, userId, dryRun, skipFinalizedPeriods]),
      [['2025-03-10', '2025-03-11', '101', false, true]],
    );

    const undoing = noticeMark(page);
    await addedNotice.getByRole('button', { name: 'Undo' }).click();
    await toast(page, 'Change undone', undoing);
    const hidden = await sql(page, "SELECT deleted_at FROM attendance WHERE device_serial = 'MANUAL'");
    assert.ok(hidden.every((row) => row.deleted_at !== null));
    const undone = await entries(page, 'delete_punch');
    assert.deepEqual(undone.map((entry) => [entry.work_date, entry.reason]).sort(), [
      ['2025-03-10', 'undo'],
      ['2025-03-11', 'undo'],
    ]);
  });

  test('an invalid typed time keeps Save disabled; a refused save keeps the dialog and its values', async () => {
    const page = await openWorkspace();
    await openAddSession(page, 'Add manual attendance');
    const dialog = page.locator('[data-add-session-dialog]');
    const save = dialog.locator('[data-save-session]');
    await typeDate(page, dateField(dialog, 'Date'), '2025-01-15');
    await dialog.locator('input[name="clock_in"]').fill('soon');
    await dialog.locator('input[name="clock_out"]').fill('17:00');
    await dialog.locator('[data-invalid-time="clock_in"]').waitFor();
    assert.equal(await save.isDisabled(), true);
    await dialog.locator('input[name="clock_in"]').fill('24:00');
    assert.equal(await save.isDisabled(), true);
    await dialog.locator('input[name="clock_in"]').fill('9:05 am');
    await dialog.locator('input[name="clock_in"]').blur();
    assert.equal(await dialog.locator('input[name="clock_in"]').inputValue(), '9:05 AM');
    assert.equal(await save.isDisabled(), false);
    const before = (await sql(page, 'SELECT COUNT(*) AS n FROM attendance'))[0].n;
    const saving = noticeMark(page);
    await save.click();
    await toast(page, 'finalized payroll period "Jan"', saving);
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await dateFieldText(dateField(dialog, 'Date')), '15/01/2025');
    assert.equal(await dialog.locator('input[name="clock_out"]').inputValue(), '5:00 PM');
    assert.equal((await sql(page, 'SELECT COUNT(*) AS n FROM attendance'))[0].n, before);
  });

  test('merging 08:00–12:00 with 12:30–17:00 hides two punches with a "merge" entry; Undo restores both with "merge_revert"', async () => {
    const page = await openWorkspace();
    const ids = await splitDay(page, '2025-03-12');
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Attendance/ }).click();
    await openMerge(page, '12/03/2025', '8:00 AM');
    const dialog = page.locator('[data-merge-dialog]');
    assert.match(await dialog.locator('[data-merge-gap]').innerText(), /30 min/);
    assert.match(await dialog.locator('[data-merge-part="result"]').innerText(), /8:00 AM[\s\S]*5:00 PM[\s\S]*9h/);
    await settled(page);
    await page.screenshot({ path: `${artifacts}/merge-dialog-en.png` });
    await dialog.locator('textarea[name="reason"]').fill('Clocked out for tea');
    await dialog.locator('[data-save-merge]').click();
    const mergedNotice = await heldToast(page, 'Sessions merged into one continuous block');
    const live = async () => (await sql(page, `SELECT id FROM attendance WHERE id IN (${ids.join(',')}) AND deleted_at IS NULL ORDER BY id`)).map((row) => row.id);
    // The merged session is shown as one: 8:00 AM to 5:00 PM.
    const merged = () => page.locator('[data-row-id]').filter({ hasText: '12/03/2025' }).filter({ hasText: '8:00 AM' }).filter({ hasText: '5:00 PM' });
    assert.deepEqual(await live(), [ids[0], ids[3], ids[4], ids[5]]);
    const [merge] = await entries(page, 'merge');
    await merged().waitFor();
    assert.deepEqual(JSON.parse(merge.attendance_ids), [ids[1], ids[2]]);
    assert.deepEqual(JSON.parse(merge.old_value), { sessions: 2, deleteIds: [ids[1], ids[2]] });
    assert.deepEqual(JSON.parse(merge.new_value), { check_in: '2025-03-12 08:00:00', check_out: '2025-03-12 17:00:00' });
    assert.equal(merge.reason, 'Clocked out for tea');

    const undoing = noticeMark(page);
    await mergedNotice.getByRole('button', { name: 'Undo' }).click();
    await toast(page, 'Change undone', undoing);
    assert.deepEqual(await live(), ids);
    await merged().waitFor({ state: 'detached' });
    const [revert] = await entries(page, 'merge_revert');
    assert.deepEqual(JSON.parse(revert.attendance_ids), [ids[1], ids[2]]);
    assert.deepEqual(JSON.parse(revert.old_value).restoredIds, [ids[1], ids[2]]);
    assert.equal(revert.reason, 'revert');
  });

  for (const [label, gone] of [
    ['one', [2]],
    ['both', [1, 2]],
  ]) {
    test(`a merge with ${label} of its punches deleted behind the page: already gone, nothing else changed, no entry`, async () => {
      const page = await openWorkspace();
      const date = label === 'one' ? '2025-03-13' : '2025-03-14';
      const ids = await splitDay(page, date);
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Attendance/ }).click();
      await openMerge(page, `${date.slice(8)}/03/2025`, '8:00 AM');
      const stamp = '2025-03-20 10:00:00';
      for (const index of gone) await sql(page, 'UPDATE attendance SET deleted_at = $1 WHERE id = $2', [stamp, ids[index]]);
      const merges = (await entries(page, 'merge')).length;
      const merging = noticeMark(page);
      await page.locator('[data-merge-dialog] [data-save-merge]').click();
      await toast(page, 'nothing was merged', merging, 'error');
      const rows = await sql(page, `SELECT id, deleted_at FROM attendance WHERE id IN (${ids.join(',')}) ORDER BY id`);
      assert.deepEqual(
        rows.map((row) => row.deleted_at),
        ids.map((_, index) => (gone.includes(index) ? stamp : null)),
      );
      assert.equal((await entries(page, 'merge')).length, merges);
    });
  }

  test('Arabic by keyboard: both dialogs right to left, "م" typed, screenshots', async () => {
    const page = await openWorkspace({ locale: 'ar-EG' });
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    await openAddSession(page, 'إضافة حضور يدوي');
    const today = await pageToday(page);
    const dialog = page.locator('[data-add-session-dialog]');
    // Today's date as the dialog offers it; from the clock-in on, all by keyboard.
    await dialog.locator('input[name="clock_in"]').focus();
    await page.keyboard.type('٩:٠٠ ص');
    await page.keyboard.press('Tab');
    assert.equal(await dialog.locator('input[name="clock_in"]').inputValue(), '9:00 ص');
    await page.keyboard.type('5:30 م');
    await page.keyboard.press('Tab');
    await settled(page);
    await page.screenshot({ path: `${artifacts}/manual-session-dialog-ar.png` });
    await page.keyboard.type('نسي البطاقة');
    await tabTo(page, 'data-save-session');
    const adding = noticeMark(page);
    await page.keyboard.press('Enter');
    await toast(page, 'أُضيف الحضور اليدوي', adding);
    const punches = await sql(page, "SELECT timestamp FROM attendance WHERE device_serial = 'MANUAL' AND deleted_at IS NULL ORDER BY timestamp");
    assert.deepEqual(punches.map((row) => row.timestamp), [`${today} 09:00:00`, `${today} 17:30:00`]);

    await splitDay(page, '2025-03-17');
    // A name that starts with a sign keeps its own order inside the dialog's
    // right-to-left line.
    await sql(page, "UPDATE users SET name = '=Amal' WHERE uid = 1");
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^الحضور/ }).click();
    const row = page.locator('[data-row-id]').filter({ hasText: '17/03/2025' }).filter({ hasText: '8:00 ص' });
    await row.waitFor();
    await row.locator('[data-row-control]').last().getByRole('button').focus();
    await page.keyboard.press('Enter');
    await page.locator('[data-row-action="merge"]').waitFor();
    await page.locator('[data-row-action="merge"]').focus();
    await page.keyboard.press('Enter');
    const merge = page.locator('[data-merge-dialog]');
    await merge.waitFor();
    await focusMovedInto(page, '[data-merge-dialog]');
    await settled(page);
    await page.screenshot({ path: `${artifacts}/merge-dialog-ar.png` });
    assert.equal(await drawnLeftToRight(merge, '=Amal'), true);
    await merge.locator('textarea[name="reason"]').focus();
    await tabTo(page, 'data-save-merge');
    const merging = noticeMark(page);
    await page.keyboard.press('Enter');
    await toast(page, 'دُمجت الفترتان', merging);
  });
});
