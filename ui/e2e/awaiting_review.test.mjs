// An early worker without a shift, last month: each noon check-out pairs
// with the next dawn's check-in into a 16-hour session, which waits for
// review. Timesheets offer the review on those days, and the payroll run
// names them among its warnings in either language and pays them only once
// approved. Real program and database, headless Chromium; screenshots in
// English and Arabic go to ui/e2e-artifacts/.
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

const texts = {
  en: { attendance: /^Attendance/, hours: 'Hours', period: 'Period', last_month: 'Last month', review: 'Unscheduled' },
  ar: { attendance: /^الحضور/, hours: 'الساعات', period: 'الفترة', last_month: 'الشهر الماضي', review: 'غير مجدولة' },
};

// The early worker's time card for last month, opened.
async function openTimeCard(language) {
  const page = await openPage();
  const t = texts[language];
  await page.getByRole('button', { name: language === 'ar' ? 'العربية' : 'English' }).click();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: t.attendance }).click();
  await page.locator('[data-attendance-page]').waitFor();
  await page.getByRole('tab', { name: t.hours, exact: true }).click();
  await page.getByRole('combobox', { name: t.period }).click();
  await page.getByRole('option', { name: t.last_month, exact: true }).click();
  const card = page.locator('[data-hours-card="5"]');
  await card.waitFor();
  if ((await card.locator('[data-hours-card-toggle]').getAttribute('aria-expanded')) !== 'true') await card.locator('[data-hours-card-toggle]').click();
  await card.locator('[data-hours-days]').waitFor();
  return { page, card };
}

describe('sessions awaiting review in Timesheets and payroll', { timeout: 180_000 }, () => {
  for (const language of ['en', 'ar']) {
    test(`Timesheets (${language}): each 16-hour day offers its review instead of an automatic approval`, async () => {
      const { page, card } = await openTimeCard(language);
      for (const day of [3, 4]) {
        const review = card.locator(`[data-hours-day="${work_day(day)}"] [data-hours-review]`);
        assert.equal((await review.innerText()).trim(), texts[language].review);
      }
      await page.screenshot({ path: resolve(artifacts, `hours-awaiting-review-${language}.png`) });
    });
  }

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
