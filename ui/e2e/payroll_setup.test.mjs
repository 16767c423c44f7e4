// Pay set-up on the loopback host: salary history from the run view and the
// employee sheet, employee pay, the payroll and lateness settings, pay items
// and their assignments. Real database and payroll commands, headless
// Chromium. Screenshots of the pay set-up and lateness views in English and
// Arabic go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { noticeMark, told, watchCommand } from './fixture.mjs';
import { addEmployees, addPay, addWorkedDays, chooseLastMonth, month_start, openPayroll, sharedHost, tallyMonth } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const hire_date = '2024-02-03';

const { openPage, sql, call } = sharedHost({ seed });

// A salaried employee who arrives 20 minutes late once on a fixed 09:00
// schedule, one with punches and no rate, and a new hire with no rate.
async function seed(page, host) {
  await addEmployees(page, host, [
    { uid: 1, user_id: '101', name: 'Amal Salaried' },
    { uid: 2, user_id: '102', name: 'Carim Norate' },
    { uid: 3, user_id: '103', name: 'Dina Newhire', hire_date },
  ]);
  await sql(page, "UPDATE users SET expected_schedule_enabled = 1, expected_start_time = '09:00', expected_work_minutes = 480 WHERE uid = 1");
  for (const user_id of ['101', '102', '103']) {
    await addWorkedDays(page, host, user_id, [3, 4, 5, 6], (day) => (user_id === '101' && day === 4 ? '09:20:00' : '09:00:00'));
  }
  await tallyMonth(page, host);
  await addPay(page, host, 1, { salary: 900000 });
}

async function showView(page, name, view) {
  await page.getByRole('radio', { name }).click();
  await page.locator(`[data-payroll-page][data-view="${view}"]`).waitFor();
}

// Types a date into a date field, part by part, as a person would.
async function typeDate(page, field, text) {
  const [year, month, day] = text.split('-');
  for (const [part, digits] of [
    ['Day', day],
    ['Month', month],
    ['Year', year],
  ]) {
    await field.getByRole('spinbutton', { name: part, exact: true }).click();
    await page.keyboard.type(digits);
  }
}

const allSettled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
// Was the owner told `text` after the mark `since`.
const toastWith = (page, text, since) => told(page, text, { since });
const settingsSaved = (page) => page.locator('[data-settings-save]:not([disabled])').first().waitFor();

describe('payroll set-up', () => {
  test('Set Rate adds 50.00 an hour from the first day of the run; the same day again keeps one record; closing previews once more', async () => {
    const page = await openPage();
    const previews = watchCommand(page, 'payroll_preview');
    await openPayroll(page);
    await chooseLastMonth(page);
    const first = await previews.next(1);
    assert.ok(first.body.issues.some((issue) => issue.code === 'missing_rate' && issue.user_id === 2));
    await page.locator('[data-set-rate="2"]').click();
    const dialog = page.locator('[data-salary-history-dialog="2"]');
    await dialog.getByText('Salary Rate History — Carim Norate').waitFor();
    await dialog.getByText('No rate revision history recorded yet.').waitFor();

    for (const amount of ['50.00', '50']) {
      await dialog.locator('[data-add-revision]').click();
      assert.equal(await dialog.getByRole('radio', { name: 'Hourly' }).getAttribute('aria-checked'), 'true');
      await dialog.locator('input[name=amount]').fill(amount);
      await typeDate(page, dialog.getByRole('group', { name: 'Effective from' }), month_start);
      const saving = noticeMark(page);
      await dialog.locator('[data-save-revision]').click();
      await toastWith(page, 'Updated wage history for Carim Norate', saving);
      await dialog.locator('[data-salary-form]').waitFor({ state: 'detached' });
    }
    await dialog.locator(`[data-salary-record="${month_start}"]`).waitFor();
    assert.equal(await dialog.locator('[data-salary-record]').count(), 1);
    assert.match(await dialog.locator('[data-salary-record]').innerText(), /EGP\s50\.00 \/ hour/);
    assert.deepEqual(await sql(page, 'SELECT pay_mode, hourly_rate_cents, effective_from FROM salary_history WHERE user_id = 2'), [
      { pay_mode: 'hourly', hourly_rate_cents: 5000, effective_from: month_start },
    ]);
    assert.equal(previews.answers.length, 1);

    const closed_at = Date.now();
    await dialog.locator('[data-salary-close]').click();
    const second = await previews.next(2);
    assert.ok(second.at - closed_at >= 250);
    assert.ok(!second.body.issues.some((issue) => issue.code === 'missing_rate' && issue.user_id === 2));
    await page.locator('[data-key-figures]').waitFor();
    assert.equal(await page.locator('[data-set-rate="2"]').count(), 0);
    assert.equal(previews.answers.length, 2);
    await page.context().close();
  });

  test('pay set-up: needs setup lists the employees without a rate; a first set-up starts at the hire date; USD shows the money in dollars', async () => {
    const page = await openPage();
    const additions = watchCommand(page, 'salary_history_add');
    await openPayroll(page);
    await showView(page, 'Pay setup', 'configure');
    const employees = page.locator('[data-pay-employees]');
    await employees.getByRole('radio', { name: 'Needs setup' }).click();
    const without_rate = (await sql(page, 'SELECT uid FROM users WHERE hourly_rate_cents = 0 AND monthly_salary_cents = 0 AND deleted_at IS NULL ORDER BY uid')).map(
      (row) => String(row.uid),
    );
    await page.waitForFunction(
      (count) => document.querySelectorAll('[data-pay-row]').length === count,
      without_rate.length,
    );
    assert.ok(without_rate.includes('3'));
    assert.deepEqual(
      (await employees.locator('[data-pay-row]').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-pay-row')))).sort(),
      without_rate,
    );

    await employees.locator('[data-pay-edit="3"]').click();
    const editor = page.locator('[data-pay-editor="3"]');
    await editor.locator('input[name=hourly]').fill('40');
    const saving = noticeMark(page);
    await editor.locator('[data-pay-save]').click();
    await toastWith(page, 'Pay saved for Dina Newhire', saving);
    const sent = await additions.next(1);
    assert.deepEqual(sent.request.input, {
      user_id: 3,
      pay_mode: 'hourly',
      hourly_rate_cents: 4000,
      monthly_salary_cents: 0,
      effective_from: hire_date,
      reason: 'Initial pay setup',
    });
    await employees.locator('[data-pay-row="3"]').waitFor({ state: 'detached' });
    await employees.getByRole('radio', { name: 'All' }).click();
    await employees.locator('[data-pay-row="3"] [data-pay-current]').filter({ hasText: /EGP\s40\.00 \/ hour/ }).waitFor();

    await settingsSaved(page);
    const general = page.locator('[data-settings-panel="general"]');
    await general.getByRole('combobox', { name: 'Currency' }).click();
    await page.getByRole('option', { name: 'USD' }).click();
    const savingSettings = noticeMark(page);
    await general.locator('[data-settings-save]').click();
    await toastWith(page, 'Payroll settings saved', savingSettings);
    assert.equal((await call(page, 'payroll_get_settings')).currency, 'USD');
    await employees.locator('[data-pay-row="3"] [data-pay-current]').filter({ hasText: 'US$40.00 / hour' }).waitFor();
    await page.locator('[data-item-add]').waitFor();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-setup-en.png`, fullPage: true });
    await call(page, 'payroll_save_settings', { settings: { ...(await call(page, 'payroll_get_settings')), currency: 'EGP' } });
    await page.context().close();
  });

  test('the lateness view saves 5.00 per started 15-minute block and the next preview charges the late arrival', async () => {
    const page = await openPage();
    await openPayroll(page);
    await showView(page, 'Lateness rules', 'lateness');
    const panel = page.locator('[data-settings-panel="lateness"]');
    await settingsSaved(page);
    await panel.locator('input[name=interval]').fill('15');
    await panel.getByRole('combobox', { name: 'Charge per block' }).click();
    await page.getByRole('option', { name: 'Fixed amount' }).click();
    await panel.locator('input[name=fixed_amount]').fill('5.00');
    const saving = noticeMark(page);
    await panel.locator('[data-settings-save]').click();
    await toastWith(page, 'Payroll settings saved', saving);
    const stored = await call(page, 'payroll_get_settings');
    assert.deepEqual(
      [stored.late_deduction_enabled, stored.late_deduction_interval_minutes, stored.late_deduction_mode, stored.late_deduction_fixed_cents],
      [1, 15, 'fixed', 500],
    );
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-lateness-en.png` });

    const previews = watchCommand(page, 'payroll_preview');
    await showView(page, 'Run payroll', 'run');
    await chooseLastMonth(page);
    const preview = await previews.next(1);
    const amal = preview.body.entries.find((entry) => entry.user_id === 1);
    // One late arrival, charged 5.00 for every started block of 15 minutes.
    assert.equal(amal.late_deductions.length, 1);
    const [late] = amal.late_deductions;
    assert.ok(late.units >= 1);
    assert.equal(late.units, Math.ceil(late.chargeable_minutes / 15));
    assert.deepEqual([late.billed_minutes, late.amount_cents], [late.units * 15, late.units * 500]);
    assert.deepEqual(
      amal.lines.filter((line) => line.description === 'late_arrival').map((line) => line.amount_cents),
      [late.units * 500],
    );
    await page.locator('[data-entry-user="1"]').click();
    await page.getByRole('dialog').getByText('Automatic lateness deduction').first().waitFor();
    await page.context().close();
  });

  test("a block length the program refuses is told in the reader's language, and the stored rules stay", async () => {
    for (const [locale, view, refusal] of [
      ['en-US', 'Lateness rules', 'Enter a block length from 1 to 240 minutes.'],
      ['ar-EG', 'قواعد التأخير', 'أدخل مدة فترة من 1 إلى 240 دقيقة.'],
    ]) {
      const page = await openPage({ locale });
      const stored = await call(page, 'payroll_get_settings');
      await openPayroll(page);
      await showView(page, view, 'lateness');
      const panel = page.locator('[data-settings-panel="lateness"]');
      await settingsSaved(page);
      await panel.locator('input[name=interval]').fill('241');
      const saving = noticeMark(page);
      await panel.locator('[data-settings-save]').click();
      const refused = await toastWith(page, refusal, saving);
      assert.equal(refused.kind, 'error');
      assert.deepEqual(await call(page, 'payroll_get_settings'), stored);
      await page.context().close();
    }
  });

  test('pay items: add, edit, an overlapping assignment refused, delete on the second click with its assignments', async () => {
    const page = await openPage();
    await openPayroll(page);
    await showView(page, 'Pay setup', 'configure');
    await page.locator('[data-item-add]').click();
    const editor = page.locator('[data-item-editor]');
    await editor.locator('input[name=name]').fill('Transport');
    await editor.locator('input[name=amount]').fill('250');
    const adding = noticeMark(page);
    await editor.locator('[data-item-save]').click();
    await toastWith(page, 'Pay item added', adding);
    const [item] = await call(page, 'payroll_list_items');
    assert.deepEqual([item.name, item.kind, item.calc_mode, item.amount_cents, item.active], ['Transport', 'earning', 'fixed', 25000, 1]);
    const row = page.locator(`[data-item-row="${item.id}"]`);
    await row.filter({ hasText: 'EGP 250.00' }).waitFor();

    await row.locator(`[data-item-edit="${item.id}"]`).click();
    await editor.locator('input[name=amount]').fill('300');
    const updating = noticeMark(page);
    await editor.locator('[data-item-save]').click();
    await toastWith(page, 'Pay item updated', updating);
    await row.filter({ hasText: 'EGP 300.00' }).waitFor();

    // Open-ended from 2020: a new assignment from today overlaps it.
    await call(page, 'payroll_save_assignment', {
      input: { user_id: 1, pay_item_id: item.id, amount_cents: null, rate_bp: null, effective_from: '2020-01-01', effective_to: null },
    });
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await openPayroll(page);
    await showView(page, 'Pay setup', 'configure');
    await page.locator('[data-assignment-row]').filter({ hasText: 'Amal Salaried' }).waitFor();
    await page.locator('[data-assignment-add]').click();
    const assign = page.locator('[data-assignment-dialog]');
    await assign.getByRole('combobox', { name: 'Employee' }).click();
    await page.getByRole('option', { name: 'Amal Salaried' }).click();
    await assign.getByRole('combobox', { name: 'Pay item' }).click();
    await page.getByRole('option', { name: 'Transport' }).click();
    await assign.locator('[data-assignment-save]').click();
    await assign.locator('[data-assignment-error]').filter({ hasText: 'These assignment dates overlap an existing pay item. Review its dates before saving.' }).waitFor();
    assert.equal((await call(page, 'payroll_list_assignments')).length, 1);
    await page.keyboard.press('Escape');
    await assign.waitFor({ state: 'detached' });

    const remove = page.locator(`[data-item-row="${item.id}"] [data-item-delete]`);
    await remove.click();
    await page.locator(`[data-item-row="${item.id}"] [data-item-delete="armed"]`).filter({ hasText: 'Confirm delete' }).waitFor();
    assert.equal((await call(page, 'payroll_list_items')).length, 1);
    const deleting = noticeMark(page);
    await remove.click();
    await toastWith(page, 'Pay item and its assignments deleted', deleting);
    await page.locator(`[data-item-row="${item.id}"]`).waitFor({ state: 'detached' });
    await page.locator('[data-assignments-empty]').waitFor();
    assert.deepEqual(await call(page, 'payroll_list_items'), []);
    assert.deepEqual(await sql(page, 'SELECT id FROM pay_item_assignments'), []);
    await page.context().close();
  });

  test('a settings read failing at the bridge shows its recovery text and keeps Save disabled', async () => {
    const page = await openPage();
    await page.route('**/ipc/payroll_get_settings', (route) =>
      route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('database is locked') }),
    );
    await openPayroll(page);
    await showView(page, 'Lateness rules', 'lateness');
    const panel = page.locator('[data-settings-panel="lateness"]');
    await panel.locator('[data-settings-load-error]').filter({ hasText: 'The database is busy. Please try again in a moment.' }).waitFor();
    assert.equal(await panel.locator('[data-settings-save]').isDisabled(), true);
    await page.unroute('**/ipc/payroll_get_settings');
    await panel.getByRole('button', { name: 'Retry' }).click();
    await panel.locator('[data-settings-load-error]').waitFor({ state: 'detached' });
    // Save comes on once the retried read has answered, not when it starts.
    await panel.locator('[data-settings-save]:not([disabled])').waitFor();
    await page.context().close();
  });

  test("the employee sheet opens the employee's salary history and a new loan for the employee", async () => {
    const page = await openPage();
    await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Employees/ }).click();
    await page.locator('[data-user-id="1"]').click();
    const sheet = page.locator('[data-employee-sheet=view]');
    await sheet.waitFor();
    await sheet.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Salary history' }).click();
    const dialog = page.locator('[data-salary-history-dialog="1"]');
    await dialog.getByText('Salary Rate History — Amal Salaried').waitFor();
    await dialog.locator('[data-salary-record="2020-01-01"]').filter({ hasText: /EGP\s9,000\.00 \/ month/ }).waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await sheet.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'New loan' }).click();
    const loan = page.locator('[data-loan-create-dialog]');
    await loan.waitFor();
    assert.equal((await loan.getByRole('combobox', { name: 'Employee' }).innerText()).trim(), 'Amal Salaried');
    await loan.locator('input[name=amount], input').first().waitFor();
    await page.keyboard.press('Escape');
    await loan.waitFor({ state: 'detached' });
    await page.context().close();
  });

  test('Arabic: the pay set-up and lateness views right to left, an item added by keyboard alone', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await openPayroll(page);
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    await showView(page, 'إعداد الأجور', 'configure');
    await page.locator('[data-item-add]').focus();
    await page.keyboard.press('Enter');
    const editor = page.locator('[data-item-editor]');
    await editor.waitFor();
    await editor.locator('input[name=name]').waitFor();
    // The dialog moves the focus once it has opened, a moment after it shows.
    await page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'name');
    await page.keyboard.type('بدل مواصلات');
    // To the type, then the other of its two choices.
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowLeft');
    await editor.getByRole('radio', { name: 'خصم', exact: true }).and(page.locator('[aria-checked=true]')).waitFor();
    await editor.locator('input[name=amount]').focus();
    await page.keyboard.type('75.5');
    const adding = noticeMark(page);
    await page.keyboard.press('Enter');
    await toastWith(page, 'تمت إضافة بند الأجر', adding);
    const items = await call(page, 'payroll_list_items');
    assert.deepEqual(
      items.map((item) => [item.name, item.kind, item.amount_cents]),
      [['بدل مواصلات', 'deduction', 7550]],
    );
    const row = page.locator(`[data-item-row="${items[0].id}"]`);
    await row.waitFor();
    // The name starts at the right edge of the card.
    const card = await page.locator('[data-pay-items]').boundingBox();
    const name = await row.locator('bdi').first().boundingBox();
    assert.ok(name.x + name.width > card.x + card.width - 60);
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-setup-ar.png`, fullPage: true });
    await showView(page, 'قواعد التأخير', 'lateness');
    await settingsSaved(page);
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-lateness-ar.png` });
    await call(page, 'payroll_delete_item', { itemId: items[0].id });
    await page.context().close();
  });
});
