// The payroll page's loans view on the loopback host: a loan given in three
// instalments, repaid, paused, resumed, an instalment skipped and the rest
// repaid until it closes; a fresh loan cancelled with two choices, a cancel
// refused after a repayment, a write-off, an open balance's details; and the
// view right to left in Arabic, by keyboard. Screenshots of the view in
// English and Arabic go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { atWindowSizes, dismissToasts, focusMovedInto, focusOnMenuItem, noticeMark, noticesSince, told } from './fixture.mjs';
import { addEmployees, month_day, openPayroll, sharedHost } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const seeded = {};

// A count without a first due date starts on the first day of next month.
const months_ahead = (count) => month_day(count, 1);
// A stored date as the page writes every date: day, month, year.
const shown = (date) => date.split('-').reverse().join('/');

const { openPage, call } = sharedHost({ seed });

// Two employees and, besides the loan the test gives, four loans to act on.
async function seed(page, host) {
  await addEmployees(page, host, [
    { uid: 1, user_id: '101', name: 'Amal Salaried' },
    { uid: 2, user_id: '102', name: 'Basem Hourly' },
  ]);
  const give = (input) => call(page, 'loan_create', { input: { interest_bp: 0, note: '', ...input } });
  seeded.fresh = (await give({ user_id: 2, principal_cents: 60000, installments_count: 2 })).id;
  seeded.started = (await give({ user_id: 2, principal_cents: 90000, installments_count: 3 })).id;
  await call(page, 'loan_repay_manual', { id: seeded.started, amountCents: 10000, note: '' });
  seeded.write_off = (await give({ user_id: 1, principal_cents: 40000, installments_count: 4, note: 'Rent' })).id;
  seeded.open = (await give({ user_id: 2, principal_cents: 25000, note: 'Advance' })).id;
}

async function openLoans(page) {
  await openPayroll(page);
  await page.locator('[data-payroll-page]').getByRole('radio', { name: /^(Loans|القروض)$/ }).click();
  await page.locator('[data-loans-table]').waitFor();
}

const allSettled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
// Was the owner told `text` after the mark `since`.
const toastWith = (page, text, since) => told(page, text, { since });
const row = (page, id) => page.locator(`[data-loan-row="${id}"]`);
const cell = (page, id, name) => row(page, id).locator(`[data-loan-${name}]`);

// The loans table read whole: at 1400 pixels it fits its scroller, and at
// any size no heading or cell runs out of its column.
async function loansReadWhole(page, size) {
  const table = page.locator('[data-loans-table]');
  const { scroll, client, spilled } = await table.evaluate((element) => ({
    scroll: element.parentElement.scrollWidth,
    client: element.parentElement.clientWidth,
    spilled: [...element.querySelectorAll('th, td')].filter((cell) => cell.scrollWidth > cell.clientWidth + 1).map((cell) => cell.textContent.trim()),
  }));
  assert.deepEqual(spilled, [], `at ${size.name}`);
  if (size.width >= 1400) assert.ok(scroll <= client, `the table needs ${scroll} px of ${client}`);
}

async function choose(page, id, label) {
  await page.locator(`#loan-actions-${id}`).click();
  await page.getByRole('menuitem', { name: label }).click();
}

describe('payroll loans view', () => {
  test('a loan given in three, repaid, paused, resumed, skipped and repaid in full; cancel, write-off and details', async () => {
    const page = await openPage();
    await openLoans(page);

    // Give 1000.00 in 3 to Amal: the dialog previews the total, the row shows the schedule.
    await page.locator('[data-give-loan]').click();
    const create = page.locator('[data-loan-create-dialog]');
    await create.getByRole('combobox', { name: 'Employee' }).click();
    await page.getByRole('option', { name: 'Amal Salaried' }).click();
    await create.locator('[name="loan-amount"]').fill('1000.00');
    await create.locator('[name="loan-count"]').fill('3');
    assert.match(await create.locator('[data-loan-total]').textContent(), /1,000\.00/);
    const recording = noticeMark(page);
    await create.locator('[data-loan-create-submit]').click();
    await toastWith(page, 'Loan recorded — installments recover automatically', recording);
    await create.waitFor({ state: 'detached' });
    const [given] = await call(page, 'loan_list', { status: null });
    assert.equal(given.principal_cents, 100000);
    await row(page, given.id).waitFor();
    assert.equal((await cell(page, given.id, 'progress').textContent()).trim(), '0/3 paid');
    assert.match(await cell(page, given.id, 'emi').textContent(), /333\.33/);
    assert.equal((await cell(page, given.id, 'next-due').textContent()).trim(), shown(months_ahead(1)));
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-loans-en.png` });
    await atWindowSizes(page, `${artifacts}/payroll-loans-en`, (size) => loansReadWhole(page, size));

    // Repay 333.33: the first instalment is recovered.
    await row(page, given.id).locator('[data-loan-repay]').click();
    const repay = page.locator('[data-loan-repay-dialog]');
    await repay.locator('[name="loan-repay-amount"]').fill('333.33');
    const repaying = noticeMark(page);
    await repay.locator('[data-loan-repay-submit]').click();
    await toastWith(page, 'Repayment recorded', repaying);
    await repay.waitFor({ state: 'detached' });
    await cell(page, given.id, 'progress').filter({ hasText: '1/3 paid' }).waitFor();

    // Pause, then resume.
    await choose(page, given.id, 'Pause');
    await page.locator(`[data-loan-row="${given.id}"][data-status="paused"]`).waitFor();
    const resuming = noticeMark(page);
    await choose(page, given.id, 'Resume');
    await page.locator(`[data-loan-row="${given.id}"][data-status="active"]`).waitFor();
    await toastWith(page, 'Loan status updated', resuming);

    // Skip the next instalment: the second moves to the end, the third is due next.
    assert.equal((await cell(page, given.id, 'next-due').textContent()).trim(), shown(months_ahead(2)));
    const skipping = noticeMark(page);
    await choose(page, given.id, 'Skip next EMI');
    await toastWith(page, 'Next EMI moved to the end of the schedule', skipping);
    await cell(page, given.id, 'next-due').filter({ hasText: shown(months_ahead(3)) }).waitFor();

    // The rest repaid: the loan closes with its mark.
    await row(page, given.id).locator('[data-loan-repay]').click();
    await repay.locator('[name="loan-repay-amount"]').fill('666.67');
    const closing = noticeMark(page);
    await repay.locator('[data-loan-repay-submit]').click();
    await toastWith(page, 'Final payment recorded — loan closed', closing);
    await page.locator(`[data-loan-row="${given.id}"][data-status="closed"]`).waitFor();
    assert.equal((await row(page, given.id).locator('[data-loan-closed-mark]').textContent()).trim(), '✓');
    await dismissToasts(page);

    // A fresh loan: the first choice only arms, the second cancels it.
    await page.locator(`#loan-actions-${seeded.fresh}`).click();
    await page.getByRole('menuitem', { name: 'Cancel loan' }).click();
    const confirm = page.getByRole('menuitem', { name: 'Confirm cancel' });
    await confirm.waitFor();
    assert.equal((await call(page, 'loan_list', { status: null })).some((loan) => loan.id === seeded.fresh), true);
    const cancelling = noticeMark(page);
    await confirm.click();
    await toastWith(page, 'Loan cancelled', cancelling);
    await row(page, seeded.fresh).waitFor({ state: 'detached' });

    // A loan with a repayment cannot be cancelled: the generic recovery text.
    await page.locator(`#loan-actions-${seeded.started}`).click();
    await page.getByRole('menuitem', { name: 'Cancel loan' }).click();
    const refusing = noticeMark(page);
    await page.getByRole('menuitem', { name: 'Confirm cancel' }).click();
    await toastWith(page, 'Couldn’t complete this request. Your current entries are kept.', refusing);
    assert.deepEqual(noticesSince(page, refusing).map((notice) => notice.text).filter((text) => /write it off/i.test(text)), []);
    await row(page, seeded.started).waitFor();

    // Write off with a note: the balance goes, the row keeps no actions.
    await choose(page, seeded.write_off, 'Write off');
    const write_off = page.locator('[data-loan-writeoff-dialog]');
    await write_off.waitFor();
    await page.waitForFunction(() => document.activeElement?.id === 'loan-writeoff-note');
    await page.keyboard.type('Left the company');
    const writing = noticeMark(page);
    await write_off.locator('[data-loan-writeoff-submit]').click();
    await toastWith(page, 'Loan written off — remaining balance cleared', writing);
    await page.locator(`[data-loan-row="${seeded.write_off}"][data-status="written_off"]`).waitFor();
    const written = (await call(page, 'loan_list', { status: null })).find((loan) => loan.id === seeded.write_off);
    assert.equal(written.written_off_note, 'Left the company');
    assert.equal(await row(page, seeded.write_off).locator('[data-loan-actions] > *').count(), 0);

    // An open balance: no schedule in its details.
    assert.equal((await cell(page, seeded.open, 'progress').textContent()).trim(), 'Open balance');
    assert.equal((await cell(page, seeded.open, 'emi').textContent()).trim(), '—');
    await row(page, seeded.open).locator('[data-loan-name]').click();
    const details = page.locator('[data-loan-details-dialog]');
    await details.waitFor();
    assert.match(await details.textContent(), /No fixed schedule — employee repays at their own pace\./);
    assert.match(await details.locator('[data-loan-details-description]').textContent(), /250\.00 · Outstanding: .*250\.00 · Advance/);
    await details.getByRole('button', { name: 'Dismiss' }).click();
    await details.waitFor({ state: 'detached' });
    await page.context().close();
  });

  test('Arabic: the loans view and its dialogs right to left, by keyboard', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await openLoans(page);
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-loans-ar.png` });
    await atWindowSizes(page, `${artifacts}/payroll-loans-ar`, (size) => loansReadWhole(page, size));

    // The first column (employee) sits at the right edge of the table.
    const table = await page.locator('[data-loans-table]').boundingBox();
    const first_header = await page.locator('[data-loans-table] thead th').first().boundingBox();
    assert.ok(first_header.x + first_header.width > table.x + table.width - 40);
    assert.equal((await cell(page, seeded.started, 'next-due').textContent()).trim(), shown(months_ahead(1)));

    // The actions menu by keyboard: open it, move down to the write-off, open the dialog.
    await page.locator(`#loan-actions-${seeded.started}`).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menu').waitFor();
    await focusOnMenuItem(page);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'شطب');
    await page.keyboard.press('Enter');
    const write_off = page.locator('[data-loan-writeoff-dialog]');
    await write_off.waitFor();
    await page.waitForFunction(() => document.activeElement?.id === 'loan-writeoff-note');
    const box = await write_off.boundingBox();
    const heading = await write_off.getByRole('heading').boundingBox();
    assert.ok(heading.x + heading.width > box.x + box.width - 80);
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-loans-writeoff-ar.png` });
    // Escape closes it and gives the focus back to the row's menu button.
    await page.keyboard.press('Escape');
    await write_off.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.id), `loan-actions-${seeded.started}`);

    // Repay by keyboard: Tab from the Repay button through the dialog.
    await row(page, seeded.started).locator('[data-loan-repay]').focus();
    await page.keyboard.press('Enter');
    const repay = page.locator('[data-loan-repay-dialog]');
    await repay.waitFor();
    await focusMovedInto(page, '[data-loan-repay-dialog]');
    await repay.locator('[name="loan-repay-amount"]').focus();
    await page.keyboard.type('100');
    const repaying = noticeMark(page);
    await page.keyboard.press('Enter');
    await toastWith(page, 'سُجّلت الدفعة', repaying);
    await repay.waitFor({ state: 'detached' });
    const started = (await call(page, 'loan_list', { status: null })).find((loan) => loan.id === seeded.started);
    assert.equal(started.outstanding_cents, 70000);
    await page.context().close();
  });
});
