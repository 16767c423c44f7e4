// Worked time reads the same way on every page that shows it, in English and
// Arabic: the payroll run's table, the saved draft's, the payslip and the
// Timesheets' cards each set an employee's hours before their minutes, each
// figure beside its own unit, read in the page's direction. The Timesheets'
// period choice shows its whole label. One employee with four ordinary days
// and one of 11 h 13 min against eight expected, approved after its review,
// so the run has regular time and overtime. Real program
// and database on the loopback host, headless Chromium; screenshots in
// English and Arabic go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { addEmployees, addPay, addWorkedDays, chooseLastMonth, openPayroll, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const suite = sharedHost({ seed });
const { openPage, sql, call } = suite;

async function seed(page, host) {
  await addEmployees(page, host, [{ uid: 1, user_id: '101', name: 'Amal Hassan' }]);
  // Eight hours expected every day from 09:00: time beyond them is overtime.
  await suite.sql(page, "UPDATE users SET expected_schedule_enabled = 1, expected_start_time = '09:00', expected_work_minutes = 480, expected_schedule_days = 127 WHERE uid = 1");
  await addWorkedDays(page, host, '101', [3, 4, 5, 6]);
  for (const [time, punch] of [
    ['09:00:00', 0],
    ['20:13:00', 1],
  ]) {
    await suite.sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, '101', 1, '', $2)", [`${work_day(7)} ${time}`, punch]);
  }
  await tallyMonth(page, host);
  // The long day waits for review; the owner approves it.
  for (const session of await suite.call(page, 'get_pending_review_sessions', { startDate: work_day(7), endDate: work_day(7), employeeId: null })) {
    await suite.call(page, 'review_attendance_session', { sessionId: session.id, action: { action: 'approve' } });
  }
  await tallyMonth(page, host);
  await addPay(page, host, 1, { hourly: 5000 });
}

// The words of a duration in the order a reader meets them on screen: each
// word's box measured where it is drawn, then taken from the left in English
// and from the right in Arabic. A duration laid out in the wrong direction
// reads "س 13 د 3" for "3 س 13 د".
function wordsAsRead(element) {
  return element.evaluate((node) => {
    const rtl = getComputedStyle(document.documentElement).direction === 'rtl';
    const words = [];
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) {
      for (const match of text.data.matchAll(/[^\s\u2066-\u2069]+/g)) {
        const range = document.createRange();
        range.setStart(text, match.index);
        range.setEnd(text, match.index + match[0].length);
        const box = range.getBoundingClientRect();
        words.push({ word: match[0], middle: box.left + box.width / 2 });
      }
    }
    words.sort((a, b) => (rtl ? b.middle - a.middle : a.middle - b.middle));
    return words.map(({ word }) => word).join(' ');
  });
}

// `element`'s text as written, read in the page's direction.
async function readsAsWritten(element, where) {
  const written = (await element.textContent()).replace(/[\u2066-\u2069]/g, '').trim().split(/\s+/).join(' ');
  assert.match(written, /\d/, `${where}: no figure in "${written}"`);
  assert.equal(await wordsAsRead(element), written, `${where} reads out of order`);
  return written;
}

const words = {
  en: { run: 'Run payroll', saved: 'Saved periods', hours: 'Hours', attendance: /^Attendance/, last_month: 'Last month', locale: 'en-US', unit: 'h' },
  ar: { run: 'تشغيل الرواتب', saved: 'الفترات المحفوظة', hours: 'الساعات', attendance: /^الحضور/, last_month: 'الشهر الماضي', locale: 'ar-EG', unit: 'س' },
};

// The grid's regular and overtime cells of the employee's row.
async function gridDurations(grid, where) {
  const cells = grid.locator('[data-entry-user="1"] [role=gridcell]');
  const regular = await readsAsWritten(cells.nth(2).locator('bdi'), `${where}: regular time`);
  const overtime = await readsAsWritten(cells.nth(3).locator('bdi'), `${where}: overtime`);
  return [regular, overtime];
}

describe('durations as read', () => {
  for (const language of ['en', 'ar']) {
    const { run, saved, hours, attendance, last_month, locale, unit } = words[language];

    test(`the run, the draft and the payslip read hours before minutes (${language})`, async () => {
      const page = await openPage({ locale, viewport: { width: 1366, height: 900 } });
      await openPayroll(page);
      await page.getByText(run, { exact: true }).click();
      await chooseLastMonth(page);
      const run_grid = page.locator('[data-entries-grid] [data-grid-scroller]').first();
      await run_grid.locator('[data-entry-user="1"]').waitFor();
      const shown = await gridDurations(run_grid, `the run (${language})`);
      // The long day's time beyond the day's threshold is overtime.
      for (const text of shown) assert.ok(text.includes(unit), `"${text}" has no hours unit`);
      await page.screenshot({ path: `${artifacts}/payroll-durations-run-${language}.png` });

      await page.locator('[data-save-draft]:not([disabled])').click();
      await page.locator('[data-confirm-save]').click();
      await page.getByText(saved, { exact: true }).waitFor();
      const draft_grid = page.locator('[data-open-period] [data-grid-scroller]');
      await draft_grid.locator('[data-entry-user="1"]').waitFor();
      assert.deepEqual(await gridDurations(draft_grid, `the draft (${language})`), shown);
      await page.screenshot({ path: `${artifacts}/payroll-durations-draft-${language}.png` });

      await draft_grid.locator('[data-entry-user="1"]').click();
      const figures = page.locator('[data-payslip-figures] dd');
      await figures.first().waitFor();
      const payslip = [await readsAsWritten(figures.nth(1), `the payslip's regular time (${language})`), await readsAsWritten(figures.nth(2), `the payslip's overtime (${language})`)];
      assert.deepEqual(payslip, shown);
      await page.screenshot({ path: `${artifacts}/payroll-durations-payslip-${language}.png` });
      for (const period of await call(page, 'payroll_list_periods')) await call(page, 'payroll_delete_period', { periodId: period.id });
    });

    test(`the Timesheets read their hours the same way and keep every letter of the period label (${language})`, async () => {
      const page = await openPage({ locale, viewport: { width: 1366, height: 900 } });
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: attendance }).click();
      await page.locator('[data-attendance-page]').waitFor();
      const period = page.locator('[data-filter-row] button[role=combobox]').first();
      await period.click();
      await page.getByRole('option', { name: last_month, exact: true }).click();
      await page.getByRole('tab', { name: hours, exact: true }).click();
      const card = page.locator('[data-hours-card="101"]');
      await card.waitFor();
      await readsAsWritten(card.locator('[data-figure="total"]'), `the Timesheets' total (${language})`);
      await card.locator('[data-hours-card-toggle]').click();
      await card.locator('[data-hours-days]').waitFor();
      await page.screenshot({ path: `${artifacts}/payroll-durations-timesheets-${language}.png` });

      // The label keeps every letter when its box comes out a fraction of a
      // pixel narrower than its text, as another engine may measure the
      // Arabic; an ellipsis is for a label that really does not fit.
      const label = period.locator('span').first();
      assert.equal((await label.textContent()).trim(), last_month);
      const ends = await label.evaluate(async (node) => {
        const button = node.parentElement;
        const natural = button.getBoundingClientRect().width;
        const end_at = async (width) => {
          button.style.width = `${width}px`;
          await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
          return getComputedStyle(node).textOverflow;
        };
        const ends = { natural: await end_at(natural), fraction: await end_at(natural - 0.5), narrow: await end_at(natural / 2) };
        button.style.width = '';
        return ends;
      });
      assert.deepEqual(ends, { natural: 'clip', fraction: 'clip', narrow: 'ellipsis' });
      await period.screenshot({ path: `${artifacts}/payroll-durations-period-${language}.png` });
    });
  }
});
