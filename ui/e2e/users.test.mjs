// The employee register on the loopback host: real database, real engine
// behind `punchtally`, headless Chromium. Screenshots of the list and the
// sheet in English and Arabic go to ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, heldToast, noticeMark, noticesSince, openHostPage, sqlThroughPage, startHost, told } from './fixture.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let host;
const contexts = [];

const openPage = (options = {}) => openHostPage(host, contexts, { viewport: { width: 1280, height: 800 }, ...options });

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

async function seed(page) {
  for (const table of ['attendance_sessions', 'attendance_day_evaluations', 'attendance', 'users']) {
    await sql(page, `DELETE FROM ${table}`);
  }
  const employees = [
    [101, '101', 'Amal Nasser', 0, 'Kitchen', null, 1, '08:00', 480, 31],
    [102, '102', 'Basem Fahmy', 14, 'Bar', null, 0, '10:00', null, 127],
    [103, '103', 'Carima Adel', 1, 'Kitchen', null, 0, '10:00', null, 127],
    [109, '109', 'Dalia Old', 0, '', '2026-01-01 10:00:00', 0, '10:00', null, 127],
  ];
  for (const [uid, user_id, name, privilege, department, deleted_at, on, start, minutes, days] of employees) {
    await sql(
      page,
      "INSERT INTO users (uid, user_id, name, privilege, department, deleted_at, expected_schedule_enabled, expected_start_time, expected_work_minutes, expected_schedule_days, updated_at, needs_push) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, datetime('now', '-2 hours'), 0)",
      [uid, user_id, name, privilege, department, deleted_at, on, start, minutes, days],
    );
  }
  for (const [timestamp, punch] of [
    ['2026-03-02 08:05:00', 0],
    ['2026-03-02 16:10:00', 1],
    ['2026-03-03 08:00:00', 0],
    ['2026-03-03 16:00:00', 1],
  ]) {
    await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, '101', 1, '', $2)", [
      timestamp,
      punch,
    ]);
  }
}

// Seeded rows show after a fresh start: the register may be the page the
// workspace opens on, loaded before the seed.
async function openRegister(page, { rows = true } = {}) {
  await page.reload();
  await page.getByTestId('workspace').waitFor();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Employees|الموظفون)/ }).click();
  await page.locator('[data-users-page]').waitFor();
  if (rows) await page.locator('[data-user-id]').first().waitFor();
}

// Was the owner told `text`, of `type`, after the mark `since`.
async function readToast(page, text, type, since) {
  const notice = await told(page, text, { since });
  if (type) assert.equal(notice.kind, type);
  return notice;
}
// Every slide (sheet, notifications) finished, so boxes are where they rest.
const allSettled = (page) =>
  page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
const overlapping = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
// No notification lies over the given element.
async function assertUncovered(page, locator, what) {
  await allSettled(page);
  const target = await locator.boundingBox();
  // Every notice's box read at one moment: one read after another could wait
  // on a notice that has gone in between.
  const boxes = await page.getByTestId('toast').evaluateAll((toasts) =>
    toasts.map((toast) => {
      const { x, y, width, height } = toast.getBoundingClientRect();
      return { x, y, width, height };
    }),
  );
  for (const box of boxes) {
    assert.ok(!overlapping(box, target), `a notification covers ${what}: ${JSON.stringify({ box, target })}`);
  }
}

const shownIds = (page) => page.locator('[data-user-id]').evaluateAll((rows) => rows.map((row) => row.dataset.userId));
const countText = (page) => page.locator('[data-users-count]').innerText();
const sheet = (page) => page.locator('[data-employee-sheet]');
// Screenshots wait until the sheet has finished sliding in.
const settled = (page) =>
  page.waitForFunction(() => document.querySelector('[data-employee-sheet]')?.getAnimations({ subtree: true }).length === 0);

describe('employee register', () => {
  before(async () => {
    host = await startHost();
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

  test('lists, searches, filters, clears and sorts; the chunk loads under the policy', async () => {
    const page = await openPage();
    await seed(page);
    await openRegister(page);
    assert.deepEqual(await shownIds(page), ['101', '102', '103']);
    assert.equal((await countText(page)).trim(), '3 of 3 users');
    assert.equal(await page.locator('[data-user-id="101"] [title]').last().innerText(), '2 h ago');

    await page.getByRole('searchbox').fill('carima');
    await page.waitForFunction(() => document.querySelectorAll('[data-user-id]').length === 1);
    assert.equal((await countText(page)).trim(), '1 of 3 users');
    await page.getByRole('searchbox').fill('');
    await page.waitForFunction(() => document.querySelectorAll('[data-user-id]').length === 3);

    await page.locator('[data-filter-button]').click();
    await page.getByRole('switch', { name: 'Deleted' }).click();
    await page.locator('[data-user-id="109"]').waitFor();
    assert.equal(await page.locator('[data-user-id="109"]').getAttribute('data-deleted'), 'true');
    assert.equal(await page.locator('[data-filter-count]').innerText(), '1');
    await page.getByRole('button', { name: 'Clear filters' }).click();
    await page.locator('[data-user-id="109"]').waitFor({ state: 'detached' });
    assert.equal(await page.locator('[data-filter-count]').count(), 0);
    await page.keyboard.press('Escape');

    await page.locator('[data-sort-key=name]').click();
    assert.deepEqual(await shownIds(page), ['103', '102', '101']);
    assert.equal(await page.locator('[data-sort-arrow]').innerText(), '▼');
    await page.locator('[data-sort-key=role]').click();
    assert.deepEqual(await shownIds(page), ['101', '103', '102']);
    assert.equal(await page.locator('[data-sort-arrow]').innerText(), '▲');
    await page.locator('[data-sort-key=name]').click();

    await page.screenshot({ path: `${artifacts}/users-list-en.png` });
    await page.locator('[data-user-id="101"] [role=cell]').nth(1).click();
    await sheet(page).waitFor();
    await settled(page);
    await page.screenshot({ path: `${artifacts}/users-sheet-view-en.png` });
    await page.locator('[data-sheet-edit]').click();
    await page.locator('[data-employee-sheet=edit]').waitFor();
    await settled(page);
    await page.screenshot({ path: `${artifacts}/users-sheet-edit-en.png` });
    await page.keyboard.press('Escape');
    await sheet(page).waitFor({ state: 'detached' });
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
  });

  test('creates a local employee above the largest uid; a deleted employee\'s number is refused and nothing written', async () => {
    const page = await openPage();
    await seed(page);
    await openRegister(page);
    await page.getByRole('button', { name: 'Add employee' }).first().click();
    const form = page.locator('[data-employee-sheet=create]');
    await form.waitFor();
    await form.locator('input[name=user_id]').fill('109');
    await form.locator('input[name=name]').fill('Eman Saleh');
    const refusing = noticeMark(page);
    await form.getByRole('button', { name: 'Save' }).click();
    // Held on screen from the moment it shows, for the look at the sheet below.
    const refusal = heldToast(page, 'User ID already exists');
    // Refused: the sheet stays with the typed values.
    await page.waitForFunction(() => !document.querySelector('[data-employee-sheet] button[type=submit]')?.disabled);
    assert.equal(await form.locator('input[name=name]').inputValue(), 'Eman Saleh');
    assert.equal((await sql(page, "SELECT COUNT(*) AS c FROM users WHERE name = 'Eman Saleh'"))[0].c, 0);

    // The refusal shows beside the sheet, leaving its buttons free.
    await readToast(page, 'User ID already exists', 'error', refusing);
    await refusal;
    await assertUncovered(page, page.locator('[role=dialog]'), 'the open sheet');
    await form.locator('input[name=user_id]').fill('110');
    const creating = noticeMark(page);
    await form.getByRole('button', { name: 'Save' }).click();
    await form.waitFor({ state: 'detached' });
    await readToast(page, 'User created', 'success', creating);
    const [row] = await sql(page, "SELECT uid, source, needs_push, expected_start_time, expected_work_minutes, expected_schedule_days FROM users WHERE user_id = '110'");
    assert.deepEqual(row, { uid: 110, source: 'local', needs_push: 1, expected_start_time: '10:00', expected_work_minutes: null, expected_schedule_days: 127 });
    await page.locator('[data-user-id="110"]').waitFor();
  });

  test('an edit rebuilds the employee\'s sessions; a number change runs no rebuild; a failed rebuild keeps the save', async () => {
    const page = await openPage();
    await seed(page);
    // Only the rebuilds an employee's save asks for: the records page, as
    // the start page, runs its own whole-shop repair (no employee) on load.
    const rebuilds = [];
    page.on('request', (request) => {
      if (!request.url().endsWith('/ipc/punchtally')) return;
      const call = JSON.parse(request.postData());
      if (call.userId != null) rebuilds.push(call);
    });
    await openRegister(page);

    const edit = async (user_id) => {
      await page.locator(`[data-user-id="${user_id}"] [role=cell]`).nth(1).click();
      await page.locator('[data-sheet-edit]').click();
      const form = page.locator('[data-employee-sheet=edit]');
      await form.waitFor();
      return form;
    };

    let form = await edit('101');
    await form.getByRole('textbox', { name: 'Notes' }).fill('Opens the shop');
    const saving = noticeMark(page);
    await form.getByRole('button', { name: 'Save' }).click();
    // The sheet closes once the save and its rebuild are done.
    await sheet(page).waitFor({ state: 'detached' });
    await readToast(page, 'User saved', 'success', saving);
    // From the night before the first punch, which that punch may close, to the last.
    assert.deepEqual(rebuilds, [{ fromDate: '2026-03-01', toDate: '2026-03-03', userId: '101', dryRun: false, skipFinalizedPeriods: true }]);
    // Notes stay in the program: the terminals have nothing to learn from them.
    const [stored] = await sql(page, "SELECT notes, needs_push FROM users WHERE user_id = '101'");
    assert.deepEqual(stored, { notes: 'Opens the shop', needs_push: 0 });
    const [sessions] = await sql(page, "SELECT COUNT(*) AS c FROM attendance_sessions WHERE user_id = '101'");
    assert.ok(sessions.c > 0, 'derived sessions rebuilt');

    // A failure answered at the bridge: the save stands.
    await page.route('**/ipc/punchtally', (route) =>
      route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('Invalid start date') }),
    );
    form = await edit('101');
    await form.locator('input[name=name]').fill('Amal N. Nasser');
    const failing = noticeMark(page);
    await form.getByRole('button', { name: 'Save' }).click();
    await sheet(page).waitFor({ state: 'detached' });
    await readToast(page, 'User saved, but existing attendance could not be recalculated. Open Attendance to refresh it.', 'warning', failing);
    assert.equal((await sql(page, "SELECT name FROM users WHERE user_id = '101'"))[0].name, 'Amal N. Nasser');
    await page.unroute('**/ipc/punchtally');

    const before = rebuilds.length;
    form = await edit('101');
    await form.locator('input[name=user_id]').fill('201');
    await form.getByRole('button', { name: 'Save' }).click();
    await sheet(page).waitFor({ state: 'detached' });
    assert.equal((await sql(page, "SELECT COUNT(*) AS c FROM users WHERE user_id = '201'"))[0].c, 1);
    assert.equal(rebuilds.length, before);
  });

  test('deletes from the sheet in two clicks, from a row with Confirm, in bulk in two steps; restore changes only the push flag and stamp', async () => {
    const page = await openPage();
    await seed(page);
    await openRegister(page);

    await page.locator('[data-user-id="101"] [role=cell]').nth(1).click();
    await sheet(page).waitFor();
    await page.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    const deleting = noticeMark(page);
    await page.getByRole('menuitem', { name: 'Confirm delete' }).click();
    await sheet(page).waitFor({ state: 'detached' });
    await readToast(page, 'User deleted', 'success', deleting);
    await page.locator('[data-user-id="101"]').waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Actions for Basem Fahmy' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await page.locator('[data-user-id="102"]').getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Actions for Basem Fahmy' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await page.locator('[data-user-id="102"]').getByRole('button', { name: 'Confirm' }).click();
    await page.locator('[data-user-id="102"]').waitFor({ state: 'detached' });

    await page.locator('[data-user-id="103"]').getByRole('checkbox').click();
    await page.locator('[data-bulk-delete=idle]').click();
    assert.equal(await page.locator('[data-user-id="103"]').count(), 1);
    await page.locator('[data-bulk-delete=armed]').click();
    await page.locator('[data-user-id="103"]').waitFor({ state: 'detached' });
    const deleted = await sql(page, 'SELECT user_id FROM users WHERE deleted_at IS NOT NULL ORDER BY user_id');
    assert.deepEqual(deleted.map((row) => row.user_id), ['101', '102', '103', '109']);

    // Restore of a live employee from the toolbar.
    await sql(page, "UPDATE users SET deleted_at = NULL, needs_push = 0 WHERE user_id = '103'");
    const [before] = await sql(page, "SELECT * FROM users WHERE user_id = '103'");
    await page.locator('[data-filter-button]').click();
    await page.getByRole('switch', { name: 'Deleted' }).click();
    await page.keyboard.press('Escape');
    await page.locator('[data-user-id="103"]').getByRole('checkbox').click();
    const restoring = noticeMark(page);
    await page.getByRole('button', { name: 'Restore' }).click();
    // The register's own rows: pages opened before stay mounted, and the
    // records page's tabs carry aria-selected too.
    await page.waitForFunction(() => document.querySelectorAll('[data-users-page] [aria-selected=true]').length === 0);
    await readToast(page, 'User restored', 'success', restoring);
    const [afterRow] = await sql(page, "SELECT * FROM users WHERE user_id = '103'");
    const changed = Object.keys(afterRow).filter((key) => afterRow[key] !== before[key]);
    assert.deepEqual(changed.filter((key) => key !== 'updated_at'), ['needs_push']);
    assert.equal(afterRow.needs_push, 1);
  });

  test('the palette: the page\'s add action and the shell\'s add-employee action open the create form; sync is offered, and runs the sync of all terminals without a connected one', async () => {
    const page = await openPage();
    await seed(page);
    await openRegister(page);
    const palette = page.getByTestId('command-palette');
    for (const id of ['users-add', 'add-user']) {
      await page.keyboard.press('Control+k');
      await palette.getByRole('combobox').fill('add employee');
      await palette.locator(`[data-command-id="${id}"]`).click();
      await palette.waitFor({ state: 'detached' });
      await page.locator('[data-employee-sheet=create]').waitFor();
      await page.keyboard.press('Escape');
      await sheet(page).waitFor({ state: 'detached' });
    }
    await page.keyboard.press('Control+k');
    await palette.getByRole('combobox').fill('sync users');
    const sync = palette.locator('[data-command-id="users-sync"]');
    await sync.waitFor();
    assert.notEqual(await sync.getAttribute('aria-disabled'), 'true');
    assert.equal(await sync.innerText().then((text) => text.split('\n')[0]), 'Sync users on all devices');
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
  });

  test('notifications stay clear of an open sheet, whose buttons can still be pressed; English and Arabic', async () => {
    for (const [language, locale, add, required, dismiss] of [
      ['en', 'en-US', 'Add employee', 'User ID and name are required', 'Dismiss'],
      ['ar', 'ar-EG', 'إضافة موظف', 'رقم الموظف والاسم مطلوبان', 'تجاهل'],
    ]) {
      // The previous language's window, still connected, writes into the
      // tables this pass seeds anew: it closes first.
      await closeContexts(contexts);
      const page = await openPage({ locale });
      await seed(page);
      await openRegister(page);
      await page.getByRole('button', { name: add }).first().click();
      const form = page.locator('[data-employee-sheet=create]');
      await form.waitFor();
      await settled(page);
      // Two refusals: the stack grows, still beside the sheet. Each is held
      // on screen from the moment it shows, for the looks below.
      const refusing = noticeMark(page);
      await form.locator('button[type=submit]').click();
      const first = heldToast(page, required);
      await readToast(page, required, 'error', refusing);
      await first;
      await form.locator('button[type=submit]').click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid=toast]').length === 2);
      await heldToast(page, required);
      await assertUncovered(page, page.locator('[role=dialog]'), 'the open sheet');
      await page.screenshot({ path: `${artifacts}/users-sheet-notice-${language}.png` });

      // Dismissing a notification leaves the sheet open.
      await page.getByTestId('toast').first().getByRole('button', { name: dismiss }).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-testid=toast]').length === 1);
      assert.equal(await form.count(), 1);
      // The sheet's own Cancel is pressed where it is, and the stack goes home.
      await form.locator('[data-sheet-cancel]').click();
      await sheet(page).waitFor({ state: 'detached' });
      await page.waitForFunction(
        () => !document.querySelector('[data-testid=toast]') || document.querySelector('[data-testid=toast-stack]')?.dataset.side === 'end',
      );
    }
  });

  // The terminals that sync users keep 24 bytes of a name (the long user
  // record) and 8 (the short one): the save names the fewest and what shows.
  test('saving a name longer than a terminal keeps says how many bytes it keeps; English and Arabic', async () => {
    for (const [language, locale, add, name, notice] of [
      ['en', 'en-US', 'Add employee', 'Mohammed Abdullah Al-Salem Hadda', 'The terminal keeps only the first 24 bytes of a name, so it will show “Mohammed Abdullah Al-Sal”'],
      ['ar', 'ar-EG', 'إضافة موظف', 'عبدالرحمن محمد عبدالله السالمي ب', 'لا يحتفظ الجهاز إلا بأول 8 بايت من الاسم، فسيظهر عليه «\u2068عبدا\u2069»'],
    ]) {
      await closeContexts(contexts);
      const page = await openPage({ locale });
      await seed(page);
      await sql(page, 'DELETE FROM device_profiles');
      await sql(page, 'DELETE FROM managed_devices');
      // A terminal that does not sync users is not written names.
      const widths = language === 'en' ? [['SIM-LONG', 72, 1], ['SIM-OFF', 28, 0]] : [['SIM-LONG', 72, 1], ['SIM-SHORT', 28, 1]];
      for (const [serial, width, syncs] of widths) {
        await sql(page, 'INSERT INTO managed_devices (serial, device_name, ip, port, password, enabled, sync_attendance, sync_users) VALUES ($1, $1, \'\', 4370, 0, 1, 1, $2)', [serial, syncs]);
        await sql(page, "INSERT INTO device_profiles (serial, platform, firmware, user_rec_width, user_rec_confidence, att_rec_width, att_rec_confidence, confidence, probed_at) VALUES ($1, '', '', $2, 'high', 40, 'high', 'high', datetime('now'))", [serial, width]);
      }
      await openRegister(page);

      // A name the terminals keep whole: nothing to say.
      await page.getByRole('button', { name: add }).first().click();
      let form = page.locator('[data-employee-sheet=create]');
      await form.locator('input[name=user_id]').fill('120');
      await form.locator('input[name=name]').fill('Amal');
      const creating = noticeMark(page);
      await form.locator('button[type=submit]').click();
      await form.waitFor({ state: 'detached' });
      await told(page, null, { since: creating, shown: 'toast' });

      await page.getByRole('button', { name: add }).first().click();
      form = page.locator('[data-employee-sheet=create]');
      await form.locator('input[name=user_id]').fill('121');
      await form.locator('input[name=name]').fill(name);
      await form.locator('button[type=submit]').click();
      // Held as soon as it shows, as the owner holds a notice to read it: its
      // four seconds could pass on a busy machine before the picture below
      // is taken.
      const pictured = heldToast(page, notice);
      await form.waitFor({ state: 'detached' });
      await readToast(page, notice, 'warning', creating);
      // Said once, for the long name only.
      assert.equal(noticesSince(page, creating).filter((shown) => /bytes|بايت/.test(shown.text)).length, 1);
      const toast = await pictured;
      assert.equal((await sql(page, "SELECT name FROM users WHERE user_id = '121'"))[0].name, name);
      await allSettled(page);
      await toast.scrollIntoViewIfNeeded();
      await page.screenshot({ path: `${artifacts}/users-name-kept-${language}.png` });
    }
  });

  test('with 300 employees fewer than 40 rows are in the page', async () => {
    const page = await openPage();
    await seed(page);
    const values = Array.from({ length: 300 }, (_, i) => `(${1000 + i}, '${1000 + i}', 'Employee ${String(i).padStart(3, '0')}')`).join(', ');
    await sql(page, `INSERT INTO users (uid, user_id, name) VALUES ${values}`);
    await openRegister(page);
    assert.equal((await countText(page)).trim(), '303 of 303 users');
    assert.ok((await page.locator('[data-user-id]').count()) < 40);
  });

  test('both empty states, in both languages', async () => {
    for (const [language, locale] of [
      ['en', 'en-US'],
      ['ar', 'ar-EG'],
    ]) {
      // The previous language's window, still connected, writes into the
      // tables this pass seeds anew: it closes first.
      await closeContexts(contexts);
      const page = await openPage({ locale });
      await seed(page);
      await openRegister(page);
      await page.getByRole('searchbox').fill('zzz');
      await page.locator('[data-empty-state=search]').waitFor();
      assert.equal(await page.locator('[data-user-id]').count(), 0);
      await page.screenshot({ path: `${artifacts}/users-no-results-${language}.png` });
      await sql(page, 'DELETE FROM users');
      await openRegister(page, { rows: false });
      await page.locator('[data-empty-state=users]').waitFor();
      await page.screenshot({ path: `${artifacts}/users-empty-${language}.png` });
    }
  });

  test('Arabic: right to left, sheet from the left, arrows swapped, days from Saturday, all by keyboard', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await seed(page);
    await openRegister(page);
    await page.locator('[data-sort-key=name]').click();
    assert.equal(await page.locator('[data-sort-arrow]').innerText(), '▲');
    await page.locator('[data-sort-key=name]').click();
    assert.equal(await page.locator('[data-sort-arrow]').innerText(), '▼');
    await page.screenshot({ path: `${artifacts}/users-list-ar.png` });

    // Open a row by keyboard: focus the first row and press Enter.
    await page.locator('[data-users-page] [data-row-index="0"]').focus();
    await page.keyboard.press('Enter');
    await sheet(page).waitFor();
    const box = await page.locator('[role=dialog]').boundingBox();
    assert.ok(box.x < 640 - box.width / 2, `sheet at ${box.x}`);
    await settled(page);
    await page.screenshot({ path: `${artifacts}/users-sheet-view-ar.png` });
    await page.locator('[data-sheet-edit]').focus();
    await page.keyboard.press('Enter');
    const form = page.locator('[data-employee-sheet=edit]');
    await form.waitFor();
    await form.getByRole('switch', { name: 'يعمل بجدول ثابت' }).focus();
    if ((await form.getByRole('switch', { name: 'يعمل بجدول ثابت' }).getAttribute('aria-checked')) === 'false') await page.keyboard.press('Space');
    const days = await form.locator('[data-day]').evaluateAll((buttons) => buttons.map((b) => b.textContent.trim()));
    assert.deepEqual(days, ['سبت', 'أحد', 'اثنين', 'ثلاثاء', 'أربعاء', 'خميس', 'جمعة']);
    await settled(page);
    await page.screenshot({ path: `${artifacts}/users-sheet-edit-ar.png` });
    await form.locator('input[name=title]').focus();
    await page.keyboard.type('طاهية');
    await form.locator('button[type=submit]').focus();
    await page.keyboard.press('Enter');
    await sheet(page).waitFor({ state: 'detached' });
    const [row] = await sql(page, "SELECT title FROM users WHERE user_id = '101'");
    assert.equal(row.title, 'طاهية');
  });
});
