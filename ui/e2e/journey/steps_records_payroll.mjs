// Journey steps 6 to 8: the month's records (a late arrival, a missing
// check-out corrected, undone and corrected again, a USB export of the second
// terminal), leave and review on the dashboard and the hours view, and the
// month's payroll from pay items to a recorded payment. Everything is done on
// the pages; the database and the backend are read through the page only to
// compare what the pages show.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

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
  return {
    lateArrival: { user_id: shop.lateArrival.user_id, timestamp: `${shop.lateArrival.date} ${shop.lateArrival.time}` },
    missingCheckOut: { user_id: shop.missingCheckOut.user_id, timestamp: `${shop.missingCheckOut.date} ${shop.missingCheckOut.in}`, checkOut: '17:00' },
    smallTerminal: { punches: shop.terminals.small.punches },
    month: { start: shop.month.from, end: shop.month.to },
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
    await act();
    const busy = world.toast(t('sync.in_progress'));
    await world.toast(done).or(busy).first().waitFor();
    if ((await busy.count()) === 0) return;
    assert.ok(attempt < 5, 'a sync kept the edit waiting');
    await world.dismissToasts();
  }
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
  assert.match(await missingRow.locator('[data-timeline]').innerText(), new RegExp(t('attendance.timeline.missing_punch')));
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

  // The audit entry, then its undo from the history.
  await openHistory(world);
  const entry = page.locator('[data-edit-log-entry][data-action="add_punch"]').first();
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
  await dialog.locator('[data-leave-request]').click();
  await world.toast(t('leave.created')).waitFor();
  const row = dialog.locator('[data-leave-row][data-status="pending"]').filter({ hasText: who.name });
  await row.waitFor();
  await cardShows(page, 'pending', String(pendingBefore + 1));
  await world.shot('leave-requested');

  // Approved: the request leaves the pending count; the chart kept the filing.
  await row.locator('[data-leave-approve]').click();
  await world.toast(t('leave.approved_toast')).waitFor();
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
    await review.locator('[data-review-save]').click();
    await world.toast(t('attendance.review.approved_toast')).waitFor();
    await review.waitFor({ state: 'detached' });
    approved += 1;
    await world.dismissToasts();
    assert.ok(approved <= pending, `approved ${approved} of ${pending}`);
  }
  assert.equal(approved, pending);
  assert.equal(await waiting(), 0);
  await page.locator('[data-pending-review]').waitFor({ state: 'detached' });
}

export const steps = [
  { name: 'records', run: records },
  { name: 'leave-and-review', run: leaveAndReview },
];
