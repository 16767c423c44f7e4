// An early worker without a shift, last month: each noon check-out pairs
// with the next dawn's check-in into a 16-hour session, which waits for
// review. The payroll run names those days among its warnings in either
// language and pays them only once approved. Real program and database,
// headless Chromium; screenshots in English and Arabic go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { isolated, watchCommand } from './fixture.mjs';
import { addEmployees, addPay, chooseLastMonth, month_end, month_start, openPayroll, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const shown = (date) => `${date.slice(8, 10)}/${date.slice(5, 7)}/${date.slice(0, 4)}`;

async function seed(page, host) {
  await addEmployees(page, host, [{ uid: 1, user_id: '5', name: 'Hala Early' }]);
  // The day before and the day after are loaded with the month, so the
  // dawn of the 4th pairs with the noon of the 3rd and so on.
  for (const [day, time] of [
    [3, '04:02:00'],
    [3, '12:02:00'],
    [4, '04:02:00'],
    [4, '12:02:00'],
    [5, '04:02:00'],
  ]) {
    await suite.sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, '5', 1, '', 0)", [`${work_day(day)} ${time}`]);
  }
  await addPay(page, host, 1, { hourly: 5000 });
  await tallyMonth(page, host);
}

const suite = sharedHost({ seed });
const { openPage, call } = suite;

async function openRun(language) {
  const page = await openPage();
  await page.getByRole('button', { name: language === 'ar' ? 'العربية' : 'English' }).click();
  const previews = watchCommand(page, 'payroll_preview');
  await openPayroll(page);
  await chooseLastMonth(page);
  const preview = await previews.next(1);
  return { page, preview: preview.body };
}

const issue = (page) => page.locator('[data-issue="awaiting_review"]');

describe('sessions awaiting review in payroll', { timeout: 180_000 }, () => {
  test('Arabic: the days awaiting review are named, told in Arabic', async () => {
    const { page } = await openRun('ar');
    assert.equal(
      (await issue(page).innerText()).trim(),
      `${isolated('Hala Early')} (5): جلسة بانتظار المراجعة في ${shown(work_day(3))}، ${shown(work_day(4))} — لا تُحتسب ساعاتها حتى تُعتمد في سجلات الساعات`,
    );
    await page.screenshot({ path: resolve(artifacts, 'payroll-awaiting-review-ar.png') });
  });

  test('English: the days are named and unpaid; an approved one is paid', async () => {
    let { page, preview } = await openRun('en');
    assert.equal(
      (await issue(page).innerText()).trim(),
      `Hala Early (5): a session awaiting review on ${shown(work_day(3))}, ${shown(work_day(4))} — no hours counted until it is approved in Timesheets`,
    );
    assert.equal(await page.locator('[data-issues]').getAttribute('data-issues'), 'warnings');
    assert.equal(preview.entries[0].minutes_regular + preview.entries[0].minutes_overtime, 0);
    await page.screenshot({ path: resolve(artifacts, 'payroll-awaiting-review-en.png') });

    const pending = await call(page, 'get_pending_review_sessions', { startDate: month_start, endDate: month_end, employeeId: null });
    assert.deepEqual(
      pending.map((session) => [session.work_date, session.duration_minutes]),
      [
        [work_day(3), 960],
        [work_day(4), 960],
      ],
    );
    await call(page, 'review_attendance_session', { sessionId: pending[0].id, action: { action: 'approve', reviewed_by: 'owner' } });
    await tallyMonth(page, suite.host);
    await page.context().close();

    ({ page, preview } = await openRun('en'));
    assert.equal(
      (await issue(page).innerText()).trim(),
      `Hala Early (5): a session awaiting review on ${shown(work_day(4))} — no hours counted until it is approved in Timesheets`,
    );
    assert.equal(preview.entries[0].minutes_regular + preview.entries[0].minutes_overtime, 960);
    assert.equal(preview.entries[0].gross_cents, 80000);
  });
});
