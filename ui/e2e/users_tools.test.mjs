// The register's tools on the loopback host: pushing employees to a terminal
// (tools/zk-sim on 127.0.0.2, connected by the shell from the saved
// connection), the deductions dialog, and CSV import and export (the host's
// file dialogs answer from the test's queue; files are read and written by
// the real plug-in). Real program, real database,
// headless Chromium. Screenshots of the dialogs in English and Arabic go to
// ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { closeContexts, dialogRequests, dismissToasts, focusMovedInto, noticeMark, openHostPage, queueDialogAnswers, sqlThroughHost, sqlThroughPage, startHost, told } from './fixture.mjs';
import { startSimulators, terminalFixture } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
const SERIAL = 'SIM-W2';
const WRITE_USER = 8;
const occupant = { uid: 5, user_id: '9005', name: 'Someone Else', privilege: 0, password: '', group_id: '1', card: 0 };

let host;
let simulators;
const contexts = [];

const openPage = (options = {}) => openHostPage(host, contexts, { viewport: { width: 1280, height: 800 }, ...options });

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);
const seedSql = (query, values = []) => sqlThroughHost(host, query, values);
const writesSoFar = () => simulators.at(A).requests().filter((request) => request.command === WRITE_USER).length;
const onTerminal = () => simulators.at(A).state().users.map((user) => `${user.uid}:${user.user_id}:${user.name}`).sort();

// Employees, and the terminal saved as the connection and managed without a
// user or punch sync, so the start-up sync leaves the register alone. Written
// with every window closed: a window opens on the saved terminal, connects
// and registers it (the terminal's row among these), so it opens after.
async function seed(language = 'en') {
  await closeContexts(contexts);
  for (const table of ['employee_deductions', 'payroll_periods', 'device_user_sync_state', 'device_user_mappings', 'device_sync_runs', 'managed_devices', 'users']) {
    await seedSql(`DELETE FROM ${table}`);
  }
  await seedSql(
    'INSERT INTO users (uid, user_id, name, privilege, password, group_id, needs_push, updated_at) VALUES ' +
      "(1, '1001', 'Amal', 0, '', '1', 1, datetime('now')), (2, '1002', 'Basem Abdelrahman', 14, '', '1', 1, datetime('now')), " +
      "(3, 'A-7', 'Lettered', 0, '', '1', 1, datetime('now')), (5, '1005', 'Collides', 0, '', '1', 1, datetime('now'))",
  );
  await seedSql('INSERT OR REPLACE INTO connection_config (id, ip, port, password, locale) VALUES (1, $1, $2, 0, $3)', [A, simulators.port, language]);
  await seedSql(
    "INSERT INTO managed_devices (serial, device_name, ip, port, enabled, sync_attendance, sync_users) VALUES ($1, 'Door', $2, $3, 1, 0, 0)",
    [SERIAL, A, simulators.port],
  );
}

// After a reload the shell connects to the saved terminal; the register is
// opened once the terminal is free (a row's push is offered and enabled).
async function openConnectedRegister(page) {
  await page.reload();
  await page.getByTestId('workspace').waitFor();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Employees|الموظفون)/ }).click();
  await page.locator('[data-user-id="1"]').waitFor();
  await page.locator('[data-user-id="1"] [role=checkbox]').click();
  await page.waitForSelector('[data-bulk-push]:not([disabled])');
  await page.getByRole('button', { name: /Clear selection|إلغاء التحديد/ }).click();
}

// Was the owner told `text`, of `type`, after the mark `since`.
async function readToast(page, text, type, since) {
  const notice = await told(page, text, { since });
  if (type) assert.equal(notice.kind, type);
}
const settled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

async function sheetMenu(page, uid, item) {
  await page.locator(`[data-user-id="${uid}"]`).click();
  const sheet = page.locator('[data-employee-sheet=view]');
  await sheet.waitFor();
  await sheet.getByRole('button', { name: /More actions|إجراءات أخرى/ }).click();
  await page.getByRole('menuitem', { name: item }).click();
}

async function closeSheet(page) {
  await page.keyboard.press('Escape');
  await page.locator('[data-employee-sheet]').waitFor({ state: 'detached' });
}

describe('employee register tools', () => {
  before(async () => {
    host = await startHost();
    simulators = await startSimulators([{ address: A, fixture: terminalFixture(SERIAL, { users: [occupant] }) }]);
  });

  // An earlier case's window left open goes on working against the shared
  // host (its connection and sync passes) while the next case seeds.
  afterEach(async () => {
    await closeContexts(contexts);
  });

  after(async () => {
    for (const context of contexts) await context.close();
    await simulators?.stop();
    await host?.stop();
  });

  test('single push: writes the employee and keeps its push flag; a lettered number or a taken slot writes nothing', async () => {
    await seed();
    const page = await openPage();
    await openConnectedRegister(page);

    const pushing = noticeMark(page);
    await sheetMenu(page, 1, 'Push to device');
    await readToast(page, 'Pushed Amal to the device', 'success', pushing);
    assert.ok(onTerminal().includes('1:1001:Amal'));
    assert.deepEqual(await sql(page, 'SELECT needs_push FROM users WHERE uid = 1'), [{ needs_push: 1 }]);
    await closeSheet(page);
    await dismissToasts(page);

    const before = writesSoFar();
    const refusing = noticeMark(page);
    await sheetMenu(page, 3, 'Push to device');
    await readToast(page, 'Device user IDs must be numeric — this user cannot be pushed', 'error', refusing);
    await closeSheet(page);
    const blocking = noticeMark(page);
    await sheetMenu(page, 5, 'Push to device');
    await readToast(page, 'Device uid 5 already belongs to Someone Else — push blocked', 'error', blocking);
    await closeSheet(page);
    assert.equal(writesSoFar(), before);
    assert.ok(onTerminal().includes('5:9005:Someone Else'));
    await dismissToasts(page);
  });

  test('bulk push: a collision blocks all; otherwise both written, flags cleared, long names warned of; a refused write counted and the terminal probed again', async () => {
    await seed();
    await simulators.restart(A, terminalFixture(SERIAL, { users: [occupant] }));
    const page = await openPage();
    await openConnectedRegister(page);

    const before = writesSoFar();
    for (const uid of [1, 5]) await page.locator(`[data-user-id="${uid}"] [role=checkbox]`).click();
    const blocking = noticeMark(page);
    await page.locator('[data-bulk-push]').click();
    await readToast(page, 'Push blocked: 1 selected users would overwrite a different device user', 'error', blocking);
    assert.equal(writesSoFar(), before);

    await page.locator('[data-user-id="5"] [role=checkbox]').click();
    await page.locator('[data-user-id="2"] [role=checkbox]').click();
    const pushing = noticeMark(page);
    await page.locator('[data-bulk-push]').click();
    await readToast(page, 'Pushed 2 of 2 users', 'success', pushing);
    await readToast(page, '1 names will be truncated to 8 characters', 'warning', pushing);
    assert.deepEqual(await sql(page, 'SELECT uid, needs_push FROM users ORDER BY uid'), [
      { uid: 1, needs_push: 0 },
      { uid: 2, needs_push: 0 },
      { uid: 3, needs_push: 1 },
      { uid: 5, needs_push: 1 },
    ]);
    assert.ok(onTerminal().includes('1:1001:Amal'));
    assert.ok(onTerminal().some((entry) => entry.startsWith('2:1002:')));

    // A terminal that refuses the second write: counted, its flag kept, and
    // the terminal's layout probed again (a fresh profile row is stored).
    await simulators.restart(
      A,
      terminalFixture(SERIAL, { users: [occupant], faults: [{ command: WRITE_USER, kind: 'code', code: 2001, skip: 1, times: -1 }] }),
    );
    await sql(page, 'UPDATE users SET needs_push = 1');
    await openConnectedRegister(page);
    await sql(page, 'DELETE FROM device_profiles');
    await dismissToasts(page);
    for (const uid of [1, 2]) await page.locator(`[data-user-id="${uid}"] [role=checkbox]`).click();
    const pushingAgain = noticeMark(page);
    await page.locator('[data-bulk-push]').click();
    await readToast(page, 'Pushed 1 of 2 users — 1 failed', 'warning', pushingAgain);
    assert.deepEqual(await sql(page, 'SELECT uid, needs_push FROM users WHERE uid IN (1, 2) ORDER BY uid'), [
      { uid: 1, needs_push: 0 },
      { uid: 2, needs_push: 1 },
    ]);
    assert.deepEqual(await sql(page, 'SELECT serial FROM device_profiles'), [{ serial: SERIAL }]);
  });

  test('deductions: record 12.50, refuse 0.004, cancel on two clicks, show the payroll that took one; English and Arabic', async () => {
    for (const [language, locale, menu, saved, refused, cancelled, history, period] of [
      ['en', 'en-US', 'Add deduction', 'Deduction recorded — applies to the next payroll run', 'Enter an amount greater than zero', 'Deduction cancelled', 'Show history', 'Payroll #3'],
      ['ar', 'ar-EG', 'إضافة خصم', 'سُجّل الخصم — يُطبّق في التشغيل القادم للرواتب', 'أدخل مبلغًا أكبر من صفر', 'تم إلغاء الخصم', 'عرض السجل', 'كشف الرواتب رقم 3'],
    ]) {
      // The previous language's window, still connected, writes into the
      // tables this pass seeds anew: the seed closes it first.
      await seed(language);
      await seedSql("INSERT INTO payroll_periods (id, start_date, end_date, status) VALUES (3, '2026-01-01', '2026-01-31', 'finalized')");
      await seedSql(
        "INSERT INTO employee_deductions (user_id, amount_cents, original_amount_cents, reason_code, status, applied_period_id) VALUES (1, 900, 900, 'damage', 'applied', 3)",
      );
      const page = await openPage({ locale });
      await openConnectedRegister(page);
      await sheetMenu(page, 1, menu);
      const dialog = page.locator('[data-deductions-dialog]');
      await dialog.waitFor();
      await focusMovedInto(page, '[data-deductions-dialog]');

      // By keyboard: amount, then Enter in the note.
      await dialog.locator('input[name=amount]').focus();
      await page.keyboard.type('12.50');
      await dialog.locator('input[name=note]').focus();
      await page.keyboard.type(language === 'en' ? 'late twice' : 'تأخير مرتين');
      const saving = noticeMark(page);
      await page.keyboard.press('Enter');
      await readToast(page, saved, 'success', saving);
      await dialog.locator('[data-deduction-row]').first().waitFor();
      assert.match(await dialog.locator('[data-deduction-row]').first().innerText(), /EGP\s12\.50/);
      assert.deepEqual(
        await sql(page, "SELECT user_id, amount_cents, reason_code, status FROM employee_deductions WHERE status = 'pending'"),
        [{ user_id: 1, amount_cents: 1250, reason_code: 'penalty', status: 'pending' }],
      );

      await dialog.locator('input[name=amount]').fill('0.004');
      await dialog.locator('input[name=amount]').press('Enter');
      assert.equal(await dialog.getByRole('alert').innerText(), refused);

      await dialog.getByRole('button', { name: history }).click();
      await dialog.locator('[data-deduction-history]').getByText(period).waitFor();
      await settled(page);
      if (language === 'ar') {
        const box = await dialog.boundingBox();
        const input = await dialog.locator('input[name=note]').boundingBox();
        assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
        assert.ok(input.x + input.width > box.x + box.width - 40, 'the note field starts at the right');
      }
      await page.screenshot({ path: `${artifacts}/users-deductions-${language}.png` });

      const cancel = dialog.locator('[data-cancel-deduction]').first();
      await cancel.click();
      const cancelling = noticeMark(page);
      await cancel.click();
      await readToast(page, cancelled, 'info', cancelling);
      await dialog.locator('[data-deduction-row]').waitFor({ state: 'detached' });
      assert.deepEqual(await sql(page, "SELECT COUNT(*) AS n FROM employee_deductions WHERE status = 'cancelled'"), [{ n: 1 }]);
    }
  });

  test('import of a semicolon file of 1,200 rows, two bad: preview, errors, progress, toast, rows', async () => {
    await seed();
    const page = await openPage();
    const lines = ['ID;Employee;Role;Card;Notes'];
    for (let n = 1; n <= 1200; n++) {
      if (n === 7) lines.push(';Nameless;;;');
      else if (n === 900) lines.push('2900;Bad card;;12a;');
      else lines.push(`${2000 + n};"Worker ${n}; floor";${n % 100 === 0 ? 'Admin' : ''};${n};"=note ${n}"`);
    }
    const file = join(host.home, 'Documents', 'staff;list.csv');
    writeFileSync(file, lines.join('\r\n'));
    await openConnectedRegister(page);
    await queueDialogAnswers(page, host, [file]);
    await page.locator('[data-page-menu]').click();
    await page.getByRole('menuitem', { name: 'Import CSV' }).click();
    const dialog = page.locator('[data-import-dialog]');
    await dialog.locator('[data-import-choose]').click();
    await dialog.locator('[data-import-preview]').waitFor();
    const preview = await dialog.locator('[data-import-preview]').innerText();
    assert.match(preview, /staff;list\.csv/);
    assert.match(preview, /Will import 1198 users \(2 invalid rows skipped\)/);
    assert.match(preview, /Invalid rows skipped: 2/);
    assert.match(preview, /Row 8: missing user_id or name/);
    assert.match(preview, /Row 901: card must be a whole number/);
    const [request] = (await dialogRequests(page, host)).slice(-1);
    assert.deepEqual(request, { operation: 'open', options: { filters: [{ name: 'CSV', extensions: ['csv', 'txt'] }], defaultPath: join(host.home, 'Documents') } });
    await settled(page);
    await page.screenshot({ path: `${artifacts}/users-import-large-preview-en.png` });

    // Every progress text shown while the chunks are written.
    await page.evaluate(() => {
      window.__progress = [];
      new MutationObserver(() => {
        const text = document.querySelector('[data-import-progress]')?.textContent?.trim();
        if (text && window.__progress.at(-1) !== text) window.__progress.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const importing = noticeMark(page);
    await dialog.locator('[data-import-run]').click();
    await readToast(page, 'Imported 1198 users', 'success', importing);
    await dialog.waitFor({ state: 'detached' });
    const progress = await page.evaluate(() => window.__progress);
    assert.ok(progress.includes('500 of 1198') || progress.includes('1000 of 1198'), `progress seen: ${progress}`);
    assert.deepEqual(await sql(page, "SELECT COUNT(*) AS n FROM users WHERE source = 'usb_import'"), [{ n: 1198 }]);
    assert.deepEqual(await sql(page, "SELECT name, privilege, card, notes, needs_push FROM users WHERE user_id = '2100'"), [
      { name: 'Worker 100; floor', privilege: 14, card: 100, notes: '=note 100', needs_push: 1 },
    ]);
    await page.locator('[data-users-count]').filter({ hasText: '1202 of 1202 users' }).waitFor();
  });

  test('export writes users_to_csv of the loaded rows to the chosen file', async () => {
    await seed();
    await seedSql("UPDATE users SET notes = 'two\nlines', phone = '+20 100', email = 'a\"b' WHERE uid = 1");
    const page = await openPage();
    await openConnectedRegister(page);
    const target = join(host.home, 'Documents', 'register.csv');
    await queueDialogAnswers(page, host, [target]);
    await page.locator('[data-page-menu]').click();
    const exporting = noticeMark(page);
    await page.getByRole('menuitem', { name: 'Export CSV' }).click();
    await readToast(page, 'Exported 4 users', 'success', exporting);
    const [request] = (await dialogRequests(page, host)).slice(-1);
    assert.deepEqual(request, { operation: 'save', options: { filters: [{ name: 'CSV', extensions: ['csv'] }], defaultPath: join(host.home, 'Documents', 'users.csv') } });
    assert.equal(
      readFileSync(target, 'utf8'),
      [
        '"user_id","name","privilege","card","group_id","email","phone","department","title","hire_date","notes"',
        `"1001","Amal","0","0","1","a""b","'+20 100","","","","two\nlines"`,
        '"1002","Basem Abdelrahman","14","0","1","","","","","",""',
        '"1005","Collides","0","0","1","","","","","",""',
        '"A-7","Lettered","0","0","1","","","","","",""',
      ].join('\n'),
    );
  });

  test('a file saved by Export CSV imports back field for field, quotes and semicolons inside the fields', async () => {
    await seed();
    const hostile = {
      notes: 'Said "yes"; then left',
      title: 'شيف "المطبخ";\tليلي',
      department: '=SUM(A1) "x"',
      email: '"a"@b',
      phone: '+20 100',
      group_id: '-3',
    };
    await seedSql('UPDATE users SET notes = $1, title = $2, department = $3, email = $4, phone = $5, group_id = $6, name = $7 WHERE uid = 1', [
      ...Object.values(hostile),
      'Amal "Mimi"; 🍞',
    ]);
    const columns = 'user_id, name, privilege, card, group_id, email, phone, department, title, hire_date, notes';
    const before = await seedSql(`SELECT ${columns} FROM users ORDER BY user_id`);
    const page = await openPage();
    await openConnectedRegister(page);
    const target = join(host.home, 'Documents', 'round-trip.csv');
    await queueDialogAnswers(page, host, [target]);
    await page.locator('[data-page-menu]').click();
    const exporting = noticeMark(page);
    await page.getByRole('menuitem', { name: 'Export CSV' }).click();
    await readToast(page, 'Exported 4 users', 'success', exporting);

    await queueDialogAnswers(page, host, [target]);
    await page.locator('[data-page-menu]').click();
    await page.getByRole('menuitem', { name: 'Import CSV' }).click();
    const dialog = page.locator('[data-import-dialog]');
    await dialog.locator('[data-import-choose]').click();
    await dialog.locator('[data-import-preview]').waitFor();
    assert.match(await dialog.locator('[data-import-preview]').innerText(), /Will import 4 users \(0 invalid rows skipped\)/);
    const importing = noticeMark(page);
    await dialog.locator('[data-import-run]').click();
    await readToast(page, 'Imported 4 users', 'success', importing);
    assert.deepEqual(await sql(page, `SELECT ${columns} FROM users ORDER BY user_id`), before);
  });

  test('import dialog: both states in English and Arabic, by keyboard, closed by Escape', async () => {
    for (const [language, locale, menu] of [
      ['en', 'en-US', 'Import CSV'],
      ['ar', 'ar-EG', 'استيراد CSV'],
    ]) {
      // The previous language's window, still connected, writes into the
      // tables this pass seeds anew: the seed closes it first.
      await seed(language);
      const page = await openPage({ locale });
      await openConnectedRegister(page);
      await page.locator('[data-page-menu]').click();
      await page.getByRole('menuitem', { name: menu }).click();
      const dialog = page.locator('[data-import-dialog]');
      await dialog.waitFor();
      await settled(page);
      await page.screenshot({ path: `${artifacts}/users-import-${language}.png` });
      const file = join(host.home, 'Documents', `small-${language}.csv`);
      writeFileSync(file, 'user_id,name,department\n7,سلمى,المطبخ\n8,Omar,Bar\n,بلا رقم,\n');
      await queueDialogAnswers(page, host, [file]);
      await dialog.locator('[data-import-choose]').focus();
      await page.keyboard.press('Enter');
      await dialog.locator('[data-import-errors]').waitFor();
      await settled(page);
      await page.screenshot({ path: `${artifacts}/users-import-preview-${language}.png` });
      if (language === 'ar') {
        assert.equal(await dialog.evaluate((element) => getComputedStyle(element).direction), 'rtl');
        assert.match(await dialog.locator('[data-import-errors]').innerText(), /الصف 4: ينقصه user_id أو name/);
      }
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }
  });
});
