// The payroll page's run view on the loopback host: real database, real
// engine and payroll commands, headless Chromium. Screenshots of the run view
// in English and Arabic go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { dialogRequests, focusOnMenuItem, isolated, keepArmed, nextDialogRequest, noticeMark, noticesSince, queueDialogAnswers, told, watchCommand } from './fixture.mjs';
import { addEmployees, addPay, addWorkedDays, chooseLastMonth, csv_amount, month_end, month_start, openPayroll, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const suite = sharedHost({ seed });
const { openPage, sql, call } = suite;

// A salaried and an hourly employee with sessions, one with sessions and no
// rate, two pending deductions, a loan instalment due in the month and an
// approved day of leave.
async function seed(page, host) {
  await addEmployees(page, host, [
    { uid: 1, user_id: '101', name: 'Amal Salaried' },
    { uid: 2, user_id: '102', name: 'Basem Hourly' },
    { uid: 3, user_id: '103', name: 'Carim Norate' },
  ]);
  for (const user_id of ['101', '102', '103']) await addWorkedDays(page, host, user_id, [3, 4, 5, 6]);
  await tallyMonth(page, host);
  await addPay(page, host, 1, { salary: 900000 });
  await addPay(page, host, 2, { hourly: 5000 });
  await call(page, 'deduction_create', { input: { user_id: 1, amount_cents: 1500, reason_code: 'penalty', note: 'Late opening', incident_date: null } });
  await call(page, 'deduction_create', { input: { user_id: 2, amount_cents: 2000, reason_code: 'damage', note: 'Broken cup', incident_date: null } });
  await call(page, 'loan_create', { input: { user_id: 2, principal_cents: 30000, installments_count: 3, repayment_start: work_day(1), note: 'Phone' } });
  await sql(page, "INSERT INTO leave_requests (user_id, user_name, leave_type, start_date, end_date, status) VALUES (1, 'Amal Salaried', 'annual', $1, $1, 'approved')", [
    work_day(10),
  ]);
}

// Every transition finished, so a screenshot shows what rests on screen.
const allSettled = (page) =>
  page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
// Was the owner told `text` after the mark `since`.
const toastWith = (page, text, since) => told(page, text, { since });
const figure = (page, name) => page.locator(`[data-figure="${name}"]`);
const money = (page, cents) =>
  page.evaluate(
    (value) =>
      new Intl.NumberFormat('en-GB-u-nu-latn', { style: 'currency', currency: 'EGP', minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(value / 100),
    cents,
  );

describe('payroll run view', () => {
  test('Last month previews the totals the backend computed; a missing rate only warns; a 10 % bonus previews once more', async () => {
    const page = await openPage();
    const previews = watchCommand(page, 'payroll_preview');
    await openPayroll(page);
    await chooseLastMonth(page);
    const first = await previews.next(1);
    assert.deepEqual(first.request, { startDate: month_start, endDate: month_end, adjustments: [], userIds: null });
    const totals = first.body.totals;
    await figure(page, 'employees').filter({ hasText: String(totals.employees) }).waitFor();
    assert.equal((await figure(page, 'gross').textContent()).trim(), await money(page, totals.gross_cents));
    assert.equal((await figure(page, 'deductions').textContent()).trim(), await money(page, totals.deductions_cents));
    assert.equal((await figure(page, 'net').textContent()).trim(), await money(page, totals.net_cents));
    assert.ok(first.body.issues.some((issue) => issue.code === 'missing_rate'));
    assert.equal(await page.locator('[data-issues]').getAttribute('data-issues'), 'warnings');
    assert.equal(await page.locator('[data-save-draft]').isEnabled(), true);
    assert.deepEqual(
      await page.locator('[data-entry-user]').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-entry-user'))),
      first.body.entries.map((entry) => String(entry.user_id)),
    );
    await page.screenshot({ path: `${artifacts}/payroll-run-en.png` });
    await page.locator('[data-entries-grid]').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${artifacts}/payroll-entries-en.png` });

    await page.locator('[data-adjustments-button]').click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('[data-adjustment-target]').click();
    await page.getByRole('option', { name: 'Everyone in this run (3)' }).click();
    await dialog.getByRole('textbox', { name: 'Label' }).fill('Bonus');
    await dialog.getByRole('radio', { name: 'Percentage' }).click();
    await dialog.getByRole('textbox', { name: 'Rate (% of gross)' }).fill('10');
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await dialog.locator('[data-adjustment-row]').nth(2).waitFor();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-adjustments-en.png` });
    const second = await previews.next(2);
    assert.deepEqual(
      second.request.adjustments.map((adjustment) => [adjustment.user_id, adjustment.label, adjustment.calc_mode, adjustment.rate_bp]),
      [
        [1, 'Bonus', 'percentage', 1000],
        [2, 'Bonus', 'percentage', 1000],
        [3, 'Bonus', 'percentage', 1000],
      ],
    );
    await dialog.getByRole('button', { name: 'Close', exact: true }).last().click();
    await figure(page, 'gross').filter({ hasText: await money(page, second.body.totals.gross_cents) }).waitFor();
    assert.ok(second.body.totals.gross_cents > totals.gross_cents);
    assert.equal(previews.answers.length, 2);

    // On a narrow window the grid scrolls sideways with the name and net columns kept in view.
    await page.setViewportSize({ width: 800, height: 900 });
    const grid = page.getByRole('grid');
    await grid.scrollIntoViewIfNeeded();
    const inside = async () => {
      const box = await grid.boundingBox();
      const name = await page.locator('[data-entry-index="0"] [role="gridcell"]').first().boundingBox();
      const net = await page.locator('[data-entry-index="0"] [data-net]').boundingBox();
      return [name.x >= box.x - 1 && name.x < box.x + 20, net.x + net.width <= box.x + box.width + 1 && net.x > box.x];
    };
    assert.ok(await grid.evaluate((element) => element.scrollWidth > element.clientWidth + 100));
    for (const left of [150, 100000]) {
      await grid.evaluate((element, to) => (element.scrollLeft = to), left);
      assert.deepEqual(await inside(), [true, true]);
    }
    await page.screenshot({ path: `${artifacts}/payroll-entries-narrow-en.png` });
    await page.context().close();
  });

  test('a blocking issue disables Save; excluding the affected employee previews the others; an empty selection says so', async () => {
    const page = await openPage();
    // A deduction larger than anyone's pay, assigned to the hourly employee.
    const item = await call(page, 'payroll_save_item', {
      input: { name: 'Uniform', kind: 'deduction', calc_mode: 'fixed', amount_cents: 90000000, rate_bp: 0, active: 1 },
    });
    const assignment = await call(page, 'payroll_save_assignment', {
      input: { user_id: 2, pay_item_id: item.id, amount_cents: null, rate_bp: null, effective_from: '2020-01-01', effective_to: null },
    });
    try {
      const previews = watchCommand(page, 'payroll_preview');
      await openPayroll(page);
      await chooseLastMonth(page);
      const first = await previews.next(1);
      assert.ok(first.body.issues.some((issue) => issue.code === 'negative_net' && issue.user_id === 2));
      await page.locator('[data-issues="blocking"]').waitFor();
      assert.equal(await page.locator('[data-save-draft]').isDisabled(), true);
      await page.locator('[data-exclude-affected]').click();
      // The employee without a rate goes too: every issue that names one counts.
      const second = await previews.next(2);
      assert.deepEqual(second.request.userIds, [1]);
      assert.deepEqual(second.body.issues, []);
      await page.locator('[data-key-figures]').waitFor();
      assert.equal(await page.locator('[data-issues]').count(), 0);
      assert.equal(await page.locator('[data-save-draft]').isEnabled(), true);
      assert.equal((await page.locator('[data-scope-chip]').textContent()).trim(), 'Selected (1)');

      await page.locator('[data-scope-button]').click();
      await page.locator('[data-scope-menu]').getByRole('button', { name: 'Clear' }).click();
      const third = await previews.next(3);
      assert.deepEqual(third.request.userIds, []);
      await page.locator('[data-none-selected]').filter({ hasText: 'No employees selected — the run would be empty' }).waitFor();
      assert.equal(await page.locator('[data-save-draft]').isDisabled(), true);
    } finally {
      await call(page, 'payroll_delete_assignment', { assignmentId: assignment.id });
      await call(page, 'payroll_delete_item', { itemId: item.id });
    }
    await page.context().close();
  });

  test('a pending deduction is cancelled on the second click only', async () => {
    const page = await openPage();
    await call(page, 'deduction_create', { input: { user_id: 3, amount_cents: 700, reason_code: 'other', note: 'Spare', incident_date: null } });
    await openPayroll(page);
    const row = page.locator('[data-pending-deduction]').filter({ hasText: 'Carim Norate' });
    await row.waitFor();
    await row.getByRole('button').click();
    await row.getByRole('button', { name: 'Confirm cancel' }).waitFor();
    const still = await call(page, 'deduction_list', { status: 'pending' });
    assert.equal(still.length, 3);
    const cancelling = noticeMark(page);
    await row.getByRole('button', { name: 'Confirm cancel' }).click();
    await toastWith(page, 'Deduction cancelled', cancelling);
    await row.waitFor({ state: 'detached' });
    const pending = await call(page, 'deduction_list', { status: 'pending' });
    assert.deepEqual(pending.map((deduction) => deduction.user_id).sort(), [1, 2]);
    await page.context().close();
  });

  test('Export CSV saves the previewed entries through the save dialog with a byte-order mark, money in currency units, a formula-like name guarded; in both languages', async () => {
    for (const language of ['en', 'ar']) {
      const page = await openPage(language === 'ar' ? { locale: 'ar-EG' } : {});
      await sql(page, "UPDATE users SET name = '=x' WHERE uid = 1");
      try {
        const previews = watchCommand(page, 'payroll_preview');
        await openPayroll(page);
        await chooseLastMonth(page);
        const { body } = await previews.next(1);
        const target = join(suite.host.home, 'Documents', `payroll-export-${language}.csv`);
        await queueDialogAnswers(page, suite.host, [target]);
        const exporting = noticeMark(page);
        await page.locator('[data-export-csv]').click();
        await toastWith(page, language === 'ar' ? 'تم تصدير الرواتب' : 'Payroll exported', exporting);
        const requests = await dialogRequests(page, suite.host);
        assert.equal(requests.at(-1).operation, 'save');
        assert.equal(requests.at(-1).options.defaultPath, join(suite.host.home, 'Documents', `payroll_${month_start}_${month_end}.csv`));
        assert.deepEqual(requests.at(-1).options.filters, [{ name: 'CSV', extensions: ['csv'] }]);
        const bytes = readFileSync(target);
        assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
        const lines = bytes.subarray(3).toString('utf8').split('\n');
        assert.equal(
          lines[0],
          language === 'ar'
            ? 'الموظف,الأيام,الوقت العادي (دقيقة),الوقت الإضافي (دقيقة),إجازة مدفوعة (أيام),إجازة غير مدفوعة (أيام),الإجمالي,الخصومات,الصافي'
            : 'Employee,Days,Regular (min),Overtime (min),Paid leave (days),Unpaid leave (days),Gross,Deductions,Net',
        );
        assert.equal(lines.length, body.entries.length + 2);
        assert.equal(lines.at(-1), '');
        const row = body.entries.find((entry) => entry.user_id === 1);
        // The monthly salary of EGP 9,000.00 reads as 9000.00.
        assert.equal(row.gross_cents, 900000);
        assert.ok(lines.includes(
          ["'=x", row.days_present, row.minutes_regular, row.minutes_overtime, row.paid_leave_days, row.unpaid_leave_days, '9000.00', csv_amount(row.deductions_cents), csv_amount(row.net_cents)].join(','),
        ));
        for (const line of lines.slice(1, -1)) assert.match(line, /,-?\d+\.\d{2},-?\d+\.\d{2},-?\d+\.\d{2}$/);
        await allSettled(page);
        await page.screenshot({ path: `${artifacts}/payroll-export-${language}.png` });
        if (language === 'en') {
          // A cancelled dialog writes nothing and says nothing.
          const cancelled = noticeMark(page);
          const answered = page.waitForResponse((response) => decodeURIComponent(response.url()).endsWith('/ipc/plugin:dialog|save'));
          await page.locator('[data-export-csv]').click();
          await nextDialogRequest(page, suite.host, requests.length);
          // Looked at once the page has the dialog's answer and has acted on it.
          await answered;
          await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
          assert.deepEqual(noticesSince(page, cancelled).map((notice) => notice.text).filter((text) => text.includes('Payroll exported')), []);
        }
      } finally {
        await sql(page, "UPDATE users SET name = 'Amal Salaried' WHERE uid = 1");
      }
      await page.context().close();
    }
  });

  test('Save draft arms, Confirm saves the run with its links; the same dates then redirect', async () => {
    const page = await openPage();
    const previews = watchCommand(page, 'payroll_preview');
    await openPayroll(page);
    await chooseLastMonth(page);
    const first = await previews.next(1);
    await page.locator('[data-adjustments-button]').click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('[data-adjustment-target]').click();
    await page.getByRole('option', { name: 'Amal Salaried' }).click();
    await dialog.getByRole('textbox', { name: 'Label' }).fill('Eid bonus');
    await dialog.getByRole('textbox', { name: /^Amount/ }).fill('250.50');
    await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    await previews.next(2);
    await page.keyboard.press('Escape');
    const save = page.locator('[data-save-draft]');
    await save.click();
    await page.locator('[data-save-draft="armed"]').filter({ hasText: `Confirm: save ${first.body.totals.employees} entries` }).waitFor();
    const saving = noticeMark(page);
    await page.locator('[data-confirm-save]').click();
    await toastWith(page, 'Draft saved:', saving);
    // The saved draft opens in the periods view.
    await page.locator('[data-payroll-page][data-view="periods"] [data-open-period]').waitFor();

    const periods = await call(page, 'payroll_list_periods');
    assert.equal(periods.length, 1);
    assert.deepEqual([periods[0].start_date, periods[0].end_date, periods[0].status, periods[0].user_ids], [month_start, month_end, 'draft', null]);
    const detail = await call(page, 'payroll_get_period', { periodId: periods[0].id });
    assert.ok(detail.adjustments.some((adjustment) => adjustment.label === 'Eid bonus' && adjustment.amount_cents === 25050 && adjustment.user_id === 1));
    // The run adjustment, the two deductions taken and the loan instalment recovered.
    assert.deepEqual(
      detail.adjustments.map((adjustment) => [adjustment.user_id, adjustment.label.split('|')[0], adjustment.kind]),
      [
        [1, 'Eid bonus', 'earning'],
        [1, 'deduction:penalty', 'deduction'],
        [2, 'deduction:damage', 'deduction'],
        [2, 'loan:1/3', 'deduction'],
      ],
    );
    const links = await sql(page, 'SELECT user_id, deduction_id, loan_installment_id, amount_cents FROM payroll_adjustments WHERE period_id = $1 ORDER BY id', [
      periods[0].id,
    ]);
    assert.equal(links.filter((link) => link.deduction_id !== null).length, 2);
    assert.equal(links.filter((link) => link.loan_installment_id !== null && link.user_id === 2).length, 1);

    await page.getByRole('radio', { name: 'Run payroll' }).click();
    await page.locator('[data-run-empty]').waitFor();
    const choosing = noticeMark(page);
    await chooseLastMonth(page);
    await toastWith(page, 'A saved payroll for these dates already exists. Redirecting you to it.', choosing);
    await page.locator('[data-payroll-page][data-view="periods"]').waitFor();
    assert.equal(previews.answers.length, 2);
    await page.context().close();
  });

  test('Arabic: mirrored, money in Latin digits, previewed and saved by keyboard alone', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await sql(page, 'DELETE FROM payroll_adjustments');
    await sql(page, 'DELETE FROM payroll_entries');
    await sql(page, 'DELETE FROM payroll_periods');
    await call(page, 'deduction_create', { input: { user_id: 2, amount_cents: 4000, reason_code: 'advance', note: 'سلفة', incident_date: null } });
    const previews = watchCommand(page, 'payroll_preview');
    await openPayroll(page);
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    // To the preset menu by keyboard.
    await page.locator('[data-preset-button]').focus();
    await page.keyboard.press('Enter');
    await page.locator('[data-preset="last_month"]').waitFor();
    await focusOnMenuItem(page);
    await page.keyboard.press('ArrowDown');
    const focused = await page.evaluate(() => document.activeElement?.getAttribute('data-preset'));
    if (focused !== 'last_month') await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    const first = await previews.next(1);
    assert.equal(first.request.startDate, month_start);
    const net = (await figure(page, 'net').textContent()).trim();
    assert.match(net, /^EGP[\s\u00a0][0-9,]+\.[0-9]{2}$/);
    // The engine's warning, told in Arabic around the employee's name and date.
    assert.match(
      await page.locator('[data-issue="missing_rate"]').innerText(),
      new RegExp(`^${isolated('Carim Norate')} \\(103\\): لا يوجد أجر صالح للاحتساب اعتبارًا من \\d{2}/\\d{2}/\\d{4}$`),
    );
    // The grid by keyboard: focus it, walk down, open nothing (no payslip yet).
    await page.getByRole('grid').focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-entry-index')), '0');
    await page.keyboard.press('End');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-entry-index')), String(first.body.entries.length - 1));
    // The name column starts at the right edge in right-to-left layout.
    const grid = await page.getByRole('grid').boundingBox();
    const name = await page.locator('[data-entry-index="0"] [role="gridcell"]').first().boundingBox();
    assert.ok(name.x + name.width > grid.x + grid.width - 40 && name.x > grid.x + grid.width / 2);
    // Hours with the Arabic units, not Latin letters.
    const regular = await page.locator('[data-entry-index="0"] [role="gridcell"]').nth(2).innerText();
    assert.match(regular.trim(), /^\d+ س \d{2} د$/);
    await page.screenshot({ path: `${artifacts}/payroll-run-ar.png` });
    await page.locator('[data-adjustments-button]').focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/payroll-adjustments-ar.png` });
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    // Save draft by keyboard: Enter arms it and moves to Confirm save, Enter saves.
    const armSave = async () => {
      await page.locator('[data-save-draft]').focus();
      await page.keyboard.press('Enter');
      await page.locator('[data-save-draft="armed"]').waitFor();
      await page.waitForFunction(() => document.activeElement?.hasAttribute('data-confirm-save'));
    };
    await armSave();
    await page.screenshot({ path: `${artifacts}/payroll-save-armed-ar.png` });
    await keepArmed(page.locator('[data-save-draft="armed"]'), armSave);
    const saving = noticeMark(page);
    await page.keyboard.press('Enter');
    await toastWith(page, 'تم حفظ المسودة:', saving);
    assert.equal((await call(page, 'payroll_list_periods')).length, 1);
    await page.context().close();
  });
});
