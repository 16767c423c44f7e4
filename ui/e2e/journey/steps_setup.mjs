// The first day in the program: the welcome, the shop's policies, the two
// terminals and their punches, the register, the schedule.
import assert from 'node:assert/strict';
import { addresses, serials } from './fixture.mjs';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { typeDate, until } from './world.mjs';
import { timeField, timeFieldValue, typeTime } from '../time_field.mjs';

const count = async (world, query, values = []) => Number((await world.sql(query, values))[0].n);

// 1. The welcome on a fresh data folder, closed to explore; the language
// chosen from the sidebar; the checklist waits with nothing done.
export async function firstStart(world) {
  const { page, t } = world;
  const welcome = page.getByTestId('welcome-dialog');
  await welcome.waitFor();
  await welcome.getByRole('heading', { name: t('onboarding.title') }).waitFor();
  await world.assertDirection('welcome');
  // The dialog's close corner stands at the reading end of its top line.
  const box = await welcome.boundingBox();
  const close = await welcome.getByRole('button', { name: t('common.close') }).first().boundingBox();
  assert.equal(close.x + close.width / 2 > box.x + box.width / 2, world.lang === 'en', 'the close button sits at the end of the dialog');
  await world.shot('welcome');
  await welcome.getByTestId('welcome-skip').click();
  await welcome.waitFor({ state: 'detached' });

  // The language switch names the other language; the journey's is chosen
  // by switching there and back, which stores the choice.
  const footer = page.getByTestId('sidebar-footer');
  const other = world.lang === 'en' ? 'العربية' : 'English';
  const own = world.lang === 'en' ? 'English' : 'العربية';
  await footer.getByRole('button', { name: other }).click();
  await page.waitForFunction((dir) => document.documentElement.dir === dir, world.lang === 'en' ? 'rtl' : 'ltr');
  await footer.getByRole('button', { name: own }).click();
  await page.waitForFunction((dir) => document.documentElement.dir === dir, world.lang === 'en' ? 'ltr' : 'rtl');
  await until(page, () => world.sql('SELECT locale FROM connection_config WHERE id = 1'), (rows) => rows[0]?.locale === world.lang, 'stored language');

  // Exploring first: the register and the week, both still empty. They stay
  // loaded, so later steps see whether they follow what other pages write.
  await world.open('users');
  await page.locator('[data-users-page]').waitFor();
  assert.equal(await page.locator('[data-user-id]').count(), 0);
  await world.open('scheduler');
  await page.locator('[data-scheduler-page]').waitFor();
  await world.shot('scheduler-empty');
  await world.open('dashboard');

  const checklist = page.getByTestId('setup-checklist');
  await checklist.getByRole('heading', { name: t('setup.title') }).waitFor();
  assert.equal((await page.getByTestId('setup-progress').innerText()).trim(), t('setup.progress', { count: 0 }));
  assert.deepEqual(await page.getByTestId('setup-step').evaluateAll((steps) => steps.map((step) => step.dataset.done)), ['false', 'false', 'false']);
  await world.assertDirection('checklist');
  await world.shot('checklist');
}

// 2. Opening and closing times and the late grace, typed on the Policies
// tab; saved by themselves and still there after a reload.
export async function settings(world) {
  const { page, t, shop } = world;
  await world.open('settings');
  await page.locator('[data-settings-page]').waitFor();
  await page.locator('[data-settings-tab=policies]').click();
  const open = timeField(page, 'shop_open_time');
  await open.waitFor();
  await world.assertDirection('settings');
  const typing = world.mark();
  await typeTime(open, shop.settings.openTime);
  await typeTime(timeField(page, 'shop_close_time'), shop.settings.closeTime);
  const grace = page.locator('#settings-late-grace-minutes');
  await grace.click();
  await grace.press('ControlOrMeta+a');
  await grace.pressSequentially(String(shop.settings.lateGrace));
  const marker = await world.told(null, typing, { shown: 'saved marker' });
  assert.equal(marker.text, t('settings.saved'));
  const stored = await until(
    page,
    () => world.sql('SELECT shop_open_time, shop_close_time, late_grace_minutes FROM app_settings WHERE id = 1'),
    (rows) => rows[0]?.late_grace_minutes === shop.settings.lateGrace && rows[0]?.shop_close_time === shop.settings.closeTime,
    'saved policies',
  );
  assert.deepEqual(stored, [{ shop_open_time: shop.settings.openTime, shop_close_time: shop.settings.closeTime, late_grace_minutes: shop.settings.lateGrace }]);
  await world.shot('policies');

  await page.reload();
  await page.getByTestId('workspace').waitFor();
  await assertPoliciesShown(world);
  await world.shot('policies-reloaded');
}

// The Settings page's Policies tab shows the shop's policies as set.
export async function assertPoliciesShown(world) {
  const { page, shop } = world;
  await world.open('settings');
  await page.locator('[data-settings-tab=policies]').click();
  await timeField(page, 'shop_open_time').waitFor();
  assert.equal(await timeFieldValue(timeField(page, 'shop_open_time')), shop.settings.openTime);
  assert.equal(await timeFieldValue(timeField(page, 'shop_close_time')), shop.settings.closeTime);
  assert.equal(await page.locator('#settings-late-grace-minutes').inputValue(), String(shop.settings.lateGrace));
}

// The first terminal through the connect card, the next through the card
// that adds one while another is connected.
async function connectTerminal(world, address, serial, { first }) {
  const { page } = world;
  const prefix = first ? 'device' : 'device-add';
  const ip = page.locator(`#${prefix}-ip`);
  await ip.fill('');
  await ip.pressSequentially(address);
  const port = page.locator(`#${prefix}-port`);
  await port.fill('');
  await port.pressSequentially(String(world.sims.port));
  await page.locator(first ? '[data-connect]' : '[data-add-device]').click();
  await page.locator(`[data-managed-device="${serial}"] [data-row-connected]`).waitFor();
  await page.locator(`[data-info="device.info.serial"]:text-is("${serial}")`).waitFor();
}

const syncRuns = (world) => count(world, 'SELECT COUNT(*) AS n FROM device_sync_runs WHERE finished_at IS NOT NULL');
const punchesBySerial = async (world) =>
  Object.fromEntries((await world.sql('SELECT device_serial, COUNT(*) AS n FROM attendance GROUP BY device_serial')).map((row) => [row.device_serial, Number(row.n)]));

// "Sync now" from the sidebar, as the shop owner presses it; over when both
// terminals have a finished run from this press and the button is back.
async function syncNow(world) {
  const { page, t } = world;
  const before = await syncRuns(world);
  const button = page.getByTestId('sync-now');
  await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null);
  await button.click();
  await until(page, () => syncRuns(world), (runs) => runs >= before + 2, 'finished sync runs');
  await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null);
  assert.equal((await button.innerText()).trim(), t('nav.sync'));
}

// 3. Both terminals added from the device page, then "Sync now": each punch
// of each terminal is stored once, a second press adds none, and the
// terminals' people are in the register under their own names.
export async function devices(world) {
  const { page, t, shop } = world;
  await page.getByTestId('setup-action').click();
  await page.locator('[data-device-page]').waitFor();
  await world.assertDirection('device page');
  await world.shot('device-empty');

  await connectTerminal(world, addresses.main, serials.main, { first: true });
  await world.dismissToasts();
  await connectTerminal(world, addresses.small, serials.small, { first: false });
  await world.dismissToasts();
  assert.deepEqual(
    await world.sql('SELECT serial, ip, port, enabled, sync_attendance, sync_users FROM managed_devices ORDER BY serial'),
    [
      { serial: serials.small, ip: addresses.small, port: world.sims.port, enabled: 1, sync_attendance: 1, sync_users: 1 },
      { serial: serials.main, ip: addresses.main, port: world.sims.port, enabled: 1, sync_attendance: 1, sync_users: 1 },
    ].sort((a, b) => a.serial.localeCompare(b.serial)),
  );
  await world.shot('devices-added');

  await syncNow(world);
  const expected = { [serials.main]: shop.punchCounts.main, [serials.small]: shop.punchCounts.small };
  assert.deepEqual(await punchesBySerial(world), expected);
  assert.deepEqual(
    await world.sql('SELECT device_serial, user_id, timestamp, COUNT(*) AS n FROM attendance GROUP BY device_serial, user_id, timestamp HAVING COUNT(*) > 1'),
    [],
  );
  // Every punch belongs to an employee of the register.
  assert.equal(await count(world, 'SELECT COUNT(*) AS n FROM attendance WHERE user_id NOT IN (SELECT user_id FROM users WHERE deleted_at IS NULL)'), 0);
  // The fixture's faults arrived as the terminal holds them.
  assert.deepEqual(
    (await world.sql('SELECT timestamp FROM attendance WHERE user_id = $1 AND timestamp LIKE $2 ORDER BY timestamp', [shop.duplicate.user_id, `${shop.duplicate.date}%`])).map((row) => row.timestamp),
    [...shop.duplicate.times.map((time) => `${shop.duplicate.date} ${time}`), `${shop.duplicate.date} 17:03:00`],
  );
  await syncNow(world);
  assert.deepEqual(await punchesBySerial(world), expected, 'a second sync stores nothing twice');
  const runs = await world.sql('SELECT device_serial, status FROM device_sync_runs ORDER BY id DESC LIMIT 2');
  assert.deepEqual(runs.map((run) => run.status), ['success', 'success'], JSON.stringify(runs));
  await world.dismissToasts();
  await world.shot('synced');

  // The checklist moves on to its last step.
  await page.getByTestId('setup-hint').filter({ hasText: t('setup.review_hint') }).waitFor();

  // The dashboard, first seen on an empty workspace, counts them now.
  await world.open('dashboard');
  const records = page.locator('[data-stat-card="records"] [data-stat-value][aria-busy="false"]');
  await page.waitForFunction(
    (expected) => document.querySelector('[data-stat-card="records"] [data-stat-value][aria-busy="false"]')?.textContent?.trim() === expected,
    String(shop.punchCounts.main + shop.punchCounts.small),
  );
  assert.equal(await page.locator('[data-dashboard-empty]').count(), 0);
  await records.waitFor();
  await world.shot('dashboard');

  await world.open('users');
  await page.locator('[data-users-page]').waitFor();
  const people = [...shop.staff.main, ...shop.staff.small];
  await page.locator('[data-users-count]').filter({ hasText: t('users.count', { count: people.length, total: people.length }) }).waitFor();
  world.facts.employees = Object.fromEntries(
    (await world.sql('SELECT uid, user_id, name FROM users WHERE deleted_at IS NULL')).map((row) => [row.user_id, { uid: row.uid, name: row.name }]),
  );
  // Rows are keyed by the program's own number for the employee.
  for (const { user_id, name } of people) {
    assert.equal(world.facts.employees[user_id]?.name, name, `employee ${user_id}`);
    await page.locator(`[data-user-id="${world.facts.employees[user_id].uid}"]`).getByText(name, { exact: true }).first().waitFor();
  }
  assert.equal(Object.keys(world.facts.employees).length, people.length);
  await world.assertDirection('register');
  await world.shot('register');
}

const sheet = (page) => page.locator('[data-employee-sheet]');

async function openSheet(world, user_id) {
  const { page } = world;
  await page.locator(`[data-user-id="${world.facts.employees[user_id].uid}"] [role=cell]`).nth(1).click();
  await page.locator('[data-employee-sheet=view]').waitFor();
}

async function closeSheet(world) {
  await world.page.keyboard.press('Escape');
  await sheet(world.page).waitFor({ state: 'detached' });
}

async function sheetMenu(world, item) {
  const { page, t } = world;
  await page.locator('[data-employee-sheet=view]').getByRole('button', { name: t('users.more_actions') }).click();
  await page.getByRole('menuitem', { name: item }).click();
}

// 4. The register: one employee's fixed schedule and monthly pay from the
// sheet; a new employee added and pushed to the front door; two more
// imported from a CSV file.
export async function register(world) {
  const { page, t, shop } = world;
  await world.open('users');
  await page.locator('[data-users-page]').waitFor();

  // The fixed schedule, typed into the sheet's edit form.
  const scheduled = shop.scheduled;
  await openSheet(world, scheduled.user_id);
  if (world.lang === 'ar') {
    // The sheet slides in from the left in Arabic.
    const box = await page.locator('[role=dialog]').boundingBox();
    assert.ok(box.x + box.width / 2 < (await page.viewportSize()).width / 2, `sheet at ${box.x}`);
  }
  await page.locator('[data-sheet-edit]').click();
  const form = page.locator('[data-employee-sheet=edit]');
  await form.waitFor();
  const fixed = form.getByRole('switch', { name: t('users.schedule.fixed') });
  if ((await fixed.getAttribute('aria-checked')) !== 'true') await fixed.click();
  const editor = form.locator('[data-schedule-editor]');
  const arrival = editor.locator('input[placeholder="HH:MM"]');
  await arrival.fill('');
  await arrival.pressSequentially(scheduled.start);
  const hours = editor.locator('input[type=number]');
  await hours.fill('');
  await hours.pressSequentially(String(scheduled.minutes / 60));
  // Monday to Friday: Saturday and Sunday (days 5 and 6) off.
  for (const day of [0, 1, 2, 3, 4, 5, 6]) {
    const button = editor.locator(`[data-day="${day}"]`);
    const wanted = day <= 4 ? 'true' : 'false';
    if ((await button.getAttribute('aria-pressed')) !== wanted) await button.click();
  }
  await world.shot('schedule-form');
  const saving = world.mark();
  await form.getByRole('button', { name: t('common.save') }).click();
  await sheet(page).waitFor({ state: 'detached' });
  await world.told(t('users.saved'), saving);
  assert.deepEqual(
    await world.sql('SELECT expected_schedule_enabled AS enabled, expected_start_time AS start, expected_work_minutes AS minutes, expected_schedule_days AS days FROM users WHERE user_id = $1', [scheduled.user_id]),
    [{ enabled: 1, start: scheduled.start, minutes: scheduled.minutes, days: 31 }],
  );
  await world.dismissToasts();

  // The monthly pay, from the sheet's salary history.
  const pay = shop.pay;
  const name = world.facts.employees[pay.user_id].name;
  await openSheet(world, pay.user_id);
  await sheetMenu(world, t('payroll.salary_history.menu'));
  const history = page.locator(`[data-salary-history-dialog="${world.facts.employees[pay.user_id].uid}"]`);
  await history.getByText(t('payroll.salary_history.modal_title', { name: world.named(name) })).waitFor();
  await history.locator('[data-salary-empty]').waitFor();
  await history.locator('[data-add-revision]').click();
  await history.getByRole('radio', { name: t('users.pay_mode.salary') }).click();
  await history.locator('input[name=amount]').pressSequentially(pay.monthly);
  await typeDate(page, history.getByRole('group', { name: t('payroll.salary_history.effective_from') }), shop.month.from);
  await world.shot('salary-form');
  const savingRate = world.mark();
  await history.locator('[data-save-revision]').click();
  await world.told(t('payroll.salary_history.toast_saved_desc', { name: world.named(name) }), savingRate);
  await history.locator(`[data-salary-record="${shop.month.from}"]`).waitFor();
  assert.deepEqual(await world.sql('SELECT pay_mode, monthly_salary_cents, effective_from FROM salary_history WHERE user_id = $1', [world.facts.employees[pay.user_id].uid]), [
    { pay_mode: 'salary', monthly_salary_cents: Math.round(Number(pay.monthly) * 100), effective_from: shop.month.from },
  ]);
  await world.shot('salary-history');
  await history.locator('[data-salary-close]').click();
  await history.waitFor({ state: 'detached' });
  await closeSheet(world);
  await world.dismissToasts();

  // A new employee, then pushed to the terminal the program is connected to.
  const hire = shop.newEmployee;
  await page.locator('[data-users-page]').getByRole('button', { name: t('users.add') }).first().click();
  const create = page.locator('[data-employee-sheet=create]');
  await create.waitFor();
  await create.locator('input[name=user_id]').pressSequentially(hire.user_id);
  await create.locator('input[name=name]').pressSequentially(hire.name);
  const creating = world.mark();
  await create.getByRole('button', { name: t('common.save') }).click();
  await create.waitFor({ state: 'detached' });
  await world.told(t('users.created'), creating);
  const [created] = await world.sql("SELECT uid, name, source FROM users WHERE user_id = $1 AND deleted_at IS NULL", [hire.user_id]);
  assert.deepEqual({ name: created.name, source: created.source }, { name: hire.name, source: 'local' });
  world.facts.employees[hire.user_id] = { uid: created.uid, name: hire.name };
  await world.dismissToasts();
  await openSheet(world, hire.user_id);
  const pushing = world.mark();
  await sheetMenu(world, t('users.push.menu'));
  await world.told(t('users.push_success', { name: world.named(hire.name) }), pushing);
  const onTerminal = (sim) => (sim.state()?.users ?? []).some((user) => user.user_id === hire.user_id && user.name === hire.name);
  assert.ok(onTerminal(world.sims.main) || onTerminal(world.sims.small), 'the new employee is on a terminal');
  world.facts.pushedTo = onTerminal(world.sims.main) ? 'main' : 'small';
  await closeSheet(world);
  await world.dismissToasts();

  // Two more from a CSV file chosen in the file dialog.
  const file = join(world.host.home, 'Documents', 'new-staff.csv');
  writeFileSync(file, ['user_id,name', ...shop.imported.map((person) => `${person.user_id},${person.name}`)].join('\r\n'));
  await world.queueFiles([file]);
  await page.locator('[data-page-menu]').click();
  await page.getByRole('menuitem', { name: t('users.import') }).click();
  const dialog = page.locator('[data-import-dialog]');
  await dialog.locator('[data-import-choose]').click();
  await dialog.locator('[data-import-preview]').filter({ hasText: t('users.import_preview', { count: 2, errors: 0 }) }).waitFor();
  await world.shot('import-preview');
  const importing = world.mark();
  await dialog.locator('[data-import-run]').click();
  await world.told(t('users.imported', { count: 2 }), importing);
  await dialog.waitFor({ state: 'detached' });
  for (const person of shop.imported) {
    const [row] = await world.sql('SELECT uid, name FROM users WHERE user_id = $1 AND deleted_at IS NULL', [person.user_id]);
    assert.equal(row?.name, person.name);
    world.facts.employees[person.user_id] = { uid: row.uid, name: row.name };
    await page.locator(`[data-user-id="${row.uid}"]`).getByText(person.name, { exact: true }).waitFor();
  }
  const total = Object.keys(world.facts.employees).length;
  await page.locator('[data-users-count]').filter({ hasText: t('users.count', { count: total, total }) }).waitFor();
  await world.dismissToasts();
  await world.assertDirection('register');
  await world.shot('register');
}

const cell = (world, user_id, date) => world.page.locator(`[data-cell="${world.facts.employees[user_id].uid}|${date}"]`);

// Steps the scheduler's week back or forth until `date` is shown.
async function showWeekOf(world, user_id, date) {
  const { page } = world;
  const target = cell(world, user_id, date);
  for (let weeks = 0; weeks < 12 && (await target.count()) === 0; weeks++) {
    const label = await page.locator('[data-week-label]').innerText();
    const firstShown = await page.locator('[data-cell]').first().getAttribute('data-cell');
    await page.locator(firstShown.split('|')[1] > date ? '[data-prev-week]' : '[data-next-week]').click();
    await page.waitForFunction((before) => document.querySelector('[data-week-label]')?.textContent !== before, label);
  }
  await target.waitFor();
}

async function chooseOption(world, scope, label, option) {
  await scope.getByRole('combobox', { name: label }).click();
  await world.page.getByRole('option', { name: option, exact: true }).click();
}

// 5. The scheduler: the day and night shifts in the catalogue; every
// employee's weekly template from their first day in the month; one
// overnight shift over the template, published; a swap of two day shifts.
export async function scheduler(world) {
  const { page, t, shop } = world;
  await world.open('scheduler');
  await page.locator('[data-employee-grid]').waitFor();
  await page.locator('[data-cell]').first().waitFor();
  await world.assertDirection('scheduler');
  if (world.lang === 'ar') {
    // The week reads from Saturday, right to left: its first day stands rightmost.
    const days = await page.locator(`[data-schedule-row] [data-cell]`).evaluateAll((cells) =>
      cells.slice(0, 7).map((cell) => ({ date: cell.dataset.cell.split('|')[1], x: cell.getBoundingClientRect().x })),
    );
    assert.equal(new Date(`${days[0].date}T12:00:00`).getDay(), 6, 'the week starts on Saturday');
    assert.ok(days[0].x > days[6].x, 'Saturday stands at the right');
  }

  // The search above every page finds an employee the register imported.
  const imported = shop.imported[1];
  const search = page.getByTestId('search-container').getByRole('combobox');
  await search.click();
  await search.pressSequentially(imported.name);
  await page.getByTestId('search-dropdown').locator('[data-search-entry^="user:"]').filter({ hasText: imported.name }).first().waitFor();
  await search.fill('');
  await page.keyboard.press('Escape');

  // The catalogue: the shop's day shift beside the night shift it comes with.
  await page.locator('[data-manage-shifts]').click();
  const catalogue = page.locator('[data-catalogue-sheet]');
  await catalogue.locator('[data-new-shift]').click();
  await catalogue.locator('input[name=catalogue-name]').pressSequentially(shop.dayShift.name);
  await typeTime(timeField(catalogue, 'catalogue-start'), shop.dayShift.start);
  await typeTime(timeField(catalogue, 'catalogue-end'), shop.dayShift.end);
  await catalogue.locator('[data-save-catalogue]').click();
  await catalogue.locator('[data-shift-def]').filter({ hasText: shop.dayShift.name }).waitFor();
  await world.shot('catalogue');
  await page.keyboard.press('Escape');
  await catalogue.waitFor({ state: 'detached' });
  const defs = Object.fromEntries((await world.sql('SELECT id, name, is_overnight FROM shift_defs WHERE archived = 0')).map((row) => [row.name, row]));
  assert.equal(defs[shop.nightShift.name].is_overnight, 1);
  assert.equal(defs[shop.dayShift.name].is_overnight, 0);

  // Every employee's weekly template, Monday to Friday. The month's staff
  // from its first day, the back office from its week, the newcomers from
  // the week shown.
  const dayNames = ['scheduler.sun', 'scheduler.mon', 'scheduler.tue', 'scheduler.wed', 'scheduler.thu', 'scheduler.fri', 'scheduler.sat'];
  const from = Object.fromEntries([
    ...shop.staff.main.map((person) => [person.user_id, shop.month.from]),
    ...shop.staff.small.map((person) => [person.user_id, shop.month.mondays[3]]),
  ]);
  for (const [user_id, employee] of Object.entries(world.facts.employees)) {
    await page.locator(`[data-schedule-row="${employee.uid}"] [role=rowheader]`).click();
    const templates = page.locator('[data-templates-dialog]');
    await templates.locator('[data-templates-empty]').waitFor();
    await chooseOption(world, templates, t('scheduler.dialog.shift'), shop.dayShift.name);
    if (from[user_id]) await typeDate(page, templates.getByRole('group', { name: t('scheduler.templates.effective_from'), exact: true }), from[user_id]);
    for (const [index, weekday] of shop.dayShift.weekdays.entries()) {
      await chooseOption(world, templates, t('scheduler.templates.weekday'), t(dayNames[weekday]));
      await templates.locator('[data-add-template]').click();
      await templates.locator('[data-template]').nth(index).waitFor();
    }
    if (user_id === shop.staff.main[0].user_id) await world.shot('templates');
    await page.keyboard.press('Escape');
    await templates.waitFor({ state: 'detached' });
  }
  await world.dismissToasts();
  const templateRows = await world.sql('SELECT user_id, COUNT(*) AS n, MIN(effective_from) AS first FROM shift_templates WHERE shift_id = $1 GROUP BY user_id', [defs[shop.dayShift.name].id]);
  assert.equal(templateRows.length, Object.keys(world.facts.employees).length);
  assert.ok(templateRows.every((row) => Number(row.n) === 5), JSON.stringify(templateRows));

  // The overnight shift on one date over the template, then published.
  const night = shop.overnight;
  await showWeekOf(world, night.user_id, night.date);
  await page.waitForFunction(
    ([key, name]) => document.querySelector(`[data-cell="${key}"] [data-shift-name]`)?.textContent?.trim() === name,
    [`${world.facts.employees[night.user_id].uid}|${night.date}`, shop.dayShift.name],
  );
  await cell(world, night.user_id, night.date).click();
  const edit = page.locator('[data-edit-dialog]');
  await edit.waitFor();
  await edit.getByRole('radio', { name: t('scheduler.repeat.once') }).click();
  await chooseOption(world, edit, t('scheduler.dialog.shift'), shop.nightShift.name);
  await world.shot('overnight');
  await edit.locator('[data-save-shift]').click();
  await edit.waitFor({ state: 'detached' });
  await page.locator('[data-draft-hint]').waitFor();
  const publishing = world.mark();
  await page.locator('[data-publish]').click();
  await page.locator('[data-publish]').waitFor({ state: 'detached' });
  await world.told(t('scheduler.published'), publishing);
  assert.deepEqual(
    await world.sql('SELECT date, name, start_time, end_time FROM shift_assignments WHERE user_id = $1', [world.facts.employees[night.user_id].uid]),
    [{ date: night.date, name: shop.nightShift.name, start_time: shop.nightShift.start, end_time: shop.nightShift.end }],
  );
  await world.dismissToasts();

  // Two day shifts traded from the day's menu.
  const swap = shop.swap;
  const [first, second] = swap.user_ids;
  await showWeekOf(world, first, swap.date);
  await cell(world, first, swap.date).focus();
  await page.keyboard.press('Shift+F10');
  await page.locator('[data-swap]').click();
  const swapDialog = page.locator('[data-swap-dialog]');
  await swapDialog.waitFor();
  await swapDialog.getByText(world.facts.employees[second].name, { exact: true }).click();
  await world.shot('swap');
  const swapping = world.mark();
  await swapDialog.locator('[data-swap-submit]').click();
  await swapDialog.waitFor({ state: 'detached' });
  await world.told(t('scheduler.dialog.swap_success'), swapping);
  const swapped = await world.sql('SELECT user_id, name, status FROM shift_assignments WHERE date = $1 ORDER BY user_id', [swap.date]);
  assert.deepEqual(
    swapped.map((row) => [row.user_id, row.name, row.status]),
    swap.user_ids.map((user_id) => [world.facts.employees[user_id].uid, shop.dayShift.name, 'confirmed']).sort((a, b) => a[0] - b[0]),
  );
  await world.dismissToasts();
  await world.shot('week');
}

export const steps = [
  { name: 'first-start', run: firstStart },
  { name: 'settings', run: settings },
  { name: 'devices', run: devices },
  { name: 'register', run: register },
  { name: 'scheduler', run: scheduler },
];
