// The payroll page's periods view on the loopback host: a month run and saved
// as a draft, a lateness charge waived on the payslip, finalized, paid in
// part and then in full. Screenshots of the periods view, the payslip and the
// payment dialog in English and Arabic go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { atWindowSizes, dialogRequests, isolated, noticeMark, queueDialogAnswers, told } from './fixture.mjs';
import { addShifts } from './planned_month.mjs';
import { addEmployees, addPay, addWorkedDays, csv_amount, month_day, month_end, month_start, openPayroll, sharedHost, tallyMonth, today_text, work_day } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const this_month_first = month_day(0, 1);
const this_month_end = month_day(1, 0);

const suite = sharedHost({ seed });
const { openPage, sql, call } = suite;

// A salaried employee late on two days under wage-mode lateness, an hourly
// one with a pending deduction and a loan instalment due in the month.
async function seed(page, host) {
  await addEmployees(page, host, [
    { uid: 1, user_id: '101', name: 'Amal Salaried' },
    { uid: 2, user_id: '102', name: 'Basem Hourly' },
  ]);
  for (const user_id of ['101', '102']) await addWorkedDays(page, host, user_id, [3, 4, 5, 6]);
  // Planned from 08:30 on the 3rd and the 4th and in at 09:00: half an hour
  // late, as the calculation finds it (a Recalculate of the draft runs it
  // again, so the lateness has to be the plan's, not written in).
  const shifts = await addShifts((query, values) => sql(page, query, values), [['Early', '08:30', '17:00', 0, 0]]);
  for (const day of [3, 4]) {
    await sql(page, "INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (1, $1, $2, 'scheduled')", [work_day(day), shifts.get('Early')]);
  }
  await tallyMonth(page, host);
  const settings = await call(page, 'payroll_get_settings');
  await call(page, 'payroll_save_settings', {
    settings: { ...settings, late_deduction_enabled: 1, late_deduction_mode: 'wage', late_deduction_interval_minutes: 15 },
  });
  await addPay(page, host, 1, { salary: 900000 });
  await addPay(page, host, 2, { hourly: 5000 });
  await call(page, 'deduction_create', { input: { user_id: 2, amount_cents: 2000, reason_code: 'damage', note: 'Broken cup', incident_date: null } });
  await call(page, 'loan_create', { input: { user_id: 2, principal_cents: 30000, installments_count: 3, repayment_start: work_day(1), note: 'Phone' } });
}

// A preset's range run and saved from the run view; the page then opens it.
async function saveRun(page, preset = 'last_month') {
  await page.getByText('Run payroll', { exact: true }).click();
  await page.locator('[data-preset-button]').click();
  await page.locator(`[data-preset="${preset}"]`).click();
  await page.locator('[data-save-draft]:not([disabled])').waitFor();
  await page.locator('[data-save-draft]').click();
  await page.locator('[data-confirm-save]').click();
  await page.locator('[data-open-period]').waitFor();
}

const allSettled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
// Was the owner told `text` after the mark `since`.
const toastWith = (page, text, since) => told(page, text, { since });
const entryOf = async (page, periodId, user_id) =>
  (await call(page, 'payroll_get_period', { periodId })).entries.find((entry) => entry.user_id === user_id);
const row = (page, user_id) => page.locator(`[data-entry-user="${user_id}"]`);

// The open period's grid read whole: every cell holds its text on one line
// (a heading may take two); at 1400
// pixels the grid fits its scroller, so nothing passes beneath the columns
// kept in view; at any size, scrolled to its far end, the deductions column
// stands clear of the net kept beside it.
async function gridReadWhole(page, size) {
  const scroller = page.locator('[data-open-period] [data-grid-scroller]');
  const column = (name) => scroller.locator(`[data-grid-header] [data-column="${name}"]`);
  // No heading, figure, state or button runs out of its column, and no
  // figure breaks over two lines.
  const spilled = await scroller.evaluate((element) => {
    const lines = (cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      const tops = [...range.getClientRects()].map((rect) => rect.top);
      return tops.length === 0 ? 1 : Math.max(...tops) - Math.min(...tops) > parseFloat(getComputedStyle(cell).fontSize) * 0.8 ? 2 : 1;
    };
    return [...element.querySelectorAll('[role=columnheader], [role=gridcell]')]
      .filter((cell) => cell.scrollWidth > cell.clientWidth + 1 || (cell.role === 'gridcell' && lines(cell) > 1))
      .map((cell) => cell.textContent.trim());
  });
  assert.deepEqual(spilled, [], `at ${size.width} px`);
  if (size.width >= 1400) {
    const { scroll, client } = await scroller.evaluate((element) => ({ scroll: element.scrollWidth, client: element.clientWidth }));
    assert.ok(scroll <= client, `the grid needs ${scroll} px of ${client} at ${size.width} px`);
  }
  const rtl = await scroller.evaluate((element) => {
    const rtl = getComputedStyle(element).direction === 'rtl';
    element.scrollLeft = rtl ? -element.scrollWidth : element.scrollWidth;
    return rtl;
  });
  const [box, deductions, net] = [await scroller.boundingBox(), await column('deductions').boundingBox(), await column('net').boundingBox()];
  if (rtl) assert.ok(deductions.x >= net.x + net.width - 1 && deductions.x + deductions.width <= box.x + box.width + 1, `deductions ${JSON.stringify(deductions)}, net ${JSON.stringify(net)}`);
  else assert.ok(deductions.x + deductions.width <= net.x + 1 && deductions.x >= box.x - 1, `deductions ${JSON.stringify(deductions)}, net ${JSON.stringify(net)}`);
  await scroller.evaluate((element) => (element.scrollLeft = 0));
}

describe('payroll periods view', () => {
  test('a saved month: waive on the payslip, finalize, pay in part, pay the rest', async () => {
    const page = await openPage();
    await openPayroll(page);
    await saveRun(page);
    const [period] = await call(page, 'payroll_list_periods');
    const card = page.locator(`[data-period-card="${period.id}"]`);
    await card.waitFor();
    // The open period's card shows no sums.
    assert.equal(await card.locator('[data-period-sums]').count(), 0);
    // The deduction and loan taken by the run, in words rather than codes.
    const taken = await page.locator('[data-period-adjustments]').textContent();
    assert.match(taken, /Damage — Broken cup/);
    assert.match(taken, /Loan repayment \(1\/3\)/);
    assert.doesNotMatch(taken, /deduction:|loan:/);
    await page.screenshot({ path: `${artifacts}/payroll-periods-en.png` });

    // A raise written behind the page: Recalculate (two clicks) replaces the entries.
    const drafted = (await call(page, 'payroll_get_period', { periodId: period.id })).entries;
    await sql(page, "INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason) VALUES (2, 'hourly', 6000, 0, $1, 'Raise')", [month_start]);
    await card.locator('[data-period-action="recalc"]').click();
    const recalculating = noticeMark(page);
    await card.getByRole('button', { name: 'Confirm recalculate' }).click();
    await toastWith(page, 'Payroll recalculated', recalculating);
    const recalculated = (await call(page, 'payroll_get_period', { periodId: period.id })).entries;
    const hourly = (entries) => entries.find((entry) => entry.user_id === 2);
    assert.notEqual(hourly(recalculated).id, hourly(drafted).id);
    assert.equal(hourly(recalculated).gross_cents, (hourly(drafted).gross_cents / 5000) * 6000);

    // The payslip: the loan and the deduction's reason in words.
    await row(page, 2).click();
    const payslip = page.locator('[data-payslip]');
    await payslip.waitFor();
    const lines = await payslip.locator('[data-payslip-lines="deduction"]').textContent();
    assert.match(lines, /Loan repayment \(1\/3\)/);
    assert.match(lines, /Damage — Broken cup/);
    await page.keyboard.press('Escape');
    await payslip.waitFor({ state: 'detached' });

    // A lateness row waived on the draft: recalculated, net up by the charge.
    const before_waiver = await entryOf(page, period.id, 1);
    assert.equal(before_waiver.late_deductions.length, 2);
    const charge = before_waiver.late_deductions[0].amount_cents;
    assert.ok(charge > 0);
    await row(page, 1).click();
    await payslip.waitFor();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-payslip-en.png` });
    await payslip.locator(`[data-late-row="${work_day(3)}"] [data-late-action="waived"]`).click();
    const waiver = page.getByRole('dialog').filter({ hasText: 'Waive lateness deduction' });
    await waiver.getByRole('textbox').fill('Bus strike');
    const waiving = noticeMark(page);
    await waiver.locator('[data-waiver-submit]').click();
    await toastWith(page, 'Lateness deduction waived and amount due updated', waiving);
    const after_waiver = await entryOf(page, period.id, 1);
    assert.equal(after_waiver.net_cents, before_waiver.net_cents + charge);
    await page.keyboard.press('Escape');
    await payslip.waitFor({ state: 'detached' });

    // Finalize by two clicks: no card actions any more.
    await card.locator('[data-period-action="finalize"]').click();
    const finalizing = noticeMark(page);
    await card.getByRole('button', { name: 'Confirm finalize' }).click();
    await toastWith(page, 'Payroll finalized — entries are locked', finalizing);
    await page.locator(`[data-period-card="${period.id}"][data-status="finalized"]`).waitFor();
    assert.equal(await card.locator('[data-period-action]').count(), 0);

    // The other row waived on the finalized period: net up, the entry kept (no recalculation).
    const locked = await entryOf(page, period.id, 1);
    await row(page, 1).click();
    await payslip.locator(`[data-late-row="${work_day(4)}"] [data-late-action="waived"]`).click();
    await waiver.getByRole('textbox').fill('Doctor');
    await waiver.locator('[data-waiver-submit]').click();
    await payslip.locator(`[data-late-row="${work_day(4)}"] [data-late-action="restored"]`).waitFor();
    const finalized = await entryOf(page, period.id, 1);
    assert.equal(finalized.id, locked.id);
    assert.equal(finalized.net_cents, locked.net_cents + locked.late_deductions[1].amount_cents);
    await page.keyboard.press('Escape');
    await payslip.waitFor({ state: 'detached' });

    // Part of the net on Amal's row, then the rest through Pay remaining.
    await row(page, 1).locator('[data-pay-entry]').click();
    const payment = page.locator('[data-payment-dialog]');
    await payment.waitFor();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-payment-en.png` });
    // Paid behind the open dialog's back up to 500.00 short of the net: 1000
    // is then refused, the dialog turns stale; a refresh keeps the typed amount.
    await call(page, 'payroll_record_payment', {
      input: { entry_id: finalized.id, amount_cents: finalized.net_cents - 50000, method: 'cash', reference: '', paid_at: today_text, notes: '' },
    });
    const submit = payment.locator('[data-payment-submit]');
    await payment.locator('[name="payment-amount"]').fill('1000');
    await submit.click();
    await payment.locator('[data-payment-stale]').waitFor();
    assert.ok(await submit.isDisabled());
    await payment.locator('[data-payment-refresh]').click();
    await payment.locator('[data-payment-stale]').waitFor({ state: 'detached' });
    assert.equal(await payment.locator('[name="payment-amount"]').inputValue(), '1000');
    assert.ok(await submit.isEnabled());
    await payment.locator('[name="payment-amount"]').fill('100');
    const paying = noticeMark(page);
    await submit.click();
    await toastWith(page, 'Payment recorded for Amal Salaried', paying);
    await row(page, 1).filter({ hasText: 'Partially Paid' }).waitFor();
    assert.equal((await entryOf(page, period.id, 1)).paid_cents, finalized.net_cents - 40000);

    await page.locator('[data-pay-remaining]').click();
    await payment.waitFor();
    const payingAll = noticeMark(page);
    await payment.locator('[data-payment-submit]').click();
    await toastWith(page, 'Recorded bulk payments for 2 employees', payingAll);
    await page.locator('[data-payout-percent]').filter({ hasText: '100%' }).waitFor();
    for (const user_id of [1, 2]) await row(page, user_id).filter({ hasText: 'Paid' }).waitFor();
    const paid = (await call(page, 'payroll_get_period', { periodId: period.id })).entries;
    assert.deepEqual(
      paid.map((entry) => entry.paid_cents === entry.net_cents),
      paid.map(() => true),
    );
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-periods-paid-en.png` });
    await atWindowSizes(page, `${artifacts}/payroll-periods-finalized-en`, (size) => gridReadWhole(page, size));

    // Restoring a paid charge is refused; a confirmed receipt deletion leaves it part paid.
    await row(page, 1).click();
    const restoring = noticeMark(page);
    await payslip.locator(`[data-late-row="${work_day(4)}"] [data-late-action="restored"]`).click();
    await toastWith(page, "Reverse this employee's payment receipts before restoring the lateness deduction.", restoring);
    page.once('dialog', (dialog) => dialog.accept());
    const deleting = noticeMark(page);
    await payslip.locator('[data-receipt]').first().getByRole('button').click();
    await toastWith(page, 'Payment receipt deleted', deleting);
    await page.keyboard.press('Escape');
    await row(page, 1).filter({ hasText: 'Partially Paid' }).waitFor();
    await page.context().close();
  });

  test('Arabic: the periods view, the payslip and the payment dialog right to left', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await openPayroll(page);
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    const [period] = await call(page, 'payroll_list_periods');
    const card = page.locator(`[data-period-card="${period.id}"]`);
    await page.getByText('الفترات المحفوظة', { exact: true }).click();
    await card.waitFor();
    await card.focus();
    await page.keyboard.press('Enter');
    await page.locator('[data-open-period]').waitFor();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-periods-ar.png` });
    await atWindowSizes(page, `${artifacts}/payroll-periods-finalized-ar`, (size) => gridReadWhole(page, size));

    // The payslip by keyboard from the grid: the second row, whose deductions stand.
    await page.getByRole('grid').focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    const payslip = page.locator('[data-payslip]');
    await payslip.waitFor();
    await allSettled(page);
    const box = await payslip.boundingBox();
    const heading = await payslip.getByRole('heading').first().boundingBox();
    // The title sits at the right edge of the dialog.
    assert.ok(heading.x + heading.width > box.x + box.width - 80);
    // A deduction's minus sign stays before its amount.
    const [minus, currency] = await payslip.locator('[data-payslip-lines="deduction"] .tabular-nums').first().evaluate((element) => {
      const text = element.firstChild;
      const at = (offset) => {
        const range = document.createRange();
        range.setStart(text, offset);
        range.setEnd(text, offset + 1);
        return range.getBoundingClientRect().x;
      };
      return [at(0), at(1)];
    });
    assert.ok(minus < currency);
    await page.screenshot({ path: `${artifacts}/payroll-payslip-ar.png` });
    await page.keyboard.press('Escape');
    await payslip.waitFor({ state: 'detached' });

    await page.locator('[data-pay-entry]').first().focus();
    await page.keyboard.press('Enter');
    const payment = page.locator('[data-payment-dialog]');
    await payment.waitFor();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-payment-ar.png` });
    // Typed and submitted from the keyboard.
    await payment.locator('[name="payment-amount"]').focus();
    await page.keyboard.press('ControlOrMeta+A');
    await page.keyboard.type('1');
    const paying = noticeMark(page);
    await page.keyboard.press('Enter');
    await toastWith(page, `سُجّلت دفعة لـ ${isolated('Amal Salaried')}`, paying);
    await payment.waitFor({ state: 'detached' });
    await page.context().close();
  });

  test('another draft: the finalized card shows its sums, deleting the draft gives its deduction back; a draft gone behind the page; Export CSV', async () => {
    const page = await openPage();
    // A day's work this month and a new deduction for the next run to take.
    for (const [user_id, time, punch] of [
      ['101', '09:00:00', 0],
      ['101', '17:00:00', 1],
      ['102', '09:00:00', 0],
      ['102', '17:00:00', 1],
    ]) {
      await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, $2, 1, '', $3)", [`${this_month_first} ${time}`, user_id, punch]);
    }
    await call(page, 'punchtally', { fromDate: this_month_first, toDate: this_month_end, userId: null, dryRun: false, skipFinalizedPeriods: true });
    const deduction = await call(page, 'deduction_create', { input: { user_id: 1, amount_cents: 1500, reason_code: 'damage', note: 'Dropped tray', incident_date: null } });
    const status_of = async (id) => (await call(page, 'deduction_list', { status: null })).find((row) => row.id === id).status;
    await openPayroll(page);

    await saveRun(page, 'this_month');
    const [draft, finalized] = await call(page, 'payroll_list_periods');
    assert.equal(finalized.status, 'finalized');
    await page.locator(`[data-period-card="${draft.id}"]`).waitFor();
    // The finalized card, no longer open, now shows its sums.
    await page.locator(`[data-period-card="${finalized.id}"] [data-period-sums]`).waitFor();
    assert.equal(await status_of(deduction.id), 'applied');
    const draft_card = page.locator(`[data-period-card="${draft.id}"]`);
    await draft_card.locator('[data-period-action="delete"]').click();
    assert.equal(await status_of(deduction.id), 'applied');
    const deleting = noticeMark(page);
    await draft_card.getByRole('button', { name: 'Confirm delete' }).click();
    await toastWith(page, 'Draft period deleted', deleting);
    await draft_card.waitFor({ state: 'detached' });
    assert.equal(await status_of(deduction.id), 'pending');

    // A draft deleted behind the page: Delete shows the page's banner, never the backend's sentence.
    await saveRun(page, 'this_month');
    const [gone] = await call(page, 'payroll_list_periods');
    const gone_card = page.locator(`[data-period-card="${gone.id}"]`);
    await gone_card.waitFor();
    await call(page, 'payroll_delete_period', { periodId: gone.id });
    await gone_card.locator('[data-period-action="delete"]').click();
    await gone_card.getByRole('button', { name: 'Confirm delete' }).click();
    const banner = page.locator('[data-page-error]');
    await banner.filter({ hasText: 'This payroll is finalized and protected from changes.' }).waitFor();
    const shown = await banner.textContent();
    assert.doesNotMatch(shown, /not found|only drafts/);
    assert.equal(await status_of(deduction.id), 'pending');

    // The finalized period's entries through the save dialog.
    await page.locator(`[data-period-card="${finalized.id}"]`).click();
    await page.locator('[data-open-period] [data-payout]').waitFor();
    const target = join(suite.host.home, 'Documents', 'period-export.csv');
    await queueDialogAnswers(page, suite.host, [target]);
    const exporting = noticeMark(page);
    await page.locator('[data-period-export]').click();
    await toastWith(page, 'Payroll exported', exporting);
    const request = (await dialogRequests(page, suite.host)).at(-1);
    assert.equal(request.operation, 'save');
    assert.equal(request.options.defaultPath, join(suite.host.home, 'Documents', `payroll_${month_start}_${month_end}.csv`));
    const bytes = readFileSync(target);
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const lines = bytes.subarray(3).toString('utf8').split('\n');
    assert.equal(lines[0], 'Employee,Days,Regular (min),Overtime (min),Paid leave (days),Unpaid leave (days),Gross,Deductions,Net');
    const entries = (await call(page, 'payroll_get_period', { periodId: finalized.id })).entries;
    for (const entry of entries) {
      assert.ok(lines.includes(
        [entry.user_name, entry.days_present, entry.minutes_regular, entry.minutes_overtime, entry.paid_leave_days, entry.unpaid_leave_days, csv_amount(entry.gross_cents), csv_amount(entry.deductions_cents), csv_amount(entry.net_cents)].join(','),
      ));
    }
    await page.context().close();
  });
});
