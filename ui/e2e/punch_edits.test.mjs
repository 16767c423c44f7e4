// Punch edits on the records page against the loopback host: review flags
// and notes with their Undo, the trash and Restore All, Fix times and the
// edit history, with a finalized period "Jan" whose triggers refuse changes.
// Screenshots of the correction dialog and the history panel in English and
// Arabic go to ui/e2e-artifacts/.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, dismissToasts, heldToast, noticeMark, sqlThroughPage, startBrowser, startHost, told } from './fixture.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let host;
const contexts = [];
const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);
const trigger_text = 'Attendance belongs to a finalized payroll period';

async function openWorkspace(options = {}) {
  const context = await startBrowser({ viewport: { width: 1366, height: 860 }, ...options });
  contexts.push(context);
  const page = await context.newPage();
  // Every recalculation the page asks for, with its arguments, seen at the bridge.
  page.recalculations = [];
  page.running = 0;
  const recalculation = (request) => request.url().endsWith('/ipc/punchtally');
  page.on('request', (request) => {
    if (!recalculation(request)) return;
    page.recalculations.push(JSON.parse(request.postData() || '{}'));
    page.running += 1;
  });
  for (const event of ['requestfinished', 'requestfailed']) {
    page.on(event, (request) => {
      if (recalculation(request)) page.running -= 1;
    });
  }
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  return page;
}

// A week of punches for three employees, a January day inside the finalized
// period "Jan", and a lone check-in on the evening before it.
async function seed(page) {
  await sql(page, 'DELETE FROM payroll_periods');
  for (const table of ['attendance_sessions', 'timesheets', 'attendance_day_evaluations', 'attendance_edit_log', 'attendance', 'users']) {
    await sql(page, `DELETE FROM ${table}`);
  }
  for (const [uid, user_id, name] of [
    [1, '101', 'Amal Nasser'],
    [2, '102', 'Basem Fahmy'],
    [3, '103', 'Carim Adel'],
  ]) {
    await sql(page, "INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES ($1, $2, $3, 0, 0, datetime('now'))", [uid, user_id, name]);
  }
  const punches = [];
  for (const day of ['03', '04', '05', '06', '07']) {
    for (const user_id of ['101', '102', '103']) {
      const late = user_id === '101' && day === '04';
      punches.push([`2025-03-${day} ${late ? '08:05:17' : '08:00:00'}`, user_id, 0], [`2025-03-${day} 17:00:00`, user_id, 1]);
    }
  }
  punches.push(['2025-01-15 08:00:00', '102', 0], ['2025-01-15 17:00:00', '102', 1], ['2024-12-31 22:00:00', '103', 0]);
  for (const [timestamp, user_id, punch] of punches) {
    await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ($1, $2, 0, '', $3, 'SN-1')", [
      timestamp,
      user_id,
      punch,
    ]);
  }
  await sql(page, "INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('Jan', '2025-01-01', '2025-01-31', 'finalized')");
}

const idOf = async (page, timestamp, user_id) => (await sql(page, 'SELECT id FROM attendance WHERE timestamp = $1 AND user_id = $2', [timestamp, user_id]))[0].id;
const punchRow = async (page, id) => (await sql(page, 'SELECT * FROM attendance WHERE id = $1', [id]))[0];
const logOf = (page, action) => sql(page, 'SELECT * FROM attendance_edit_log WHERE action = $1 ORDER BY id', [action]);
// Was the owner told `text` after the mark `since`.
const toast = (page, text, since) => told(page, text, { since });

async function openRecords(page, view = 'Sessions') {
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Attendance|الحضور)/ }).click();
  await page.locator('[data-attendance-page]').waitFor();
  if (view === 'Records') await page.getByRole('tab', { name: 'Records', exact: true }).click();
  await page.locator(`[data-view="${view.toLowerCase()}"] [data-row-id]`).first().waitFor();
}

async function chooseOption(page, label, option) {
  await page.getByRole('combobox', { name: label }).click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

async function rowAction(page, id, action) {
  await page.locator(`[data-row-id="${id}"] [aria-label^="Actions for"], [data-row-id="${id}"] [aria-label^="إجراءات"]`).click();
  await page.locator(`[data-row-action="${action}"]`).click();
}

// Waits until the database shows what a step promised (checked every 100 ms).
async function eventually(check) {
  for (;;) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const settled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

async function openHistory(page, label = 'Edit history') {
  await page.locator('[data-more-button]').click();
  await page.getByRole('menuitem', { name: label }).click();
  const panel = page.locator('[data-edit-log-panel]');
  await panel.waitFor();
  // Pressed while it slides in, a button can move between the press and the
  // release, and the click then goes to whatever holds both.
  await panel.evaluate((element) => Promise.allSettled(element.getAnimations().map((animation) => animation.finished)));
}

describe('punch edits', () => {
  before(async () => {
    host = await startHost();
  });

  let page;
  beforeEach(async () => {
    // A recalculation still running would write sessions of the punches the
    // next seeding deletes.
    for (const earlier of contexts) for (const open of earlier.pages()) await eventually(() => (open.running ?? 0) === 0);
    await closeContexts(contexts);
    page = await openWorkspace();
    await seed(page);
    // The pages read the database as seeded.
    await page.reload();
    await page.getByTestId('workspace').waitFor();
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
  });

  test('"a" twice approves three; "a" then "e" arms excuse; Undo restores the flags; "a" in search arms nothing', async () => {
    await openRecords(page, 'Records');
    const ids = (await page.locator('[data-row-id]').evaluateAll((rows) => rows.map((row) => Number(row.dataset.rowId)))).slice(0, 3);
    for (const id of ids) await page.locator(`[data-row-id="${id}"] [role="cell"]:nth-child(3)`).click();
    await page.keyboard.press('a');
    await page.locator('[data-bulk-action="approve"][data-armed]').waitFor();
    assert.equal(await page.locator('[data-bulk-action="approve"]').innerText(), 'Confirm approve?');
    await page.keyboard.press('e');
    await page.locator('[data-bulk-action="excuse"][data-armed]').waitFor();
    assert.equal(await page.locator('[data-bulk-action="approve"][data-armed]').count(), 0);
    await page.keyboard.press('a');
    await page.keyboard.press('a');
    const approved = await heldToast(page, 'Approved 3 records');
    const flags = async () => (await sql(page, `SELECT approved FROM attendance WHERE id IN (${ids.join(',')})`)).map((row) => row.approved);
    assert.deepEqual(await flags(), [1, 1, 1]);
    assert.equal(await page.locator('[data-row-id][aria-selected="true"]').count(), 0);
    const undoing = noticeMark(page);
    await approved.getByRole('button', { name: 'Undo' }).click();
    await toast(page, 'Change undone', undoing);
    assert.deepEqual(await flags(), [0, 0, 0]);

    await page.locator(`[data-row-id="${ids[0]}"] [role="cell"]:nth-child(3)`).click();
    await page.getByLabel('Search attendance').click();
    await page.keyboard.type('a');
    assert.equal(await page.locator('[data-bulk-action][data-armed]').count(), 0);
  });

  test('a bulk note and its Undo; an annotation saves flag and note', async () => {
    const ids = [await idOf(page, '2025-03-07 17:00:00', '103'), await idOf(page, '2025-03-07 17:00:00', '102')];
    await sql(page, 'UPDATE attendance SET note = $1 WHERE id = $2', ['earlier', ids[0]]);
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await openRecords(page, 'Records');
    for (const id of ids) await page.locator(`[data-row-id="${id}"] [role="cell"]:nth-child(3)`).click();
    await page.locator('[data-bulk-action="note"]').click();
    const dialog = page.locator('[data-bulk-note-dialog]');
    await dialog.getByRole('textbox').fill('checked by HR');
    await dialog.getByRole('button', { name: 'Save' }).click();
    const noted = await heldToast(page, 'Note added to 2 records');
    const notes = async () => (await sql(page, `SELECT note FROM attendance WHERE id IN (${ids.join(',')}) ORDER BY id`)).map((row) => row.note);
    assert.deepEqual(await notes(), ['checked by HR', 'checked by HR']);
    const undoing = noticeMark(page);
    await noted.getByRole('button', { name: 'Undo' }).click();
    await toast(page, 'Change undone', undoing);
    assert.deepEqual((await sql(page, 'SELECT id, note FROM attendance WHERE id = $1', [ids[0]]))[0].note, 'earlier');

    await rowAction(page, ids[1], 'annotate');
    const annotation = page.locator('[data-annotation-dialog]');
    await annotation.getByRole('radio', { name: 'Excused' }).click();
    await annotation.getByRole('textbox').fill('doctor');
    const annotating = noticeMark(page);
    await annotation.getByRole('button', { name: 'Save' }).click();
    await toast(page, 'Annotation saved', annotating);
    const saved = await punchRow(page, ids[1]);
    assert.equal(saved.approved, -1);
    assert.equal(saved.note, 'doctor');
  });

  test('a deleted record goes to the trash with an entry and a recalculation; Undo brings it back; "Jan" refuses', async () => {
    await openRecords(page, 'Records');
    const id = await idOf(page, '2025-03-05 17:00:00', '102');
    const before = page.recalculations.length;
    await rowAction(page, id, 'delete');
    const trashed = await heldToast(page, 'Record moved to trash');
    assert.ok((await punchRow(page, id)).deleted_at);
    const [entry] = await logOf(page, 'delete_punch');
    assert.deepEqual(JSON.parse(entry.attendance_ids), [id]);
    assert.equal(entry.work_date, '2025-03-05');
    assert.equal(entry.reason, 'delete');
    await eventually(() => page.recalculations.length > before);
    assert.ok(page.recalculations.slice(before).some((call) => call.userId === '102' && call.fromDate === '2025-03-04' && call.toDate === '2025-03-06'));
    const undoing = noticeMark(page);
    await trashed.getByRole('button', { name: 'Undo' }).click();
    await toast(page, 'Change undone', undoing);
    assert.equal((await punchRow(page, id)).deleted_at, null);
    assert.equal((await logOf(page, 'restore_punch')).length, 1);

    // Only Basem's rows, so January's is drawn.
    await page.getByLabel('Search attendance').fill('basem');
    const january = await idOf(page, '2025-01-15 08:00:00', '102');
    await page.locator(`[data-row-id="${january}"]`).waitFor();
    const refusing = noticeMark(page);
    await rowAction(page, january, 'delete');
    await toast(page, trigger_text, refusing);
    assert.equal((await punchRow(page, january)).deleted_at, null);
    assert.equal((await logOf(page, 'delete_punch')).length, 1);
  });

  test('Restore All restores every deleted punch with entries, one recalculation per employee and its progress; a "Jan" punch stops it whole', async () => {
    await sql(page, "UPDATE attendance SET deleted_at = datetime('now') WHERE timestamp LIKE '2025-03-0_ 17:00:00' AND timestamp < '2025-03-05'");
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await openRecords(page);
    await chooseOption(page, 'Records shown', 'Deleted');
    const banner = page.locator('[data-trash-banner]');
    await banner.waitFor();
    assert.match(await banner.innerText(), /6 records in the trash/);
    // Each recalculation waits until the test has seen the progress.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/ipc/punchtally', async (route) => {
      await held;
      await route.continue();
    });
    const before = page.recalculations.length;
    const restoring = noticeMark(page);
    await banner.locator('[data-restore-all]').click();
    await page.locator('[data-restore-progress]').filter({ hasText: '0 / 3' }).waitFor();
    release();
    await toast(page, 'Restored 6 records', restoring);
    await page.locator('[data-trash-banner]').waitFor({ state: 'detached' });
    await page.unroute('**/ipc/punchtally');
    assert.equal((await sql(page, 'SELECT COUNT(*) AS n FROM attendance WHERE deleted_at IS NOT NULL'))[0].n, 0);
    assert.equal((await logOf(page, 'restore_punch')).length, 6);
    const users = page.recalculations.slice(before).filter((call) => call.userId !== null).map((call) => call.userId).sort();
    assert.deepEqual(users, ['101', '102', '103']);

    // A deleted punch of "Jan" (planted while the period was a draft).
    await sql(page, "UPDATE payroll_periods SET status = 'draft'");
    await sql(page, "UPDATE attendance SET deleted_at = datetime('now') WHERE timestamp IN ('2025-01-15 17:00:00', '2025-03-06 17:00:00')");
    await sql(page, "UPDATE payroll_periods SET status = 'finalized'");
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await openRecords(page);
    await chooseOption(page, 'Records shown', 'Deleted');
    const refusing = noticeMark(page);
    await page.locator('[data-restore-all]').click();
    await toast(page, trigger_text, refusing);
    assert.equal((await sql(page, 'SELECT COUNT(*) AS n FROM attendance WHERE deleted_at IS NOT NULL'))[0].n, 4);
    assert.equal((await logOf(page, 'restore_punch')).length, 6);
  });

  test('Fix times stores 08:00 with an "edit_time" entry; the Undo reverts it; a check-out in "Jan" is refused; a failed recalculation warns after the success', async () => {
    await openRecords(page);
    const id = await idOf(page, '2025-03-04 08:05:17', '101');
    await rowAction(page, id, 'fix_times');
    const dialog = page.locator('[data-correction-dialog]');
    await dialog.waitFor();
    assert.match(await dialog.locator('[data-correction-subtitle]').innerText(), /04\/03\/2025 · Amal Nasser/);
    const save = dialog.locator('[data-save-correction]');
    assert.equal(await save.isDisabled(), true);
    await dialog.locator('[data-time-field="check_in"] [data-time-minute]').fill('00');
    assert.equal(await save.isDisabled(), false);
    // A 12-hour time without its period does not read: Save stays off.
    const period = dialog.locator('[data-time-field="check_in"] [data-time-period]');
    await period.selectOption('');
    assert.equal(await save.isDisabled(), true);
    await period.selectOption('AM');
    await save.click();
    const corrected = await heldToast(page, 'Punch times corrected');
    assert.equal((await punchRow(page, id)).timestamp, '2025-03-04 08:00:17');
    assert.equal((await logOf(page, 'edit_time')).length, 1);
    await openHistory(page);
    await page.locator('[data-edit-log-entry][data-action="edit_time"]').waitFor();
    assert.match(await page.locator('[data-edit-log-entry][data-action="edit_time"] [data-edit-log-summary]').innerText(), /8:05 AM → .*8:00 AM/);
    await page.keyboard.press('Escape');
    const undoing = noticeMark(page);
    await corrected.getByRole('button', { name: 'Undo' }).click();
    await toast(page, 'Change undone', undoing);
    assert.equal((await punchRow(page, id)).timestamp, '2025-03-04 08:05:17');

    // The lone check-in of 31 December: a check-out at 06:00 lands on 1 January.
    const lone = await idOf(page, '2024-12-31 22:00:00', '103');
    await rowAction(page, lone, 'fix_times');
    await dialog.locator('[data-missing-hint="check_out"]').waitFor();
    const out = dialog.locator('[data-time-field="check_out"]');
    await out.locator('[data-time-hour]').fill('6');
    await out.locator('[data-time-minute]').fill('00');
    await out.locator('[data-time-period]').selectOption('AM');
    const saving = noticeMark(page);
    await save.click();
    await toast(page, 'This date is inside finalized payroll period "Jan"', saving);
    // The refused save keeps the dialog and what was typed.
    assert.equal(await out.locator('[data-time-hour]').inputValue(), '6');
    assert.equal(await save.isDisabled(), false);
    assert.equal((await sql(page, "SELECT COUNT(*) AS n FROM attendance WHERE user_id = '103' AND timestamp LIKE '2025-01-01%'"))[0].n, 0);
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    await page.route('**/ipc/punchtally', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('engine stopped') }));
    const other = await idOf(page, '2025-03-05 08:00:00', '102');
    await rowAction(page, other, 'fix_times');
    await dialog.locator('[data-time-field="check_in"] [data-time-minute]').fill('10');
    const savingAgain = noticeMark(page);
    await save.click();
    await toast(page, 'Punch times corrected', savingAgain);
    await toast(page, 'The edit was saved, but attendance totals could not refresh: engine stopped', savingAgain);
    assert.equal((await punchRow(page, other)).timestamp, '2025-03-05 08:10:00');
    await page.unroute('**/ipc/punchtally');
  });

  test('Fix times on USB "T" punches offers nothing unchanged and keeps the seconds; a 5 AM check-out corrected to 5 PM stays on the session date; both languages', async () => {
    const plant = async (timestamp, user_id, punch) => {
      await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ($1, $2, 0, '', $3, 'SN-1')", [timestamp, user_id, punch]);
      return idOf(page, timestamp, user_id);
    };
    // A session as a USB import stores it, and for each language a lone check-in.
    const usb_in = await plant('2025-03-10T08:05:17', '101', 0);
    const usb_out = await plant('2025-03-10T17:00:42', '101', 1);
    const lone = { en: await plant('2025-03-10 09:00:00', '102', 0), ar: await plant('2025-03-10 09:00:00', '103', 0) };
    const user_of = { en: '102', ar: '103' };
    const texts = {
      en: { corrected: 'Punch times corrected' },
      ar: { corrected: 'صُحّحت أوقات البصمة' },
    };
    const check_outs = async (user_id) =>
      (await sql(page, "SELECT timestamp FROM attendance WHERE user_id = $1 AND punch = 1 AND deleted_at IS NULL AND timestamp LIKE '2025-03-1%' ORDER BY id", [user_id])).map((row) => row.timestamp);
    const set_check_out = async (dialog, hour, period) => {
      const out = dialog.locator('[data-time-field="check_out"]');
      await out.locator('[data-time-hour]').fill(hour);
      await out.locator('[data-time-minute]').fill('00');
      await out.locator('[data-time-period]').selectOption(period);
    };

    for (const language of ['en', 'ar']) {
      const view = language === 'en' ? page : await openWorkspace({ locale: 'ar-EG' });
      await openRecords(view);
      const dialog = view.locator('[data-correction-dialog]');
      const save = dialog.locator('[data-save-correction]');

      if (language === 'en') {
        await rowAction(view, usb_in, 'fix_times');
        await dialog.waitFor();
        assert.equal(await save.isDisabled(), true);
        await dialog.locator('[data-time-field="check_out"] [data-time-minute]').fill('30');
        assert.equal(await save.isDisabled(), false);
        await save.click();
        const corrected = await heldToast(view, texts.en.corrected);
        await dialog.waitFor({ state: 'detached' });
        assert.equal((await punchRow(view, usb_in)).timestamp, '2025-03-10T08:05:17');
        assert.equal((await punchRow(view, usb_out)).timestamp, '2025-03-10 17:30:42');
        // The Undo puts back the stored text as it was.
        const undoing = noticeMark(view);
        await corrected.getByRole('button', { name: 'Undo' }).click();
        await toast(view, 'Change undone', undoing);
        assert.equal((await punchRow(view, usb_out)).timestamp, '2025-03-10T17:00:42');
        await dismissToasts(view);
      }

      // 5 AM is before the 9 AM check-in: the next morning.
      await rowAction(view, lone[language], 'fix_times');
      await dialog.locator('[data-missing-hint="check_out"]').waitFor();
      await set_check_out(dialog, '5', 'AM');
      const saving = noticeMark(view);
      await save.click();
      await toast(view, texts[language].corrected, saving);
      await dialog.waitFor({ state: 'detached' });
      assert.deepEqual(await check_outs(user_of[language]), ['2025-03-11 05:00:00']);

      // Typed again as 5 PM, after the check-in: back on the session date.
      await eventually(() => (view.running ?? 0) === 0);
      await rowAction(view, lone[language], 'fix_times');
      await dialog.waitFor();
      assert.equal(await dialog.locator('[data-missing-hint="check_out"]').count(), 0);
      await set_check_out(dialog, '5', 'PM');
      assert.equal(await save.isDisabled(), false);
      await settled(view);
      await view.screenshot({ path: `${artifacts}/punch-correction-5pm-${language}.png` });
      await save.click();
      await dialog.waitFor({ state: 'detached' });
      assert.deepEqual(await check_outs(user_of[language]), ['2025-03-10 17:00:00']);
      const [entry] = await sql(view, 'SELECT work_date FROM attendance_edit_log WHERE action = $1 AND user_id = $2 ORDER BY id DESC LIMIT 1', ['edit_time', user_of[language]]);
      assert.equal(entry.work_date, '2025-03-10');
      await eventually(() => (view.running ?? 0) === 0);
      const row = view.locator(`[data-row-id="${lone[language]}"]`);
      await row.waitFor();
      await settled(view);
      await view.screenshot({ path: `${artifacts}/punch-correction-5pm-saved-${language}.png` });
    }
  });

  test('the history panel reverts "edit_time" and "add_session", restores "delete_punch" and opens Edit', async () => {
    const id = await idOf(page, '2025-03-04 08:05:17', '101');
    await sql(page, "UPDATE attendance SET timestamp = '2025-03-04 08:00:17' WHERE id = $1", [id]);
    await sql(
      page,
      "INSERT INTO attendance_edit_log (action, user_id, work_date, attendance_ids, old_value, new_value, reason, edited_by) VALUES ('edit_time', '101', '2025-03-04', $1, $2, $3, '', 'admin')",
      [JSON.stringify([id]), JSON.stringify([{ id, timestamp: '2025-03-04 08:05:17' }]), JSON.stringify({ edits: [{ id, timestamp: '2025-03-04 08:00:17' }], mergedIds: [], merged: [] })],
    );
    await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, source, corrected_by) VALUES ('2025-03-08 22:00:00', '102', 0, 'check-in', 0, 'MANUAL', 'manual', 'manual')");
    await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, source, corrected_by) VALUES ('2025-03-09 06:00:00', '102', 0, 'check-out', 1, 'MANUAL', 'manual', 'manual')");
    const manual = [await idOf(page, '2025-03-08 22:00:00', '102'), await idOf(page, '2025-03-09 06:00:00', '102')];
    await sql(
      page,
      "INSERT INTO attendance_edit_log (action, user_id, work_date, attendance_ids, old_value, new_value, reason, edited_by) VALUES ('add_session', '102', '2025-03-08', $1, NULL, $2, 'forgot', 'admin')",
      [JSON.stringify(manual), JSON.stringify({ check_in: '2025-03-08 22:00:00', check_out: '2025-03-09 06:00:00' })],
    );
    await openRecords(page);
    const deleted = await idOf(page, '2025-03-06 08:00:00', '103');
    const trashing = noticeMark(page);
    await rowAction(page, deleted, 'delete');
    await toast(page, 'Moved 2 records to trash', trashing);

    await openHistory(page);
    const card = (action) => page.locator(`[data-edit-log-entry][data-action="${action}"]`);
    await card('add_session').waitFor();
    assert.equal(await card('restore_punch').count(), 0);
    const reverting = noticeMark(page);
    await card('edit_time').locator('[data-edit-log-undo]').click();
    await toast(page, 'Attendance edit reverted', reverting);
    assert.equal((await punchRow(page, id)).timestamp, '2025-03-04 08:05:17');

    await card('add_session').locator('[data-edit-log-undo]').click();
    await eventually(async () => (await sql(page, `SELECT COUNT(*) AS n FROM attendance WHERE deleted_at IS NOT NULL AND id IN (${manual.join(',')})`))[0].n === 2);

    // The page's own deletion (the undo of the manual session wrote another).
    const [own] = await sql(page, "SELECT id FROM attendance_edit_log WHERE action = 'delete_punch' AND reason = 'delete'");
    const deletion = page.locator(`[data-edit-log-entry="${own.id}"]`);
    assert.equal(await deletion.locator('[data-edit-log-undo]').innerText(), 'Restore');
    await deletion.locator('[data-edit-log-undo]').click();
    await eventually(async () => (await punchRow(page, deleted)).deleted_at === null);
    // Now superseded by the restore it wrote, the deletion offers nothing.
    await card('restore_punch').first().waitFor();
    await deletion.locator('[data-edit-log-undo]').waitFor({ state: 'detached' });

    await card('edit_time').first().locator('[data-edit-log-edit]').click();
    await page.locator('[data-correction-dialog]').waitFor();
    await page.locator('[data-edit-log-panel]').waitFor({ state: 'detached' });
  });

  test('Arabic: the history panel on the left, "ص" and "م" in the time field, by keyboard; screenshots in both languages', async () => {
    const id = await idOf(page, '2025-03-04 08:05:17', '101');
    for (const language of ['en', 'ar']) {
      const view = language === 'en' ? page : await openWorkspace({ locale: 'ar-EG' });
      await openRecords(view);
      await rowAction(view, id, 'fix_times');
      const dialog = view.locator('[data-correction-dialog]');
      await dialog.waitFor();
      const period = dialog.locator('[data-time-field="check_out"] [data-time-period]');
      assert.deepEqual(await period.locator('option').allInnerTexts(), language === 'ar' ? ['—', 'ص', 'م'] : ['—', 'AM', 'PM']);
      // By keyboard: the check-in minute, then the period of the check-out.
      await dialog.locator('[data-time-field="check_in"] [data-time-hour]').focus();
      await view.keyboard.press('Tab');
      await view.keyboard.type(language === 'ar' ? '10' : '00');
      await settled(view);
      await view.screenshot({ path: `${artifacts}/punch-correction-${language}.png` });
      const saving = noticeMark(view);
      await view.keyboard.press('Enter');
      await toast(view, language === 'ar' ? 'صُحّحت أوقات البصمة' : 'Punch times corrected', saving);
      await dialog.waitFor({ state: 'detached' });
      await openHistory(view, language === 'ar' ? 'سجل التعديلات' : 'Edit history');
      const panel = view.locator('[data-edit-log-panel]');
      assert.equal(await panel.getAttribute('data-side'), language === 'ar' ? 'left' : 'right');
      const box = await panel.boundingBox();
      assert.ok(language === 'ar' ? box.x < 100 : box.x > 700);
      assert.ok(Math.round(box.width) <= 520, `panel ${box.width} px wide`);
      await panel.locator('[data-edit-log-entry]').first().locator('[data-edit-log-details-toggle]').click();
      await panel.locator('[data-edit-log-details-toggle][aria-expanded="true"]').waitFor();
      await panel.locator('[data-edit-log-details]').waitFor();
      await settled(view);
      await view.screenshot({ path: `${artifacts}/edit-history-${language}.png` });
      await view.keyboard.press('Escape');
    }
  });
});
