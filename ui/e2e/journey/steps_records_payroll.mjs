// Journey steps 6 to 8: the month's records (a late arrival, a missing
// check-out corrected, undone and corrected again, a USB export of the second
// terminal), leave and review on the dashboard and the hours view, and the
// month's payroll from pay items to a recorded payment. Everything is done on
// the pages; the database and the backend are read through the page only to
// compare what the pages show.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { keepArmed, watchCommand } from '../fixture.mjs';

const sql = (world, query, values = []) => world.sql(query, values);
const call = (world, name, args = {}) => world.invoke(name, args);

export const allSettled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

// A page opened from the sidebar, as a person does, once its own frame shows.
export async function openPage(world, id) {
  await world.open(id);
  await world.page.locator(`section[data-page="${id}"]:not([hidden])`).waitFor();
  await world.assertDirection(id);
}

// What the fixture planted, in the terms these steps use.
export function facts_of(world) {
  const { shop } = world;
  const soon = new Date();
  soon.setDate(soon.getDate() + 7);
  const leaveTaker = shop.staff.main[6];
  const employee = (user_id) => ({ user_id, ...world.facts.employees[user_id] });
  return {
    lateArrival: { user_id: shop.lateArrival.user_id, timestamp: `${shop.lateArrival.date} ${shop.lateArrival.time}` },
    missingCheckOut: { user_id: shop.missingCheckOut.user_id, timestamp: `${shop.missingCheckOut.date} ${shop.missingCheckOut.in}`, checkOut: '17:00' },
    smallTerminal: { punches: shop.terminals.small.punches },
    month: { start: shop.month.from, end: shop.month.to },
    allowance: { name: world.lang === 'ar' ? 'بدل مواصلات' : 'Transport', amount: '250.00', employee: employee(shop.staff.main[1].user_id) },
    loan: { amount: '600.00', count: 3, employee: employee(shop.staff.main[3].user_id) },
    late: employee(shop.lateArrival.user_id),
    waiverReason: world.lang === 'ar' ? 'تعطل المواصلات' : 'Bus strike',
    leave: {
      uid: world.facts.employees[leaveTaker.user_id].uid,
      name: leaveTaker.name,
      date: `${soon.getFullYear()}-${String(soon.getMonth() + 1).padStart(2, '0')}-${String(soon.getDate()).padStart(2, '0')}`,
    },
  };
}

// Punch edits wait while a terminal sync runs (the keeper's own sync after a
// connection among them): the page says so and the owner presses again once
// "Sync now" is back. `act` presses; over when `done` is said.
export async function whileNoSync(world, act, done) {
  const { page, t } = world;
  for (let attempt = 0; ; attempt += 1) {
    await page.getByTestId('sync-now').and(page.locator(':not([disabled])')).waitFor();
    const acting = world.mark();
    await act();
    const busy = t('sync.in_progress');
    const said = await world.told((text) => text.includes(busy) || (typeof done === 'string' ? text.includes(done) : done.test(text)), acting);
    if (!said.text.includes(busy)) return;
    assert.ok(attempt < 5, 'a sync kept the edit waiting');
    await world.dismissToasts();
  }
}

// A dictionary text whose one placeholder may hold anything, as a pattern
// that captures it.
export function textPattern(world, key, placeholder) {
  const [before, after] = world.t(key, { [placeholder]: '\u0000' }).split('\u0000');
  const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`${escape(before)}(.+)${escape(after)}`);
}

const punchId = async (world, user_id, timestamp) =>
  (await sql(world, 'SELECT id FROM attendance WHERE user_id = $1 AND timestamp = $2 AND deleted_at IS NULL ORDER BY id LIMIT 1', [user_id, timestamp]))[0]?.id;

async function rowAction(world, id, action) {
  const { page } = world;
  await page.locator(`[data-row-id="${id}"] [data-row-control]`).last().getByRole('button').click();
  await page.locator(`[data-row-action="${action}"]`).click();
}

async function openHistory(world) {
  const { page } = world;
  await page.locator('[data-more-button]').click();
  await page.locator('[data-more-action="edit_log"]').click();
  await page.locator('[data-edit-log-panel]').waitFor();
}

// Types a time of day into one field of the correction dialog, in the
// workspace's clock (a period box only on a 12-hour clock).
async function typeTime(world, field, hour24, minute) {
  const box = world.page.locator(`[data-correction-dialog] [data-time-field="${field}"]`);
  const period = box.locator('[data-time-period]');
  const twelve = (await period.count()) > 0;
  const hour = twelve ? ((hour24 + 11) % 12) + 1 : hour24;
  await box.locator('[data-time-hour]').fill(String(hour));
  await box.locator('[data-time-minute]').fill(String(minute).padStart(2, '0'));
  if (twelve) await period.selectOption(hour24 < 12 ? 'AM' : 'PM');
}

// The late arrival and the missing check-out are on the list, each found by
// its anomaly chip; the check-out is added, its audit entry read, undone from
// the history and added again; a USB export of the second terminal adds no
// punch twice.
async function records(world) {
  const { page, t } = world;
  const facts = facts_of(world);
  await openPage(world, 'attendance');
  await page.locator('[data-attendance-page] [data-row-id]').first().waitFor();
  await page.waitForFunction(() => document.querySelector('[data-summary-loading]') === null);
  assert.equal(await page.evaluate(() => document.documentElement.dir || 'ltr'), world.lang === 'ar' ? 'rtl' : 'ltr');

  // The late arrival under its chip.
  const late = facts.lateArrival;
  const lateId = await punchId(world, late.user_id, late.timestamp);
  assert.ok(lateId, 'the late punch is stored');
  await page.locator('[data-chip="late"]').click();
  const lateRow = page.locator(`[data-row-id="${lateId}"]`);
  await lateRow.waitFor();
  assert.match(await lateRow.locator('[data-timeline]').innerText(), new RegExp(late.timestamp.slice(11, 16).replace(/^0/, '')));
  await page.locator('[data-chip="late"]').click();

  // The missing check-out under its chip.
  const missing = facts.missingCheckOut;
  const missingId = await punchId(world, missing.user_id, missing.timestamp);
  assert.ok(missingId, 'the lone check-in is stored');
  await page.locator('[data-chip="missing_punch"]').click();
  const missingRow = page.locator(`[data-row-id="${missingId}"]`);
  await missingRow.waitFor();
  const timeline = await missingRow.locator('[data-timeline]').innerText();
  assert.match(timeline, new RegExp(t('attendance.timeline.missing_punch')));
  // From check-in to check-out in reading order.
  assert.ok(timeline.includes(world.lang === 'ar' ? '←' : '→'), timeline);
  await world.shot('records-missing');

  const checkOut = `${missing.timestamp.slice(0, 10)} ${missing.checkOut}:00`;
  const storedOut = () => sql(world, 'SELECT id, deleted_at FROM attendance WHERE user_id = $1 AND timestamp = $2 AND punch = 1 ORDER BY id', [missing.user_id, checkOut]);
  const correct = async () => {
    await rowAction(world, missingId, 'fix_times');
    const dialog = page.locator('[data-correction-dialog]');
    await dialog.waitFor();
    await dialog.locator('[data-time-field="check_out"]').waitFor();
    const [hour, minute] = missing.checkOut.split(':').map(Number);
    await typeTime(world, 'check_out', hour, minute);
    await whileNoSync(world, () => dialog.locator('[data-save-correction]:not([disabled])').click(), t('attendance.correction.saved'));
    await dialog.waitFor({ state: 'detached' });
  };
  await correct();
  const [added] = await storedOut();
  assert.equal(added?.deleted_at, null);

  // The correction's one audit entry, then its undo from the history.
  await openHistory(world);
  const entry = page.locator('[data-edit-log-entry][data-action="edit_time"]').first();
  await entry.waitFor();
  await world.shot('records-history');
  await whileNoSync(world, () => entry.locator('[data-edit-log-undo]').click(), t('attendance.edit_log.reverted'));
  assert.ok((await storedOut()).every((row) => row.deleted_at !== null), 'the undo hides the added check-out');
  await page.keyboard.press('Escape');
  await page.locator('[data-edit-log-panel]').waitFor({ state: 'detached' });
  await missingRow.locator('[data-timeline]').filter({ hasText: t('attendance.timeline.missing_punch') }).waitFor();

  // Corrected again: the chip no longer finds the session.
  await correct();
  assert.equal((await storedOut()).filter((row) => row.deleted_at === null).length, 1);
  await missingRow.waitFor({ state: 'detached' });
  await page.locator('[data-chip="missing_punch"]').click();
  const session = await sql(world, "SELECT check_out FROM attendance_sessions WHERE user_id = $1 AND work_date = $2", [missing.user_id, missing.timestamp.slice(0, 10)]);
  assert.ok(session.some((row) => row.check_out === checkOut), JSON.stringify(session));
  await world.dismissToasts();

  // The second terminal's USB export: every line already came over the network.
  const small = facts.smallTerminal;
  const lines = small.punches.map((punch) => `${punch.user_id}\t${punch.timestamp}\t1\t${punch.punch}\t1\t0`);
  const file = join(world.host.root, '2_attlog.dat');
  writeFileSync(file, `${lines.join('\r\n')}\r\n`);
  const live = async () => (await sql(world, 'SELECT COUNT(*) AS n FROM attendance WHERE deleted_at IS NULL'))[0].n;
  const sessions = async () => (await sql(world, 'SELECT COUNT(*) AS n FROM attendance_sessions'))[0].n;
  const before = { punches: await live(), sessions: await sessions() };
  await world.queueFiles([file]);
  await page.locator('[data-more-button]').click();
  await page.getByRole('menuitem', { name: t('attendance.import_usb') }).click();
  const wizard = page.locator('[data-usb-import]');
  await page.locator('[data-usb-import=select]').waitFor();
  await wizard.getByRole('button', { name: t('usb_import.choose_file') }).click();
  await page.locator('[data-usb-import=preview]').waitFor();
  await wizard.getByRole('button', { name: t('usb_import.analyze') }).click();
  await page.locator('[data-usb-import=confirm]').waitFor();
  await allSettled(page);
  await world.shot('records-usb-confirm');
  const importButton = wizard.getByRole('button', { name: t('usb_import.import_button'), exact: true });
  if (await importButton.isEnabled()) {
    await importButton.click();
    await page.locator('[data-usb-import=done]').waitFor();
    await page.locator('[data-usb-import]').waitFor({ state: 'detached' });
  } else {
    await page.keyboard.press('Escape');
    await page.locator('[data-usb-import]').waitFor({ state: 'detached' });
  }
  assert.equal(await live(), before.punches, 'no punch of the second terminal is stored twice');
  assert.equal(await sessions(), before.sessions);
  assert.deepEqual(await sql(world, 'SELECT user_id, timestamp, punch, COUNT(*) AS n FROM attendance WHERE deleted_at IS NULL GROUP BY user_id, timestamp, punch HAVING n > 1'), []);
}

// The card's figure once its count-up has come to rest.
async function cardValue(page, card) {
  const value = page.locator(`[data-stat-card="${card}"] [data-stat-value][aria-busy="false"]`);
  await value.waitFor();
  return (await value.textContent()).trim();
}

async function cardShows(page, card, text) {
  await page.waitForFunction(
    ([id, expected]) => document.querySelector(`[data-stat-card="${id}"] [data-stat-value][aria-busy="false"]`)?.textContent === expected,
    [card, text],
  );
}

// The pending-leaves chart's total, read from its dialog.
async function pendingChartTotal(world) {
  const { page, t } = world;
  await page.getByRole('button', { name: t('dashboard.kpi.view_chart', { metric: t('dashboard.stat.pending_leaves') }) }).click();
  const dialog = page.locator('[data-trend-dialog]');
  await dialog.locator('[data-trend-figures]').waitFor();
  const total = Number((await dialog.locator('[data-trend-figures] dd').first().textContent()).trim());
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  return total;
}

// A date typed part by part into a date field, as a person does.
async function typeDate(world, field, date) {
  const { page, t } = world;
  const [year, month, day] = date.split('-');
  for (const [part, digits] of [
    ['date_picker.day_column', day],
    ['date_picker.month_column', month],
    ['date_picker.year_column', year],
  ]) {
    await field.getByRole('spinbutton', { name: t(part), exact: true }).click();
    await page.keyboard.type(digits);
  }
}

// A leave request filed and approved from the dashboard moves its cards and
// its chart; then every session waiting for review is approved on the hours
// view until none waits.
async function leaveAndReview(world) {
  const { page, t } = world;
  const facts = facts_of(world);
  await openPage(world, 'dashboard');
  await page.locator('[data-dashboard-page]').waitFor();
  const pendingBefore = Number(await cardValue(page, 'pending'));
  const chartBefore = await pendingChartTotal(world);

  // A request filed for an employee through the leave dialog.
  await page.locator('[data-stat-card="pending"] [data-stat-open]').click();
  const dialog = page.locator('[data-leave-dialog]');
  await dialog.waitFor();
  await page.locator('[data-leave-list] [data-leave-placeholder]').first().waitFor({ state: 'detached' });
  const who = facts.leave;
  await page.locator('[data-leave-employee]').click();
  await page.keyboard.type(who.name.split(' ')[0]);
  await page.getByRole('option', { name: who.name, exact: true }).click();
  await typeDate(world, dialog.getByRole('group', { name: t('leave.start_date'), exact: true }), who.date);
  const requesting = world.mark();
  await dialog.locator('[data-leave-request]').click();
  await world.told(t('leave.created'), requesting);
  const row = dialog.locator('[data-leave-row][data-status="pending"]').filter({ hasText: who.name });
  await row.waitFor();
  assert.match(await row.locator('[data-leave-dates]').innerText(), world.lang === 'ar' ? /←/ : /→/);
  await cardShows(page, 'pending', String(pendingBefore + 1));
  await world.shot('leave-requested');

  // Approved: the request leaves the pending count; the chart kept the filing.
  const approving = world.mark();
  await row.locator('[data-leave-approve]').click();
  await world.told(t('leave.approved_toast'), approving);
  await dialog.locator('[data-leave-row][data-status="approved"]').filter({ hasText: who.name }).waitFor();
  await cardShows(page, 'pending', String(pendingBefore));
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await pendingChartTotal(world), chartBefore + 1);
  const [stored] = await sql(world, "SELECT status, start_date, end_date FROM leave_requests WHERE user_id = $1 ORDER BY id DESC LIMIT 1", [who.uid]);
  assert.deepEqual(stored, { status: 'approved', start_date: who.date, end_date: who.date });
  const stats = await call(world, 'get_dashboard_stats', { shiftStart: '09:00', days: 14 });
  assert.equal(stats.pending_count, pendingBefore);
  await world.dismissToasts();

  // Every session waiting for review, approved from the hours view.
  const waiting = async () =>
    (await sql(world, "SELECT COUNT(*) AS n FROM attendance_sessions WHERE needs_admin_review = 1 AND review_status = 'PENDING'"))[0].n;
  const pending = await waiting();
  await openPage(world, 'attendance');
  await page.getByRole('tab', { name: t('attendance.tab.hours'), exact: true }).click();
  await page.locator('[data-hours-card]').first().waitFor();
  if (pending > 0) await page.locator('[data-pending-review]').waitFor();
  // Each card's name leads its row: left of the figures in English, right of them in Arabic.
  const card = page.locator('[data-hours-card]').first();
  const name = await card.locator('[data-hours-card-toggle] .truncate').first().boundingBox();
  const total = await card.locator('[data-figure="total"]').boundingBox();
  assert.equal(name.x > total.x, world.lang === 'ar', 'the hours card reads from its start');
  const folded = page.locator('[data-hours-card-toggle][aria-expanded="false"]');
  for (let left = await folded.count(); left > 0; left -= 1) {
    await folded.first().click();
    await page.waitForFunction((count) => document.querySelectorAll('[data-hours-card-toggle][aria-expanded="false"]').length < count, left);
  }
  let approved = 0;
  for (;;) {
    const button = page.locator('[data-hours-review]').first();
    if ((await button.count()) === 0) break;
    await button.click();
    const review = page.locator('[data-review-dialog]');
    await review.waitFor();
    if (approved === 0) {
      await allSettled(page);
      await world.shot('review-dialog');
    }
    const reviewing = world.mark();
    await review.locator('[data-review-save]').click();
    await world.told(t('attendance.review.approved_toast'), reviewing);
    await review.waitFor({ state: 'detached' });
    approved += 1;
    await world.dismissToasts();
    assert.ok(approved <= pending, `approved ${approved} of ${pending}`);
  }
  assert.equal(approved, pending);
  world.facts.reviewsApproved = approved;
  assert.equal(await waiting(), 0);
  await page.locator('[data-pending-review]').waitFor({ state: 'detached' });

  // The days still waiting for the owner's approval, approved at once:
  // "Approve all" arms, the second press approves their punches.
  const flagged = async () => (await sql(world, 'SELECT COUNT(*) AS n FROM attendance WHERE deleted_at IS NULL AND approved = 1'))[0].n;
  const flaggedBefore = await flagged();
  await page.locator('[data-hours-approve]').first().waitFor();
  const armed = page.locator('[data-approve-all][data-armed]');
  await page.locator('[data-approve-all]').click();
  await armed.waitFor();
  await world.shot('approve-all-armed');
  await keepArmed(armed, () => page.locator('[data-approve-all]').click());
  const approvingAll = world.mark();
  await page.locator('[data-approve-all]').click();
  const approvedAll = textPattern(world, 'attendance.hours.approved_all_toast', 'count');
  const done = await world.told(approvedAll, approvingAll);
  const count = Number(approvedAll.exec(done.text)[1]);
  assert.ok(count > 0);
  assert.equal(await flagged(), flaggedBefore + count);
  await page.locator('[data-hours-approve]').first().waitFor({ state: 'detached' });
  await world.dismissToasts();
}

// Money as a page shows it ("EGP 1,234.50", "−EGP 12.00") in cents.
export function centsOf(text) {
  const negative = /[-−]/.test(text);
  const [whole, fraction = '0'] = text.replace(/[^0-9.]/g, '').split('.');
  const cents = Number(whole) * 100 + Number(fraction.padEnd(2, '0').slice(0, 2));
  return negative ? -cents : cents;
}

async function payrollView(world, key, id) {
  const { page, t } = world;
  await page.locator('[data-payroll-page]').getByRole('radio', { name: t(key), exact: true }).click();
  await page.locator(`[data-payroll-page][data-view="${id}"]`).waitFor();
}

async function chooseOption(world, scope, label, option) {
  await scope.getByRole('combobox', { name: label }).click();
  await world.page.getByRole('option', { name: option, exact: true }).click();
}

// The payroll set-up as the owner does it: a rate for everyone without one,
// a monthly allowance for one employee, a charge for lateness, a loan repaid
// from the month.
async function paySetup(world) {
  const { page, t, shop } = world;
  const facts = facts_of(world);
  await openPage(world, 'payroll');
  await payrollView(world, 'payroll.view.configure', 'configure');
  const employees = page.locator('[data-pay-employees]');
  await employees.getByRole('radio', { name: t('payroll.pay.filter_needs_setup'), exact: true }).click();
  await page.locator('[data-pay-setup-loading]').waitFor({ state: 'detached' });
  // Hourly pay, typed for each in turn; the list empties as they are set.
  for (let left = await employees.locator('[data-pay-row]').count(); left > 0; left -= 1) {
    const uid = await employees.locator('[data-pay-row]').first().getAttribute('data-pay-row');
    const name = (await world.sql('SELECT name FROM users WHERE uid = $1', [Number(uid)]))[0].name;
    await employees.locator(`[data-pay-edit="${uid}"]`).click();
    const editor = page.locator(`[data-pay-editor="${uid}"]`);
    await editor.waitFor();
    await editor.getByRole('radio', { name: t('users.pay_mode.hourly'), exact: true }).click();
    await editor.locator('input[name=hourly]').fill('50.00');
    const saving = world.mark();
    await editor.locator('[data-pay-save]').click();
    await world.told(t('payroll.pay.saved', { name: world.named(name) }), saving);
    await employees.locator(`[data-pay-row="${uid}"]`).waitFor({ state: 'detached' });
  }
  await employees.locator('[data-pay-empty]').waitFor();
  // Each rate reaches back to the employee's first punch.
  const without = await world.sql(
    'SELECT u.uid FROM users u WHERE u.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM salary_history s WHERE s.user_id = u.uid AND s.effective_from <= ' +
      "COALESCE((SELECT MIN(substr(a.timestamp, 1, 10)) FROM attendance a WHERE a.user_id = u.user_id), '9999-12-31'))",
  );
  assert.deepEqual(without, [], 'every employee has a rate from the first punch on');
  await world.dismissToasts();

  // A transport allowance, assigned to one employee from the month's first day.
  await page.locator('[data-item-add]').click();
  const item = page.locator('[data-item-editor]');
  await item.locator('input[name=name]').fill(facts.allowance.name);
  await item.locator('input[name=amount]').fill(facts.allowance.amount);
  const adding = world.mark();
  await item.locator('[data-item-save]').click();
  await world.told(t('payroll.items.created'), adding);
  const itemRow = page.locator('[data-item-row]').filter({ hasText: facts.allowance.name });
  await itemRow.waitFor();
  await world.assertAtStart(page.locator('[data-pay-items]'), itemRow.locator('bdi').first(), 'pay item name', 60);
  await page.locator('[data-assignment-add]').click();
  const assign = page.locator('[data-assignment-dialog]');
  await assign.waitFor();
  await chooseOption(world, assign, t('payroll.assignments.employee'), facts.allowance.employee.name);
  await chooseOption(world, assign, t('payroll.assignments.item'), facts.allowance.name);
  await typeDate(world, assign.getByRole('group', { name: t('payroll.assignments.from'), exact: true }), facts.month.start);
  const assigning = world.mark();
  await assign.locator('[data-assignment-save]').click();
  await world.told(t('payroll.assignments.saved'), assigning);
  await assign.waitFor({ state: 'detached' });
  await page.locator('[data-assignment-row]').filter({ hasText: facts.allowance.employee.name }).waitFor();
  await world.assertDirection('pay setup');
  await world.shot('pay-setup');

  // Lateness: 5.00 for every started quarter hour.
  await payrollView(world, 'payroll.view.lateness', 'lateness');
  const panel = page.locator('[data-settings-panel="lateness"]');
  await panel.locator('[data-settings-save]:not([disabled])').waitFor();
  // Charged to hourly pay too: the shop pays by the hour.
  for (const name of ['data-late-enabled', 'data-late-hourly']) {
    const toggle = panel.locator(`[${name}]`);
    if ((await toggle.getAttribute('aria-checked')) !== 'true') await toggle.click();
    await panel.locator(`[${name}][aria-checked="true"]`).waitFor();
  }
  await panel.locator('input[name=interval]').fill('15');
  await chooseOption(world, panel, t('payroll.settings.late_mode'), t('payroll.settings.late_mode_fixed'));
  await panel.locator('input[name=fixed_amount]').fill('5.00');
  const savingSettings = world.mark();
  await panel.locator('[data-settings-save]').click();
  await world.told(t('payroll.settings.saved'), savingSettings);
  const settings = await world.invoke('payroll_get_settings');
  assert.deepEqual(
    [settings.late_deduction_enabled, settings.late_deduction_apply_hourly, settings.late_deduction_interval_minutes, settings.late_deduction_mode, settings.late_deduction_fixed_cents],
    [1, 1, 15, 'fixed', 500],
  );

  // A loan of 600.00 in three, the first instalment due in the month.
  await payrollView(world, 'payroll.view.loans', 'loans');
  await page.locator('[data-give-loan]').click();
  const loan = page.locator('[data-loan-create-dialog]');
  await loan.waitFor();
  await chooseOption(world, loan, t('payroll.col.employee'), facts.loan.employee.name);
  await loan.locator('[name="loan-amount"]').fill(facts.loan.amount);
  await loan.locator('[name="loan-count"]').fill(String(facts.loan.count));
  await typeDate(world, loan.getByRole('group', { name: t('payroll.loans.create.start'), exact: true }), facts.month.start);
  const lending = world.mark();
  await loan.locator('[data-loan-create-submit]').click();
  await world.told(t('payroll.loans.create.created'), lending);
  await loan.waitFor({ state: 'detached' });
  const [given] = await world.invoke('loan_list', { status: null });
  assert.equal(given.user_id, facts.loan.employee.uid);
  await page.locator(`[data-loan-row="${given.id}"]`).waitFor();
  await world.dismissToasts();
  await world.shot('loans');
}

// The figures of one entry as the payslip dialog lists them, in cents.
async function payslipFigures(world, payslip) {
  const { t } = world;
  const read = async (key) => centsOf(await payslip.locator('[data-payslip-figures] > div').filter({ has: world.page.getByText(t(key), { exact: true }) }).locator('dd').textContent());
  return { gross: await read('payroll.col.gross'), deductions: -(await read('payroll.col.deductions')), net: await read('payroll.col.net') };
}

const entryFigures = (entry) => ({ gross: entry.gross_cents, deductions: entry.deductions_cents, net: entry.net_cents });
const sumOf = (entries) => entries.reduce((sum, entry) => ({ gross: sum.gross + entry.gross_cents, deductions: sum.deductions + entry.deductions_cents, net: sum.net + entry.net_cents }), { gross: 0, deductions: 0, net: 0 });

// The month run, saved, read on every screen that shows it and in its CSV,
// each compared with the backend's period detail; a lateness charge waived;
// finalized; a correction inside it refused; a payment recorded.
async function payrollMonth(world) {
  const { page, t, shop } = world;
  const facts = facts_of(world);
  await payrollView(world, 'payroll.view.run', 'run');
  const previews = watchCommand(page, 'payroll_preview');
  await page.locator('[data-preset-button]').click();
  await page.locator('[data-preset="last_month"]').click();
  const { request, body } = await previews.next(1);
  previews.stop();
  assert.deepEqual([request.startDate, request.endDate], [facts.month.start, facts.month.end]);
  assert.deepEqual(body.issues.filter((issue) => issue.code === 'missing_rate'), []);
  await page.locator('[data-key-figures]').waitFor();
  const figure = async (name) => centsOf(await page.locator(`[data-figure="${name}"]`).textContent());
  const run = { gross: await figure('gross'), deductions: await figure('deductions'), net: await figure('net') };
  assert.deepEqual(run, { gross: body.totals.gross_cents, deductions: body.totals.deductions_cents, net: body.totals.net_cents });
  // What the set-up put into the month.
  const previewed = (uid) => body.entries.find((entry) => entry.user_id === uid);
  assert.ok(previewed(facts.late.uid).late_deductions.some((late) => late.work_date === shop.lateArrival.date && late.amount_cents > 0), 'the late arrival is charged');
  assert.ok(previewed(facts.allowance.employee.uid).lines.some((line) => line.amount_cents === 25000), 'the allowance is paid');
  assert.ok(previewed(facts.loan.employee.uid).deductions_cents >= 20000, 'the loan instalment is taken');
  await world.assertAtStart(page.getByRole('grid'), page.locator('[data-entry-index="0"] [role="gridcell"]').first(), 'run grid name column');
  await world.shot('payroll-run');

  // Saved as a draft: the page opens the saved period.
  await page.locator('[data-save-draft]:not([disabled])').click();
  const saving = world.mark();
  await page.locator('[data-confirm-save]').click();
  await world.told(t('payroll.saved', { name: '' }).trim(), saving);
  await page.locator('[data-payroll-page][data-view="periods"] [data-open-period]').waitFor();
  const [period] = await world.invoke('payroll_list_periods');
  const detail = async () => world.invoke('payroll_get_period', { periodId: period.id });
  const saved = await detail();
  assert.deepEqual([saved.period.start_date, saved.period.end_date, saved.period.status], [facts.month.start, facts.month.end, 'draft']);
  assert.deepEqual(sumOf(saved.entries), run, 'the saved entries add up to the run');
  const row = (uid) => page.locator(`[data-open-period] [data-entry-user="${uid}"]`);
  for (const entry of saved.entries) assert.equal(centsOf(await row(entry.user_id).locator('[data-net]').textContent()), entry.net_cents, `net of ${entry.user_name}`);

  // The payslip of the late employee.
  const entryOf = async (uid) => (await detail()).entries.find((entry) => entry.user_id === uid);
  const lateEntry = await entryOf(facts.late.uid);
  await row(facts.late.uid).click();
  const payslip = page.locator('[data-payslip]');
  await payslip.waitFor();
  assert.deepEqual(await payslipFigures(world, payslip), entryFigures(lateEntry));
  await world.shot('payslip');

  // A lateness charge waived on the draft: the entry, the payslip and the row move together.
  const charge = lateEntry.late_deductions.find((late) => late.work_date === shop.lateArrival.date);
  await payslip.locator(`[data-late-row="${shop.lateArrival.date}"] [data-late-action="waived"]`).click();
  const waiver = page.locator('[data-waiver-dialog]');
  await waiver.waitFor();
  await waiver.getByRole('textbox').fill(facts.waiverReason);
  const waiving = world.mark();
  await waiver.locator('[data-waiver-submit]').click();
  await world.told(t('payroll.late.waived_saved'), waiving);
  await waiver.waitFor({ state: 'detached' });
  const waived = await entryOf(facts.late.uid);
  assert.equal(waived.net_cents, lateEntry.net_cents + charge.amount_cents);
  await payslip.locator('[data-payslip-figures]').filter({ hasText: t('payroll.col.net') }).waitFor();
  await page.waitForFunction(
    ([net, label]) => {
      const item = [...document.querySelectorAll('[data-payslip-figures] > div')].find((div) => div.querySelector('dt')?.textContent.trim() === label);
      return item && Number(item.querySelector('dd').textContent.replace(/[^0-9.]/g, '')) * 100 === net;
    },
    [waived.net_cents, t('payroll.col.net')],
  );
  assert.deepEqual(await payslipFigures(world, payslip), entryFigures(waived));
  await page.keyboard.press('Escape');
  await payslip.waitFor({ state: 'detached' });
  await page.waitForFunction(
    ([uid, net]) => Number(document.querySelector(`[data-open-period] [data-entry-user="${uid}"] [data-net]`)?.textContent.replace(/[^0-9.]/g, '')) * 100 === net,
    [facts.late.uid, waived.net_cents],
  );

  // The period's CSV export, line by line against the detail.
  const current = await detail();
  const csv = join(world.host.home, 'Documents', `payroll-${world.lang}.csv`);
  await world.queueFiles([csv]);
  const exporting = world.mark();
  await page.locator('[data-period-export]').click();
  await world.told(t('payroll.exported'), exporting);
  const bytes = readFileSync(csv);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const lines = bytes.subarray(3).toString('utf8').split('\n').filter((line) => line !== '');
  assert.equal(lines.length, current.entries.length + 1);
  // Money in currency units with two decimals.
  const exported = lines.slice(1).map((line) => line.split(',').slice(-3).map((text) => (assert.match(text, /^-?\d+\.\d{2}$/), Math.round(Number(text) * 100))));
  assert.deepEqual(
    exported,
    current.entries.map((entry) => [entry.gross_cents, entry.deductions_cents, entry.net_cents]),
  );
  await world.dismissToasts();

  // Finalized by two presses.
  const card = page.locator(`[data-period-card="${period.id}"]`);
  await card.locator('[data-period-action="finalize"]').click();
  const finalizing = world.mark();
  await card.getByRole('button', { name: t('payroll.finalize_arm') }).click();
  await world.told(t('payroll.finalized_ok'), finalizing);
  await page.locator(`[data-period-card="${period.id}"][data-status="finalized"]`).waitFor();
  const finalized = await detail();
  assert.deepEqual(sumOf(finalized.entries), sumOf(current.entries));
  const remaining = page.locator('[data-payout] span').filter({ hasText: t('payroll.payment.remaining_label') }).locator('bdi');
  assert.equal(centsOf(await remaining.textContent()), sumOf(finalized.entries).net);
  await world.shot('payroll-finalized');
  await world.dismissToasts();

  // A correction inside the finalized month is refused with its message.
  await openPage(world, 'attendance');
  await page.getByRole('tab', { name: t('attendance.tab.sessions'), exact: true }).click();
  const lateId = await punchId(world, facts.lateArrival.user_id, facts.lateArrival.timestamp);
  await page.locator('[data-chip="late"]').click();
  await page.locator(`[data-row-id="${lateId}"]`).waitFor();
  await rowAction(world, lateId, 'fix_times');
  const dialog = page.locator('[data-correction-dialog]');
  await dialog.waitFor();
  await typeTime(world, 'check_in', 9, 0);
  // The message names the period (by its dates when it has no name).
  await whileNoSync(world, () => dialog.locator('[data-save-correction]:not([disabled])').click(), textPattern(world, 'attendance.guard.finalized', 'name'));
  assert.equal(await punchId(world, facts.lateArrival.user_id, facts.lateArrival.timestamp), lateId, 'the punch keeps its time');
  await world.shot('correction-refused');
  await dialog.getByRole('button', { name: t('common.cancel'), exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.locator('[data-chip="late"]').click();
  await world.dismissToasts();

  // A payment of the late employee's whole net.
  await openPage(world, 'payroll');
  await payrollView(world, 'payroll.view.periods', 'periods');
  await page.locator(`[data-period-card="${period.id}"]`).click();
  await page.locator(`[data-open-period="${period.id}"]`).waitFor();
  const owed = (await entryOf(facts.late.uid)).net_cents;
  await row(facts.late.uid).locator('[data-pay-entry]').click();
  const payment = page.locator('[data-payment-dialog]');
  await payment.waitFor();
  await payment.locator('[name="payment-amount"]').fill((owed / 100).toFixed(2));
  await world.shot('payment');
  const paying = world.mark();
  await payment.locator('[data-payment-submit]').click();
  await world.told(t('payroll.payment.toast_recorded', { name: world.named(facts.late.name) }), paying);
  await payment.waitFor({ state: 'detached' });
  await row(facts.late.uid).locator('[data-payment-status="paid"]').waitFor();
  assert.equal((await entryOf(facts.late.uid)).paid_cents, owed);
  assert.equal(centsOf(await remaining.textContent()), sumOf(finalized.entries).net - owed);
  world.facts.period = { id: period.id, name: finalized.period.name };
  await world.dismissToasts();
}

export const steps = [
  { name: 'records', run: records },
  { name: 'leave-and-review', run: leaveAndReview },
  { name: 'pay-setup', run: paySetup },
  { name: 'payroll-month', run: payrollMonth },
];
