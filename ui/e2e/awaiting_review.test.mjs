// An early worker without a shift, last month: each noon check-out pairs
// with the next dawn's check-in into a 16-hour session, which waits for
// review. Timesheets offer the review on those days, and the payroll run
// names them among its warnings in either language and pays them only once
// approved. A second employee's long day waits for review beside an ordinary
// one: Timesheets, the hours CSV, the recalculation and payroll count the
// ordinary day alone and show the waiting minutes apart. Real program and
// database, headless Chromium; screenshots in English and Arabic go to
// ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { dismissToasts, isolated, noticeMark, queueDialogAnswers, told, watchCommand } from './fixture.mjs';
import { addEmployees, addPay, chooseLastMonth, month_end, month_start, openPayroll, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const shown = (date) => `${date.slice(8, 10)}/${date.slice(5, 7)}/${date.slice(0, 4)}`;

async function seed(page, host) {
  await addEmployees(page, host, [
    { uid: 1, user_id: '5', name: 'Hala Early' },
    { uid: 2, user_id: '6', name: 'Omar Long' },
  ]);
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
  // Omar has no shift: 12 hours 30 minutes on the 10th, longer than a day
  // without a plan may run unreviewed, and an ordinary 8 hours on the 11th.
  for (const [day, time, punch] of [
    [10, '09:00:00', 0],
    [10, '21:30:00', 1],
    [11, '09:00:00', 0],
    [11, '17:00:00', 1],
  ]) {
    await suite.sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, '6', 1, '', $2)", [`${work_day(day)} ${time}`, punch]);
  }
  await addPay(page, host, 1, { hourly: 5000 });
  await addPay(page, host, 2, { hourly: 5000 });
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

const issue = (page) => page.locator('[data-issue="awaiting_review"]').filter({ hasText: 'Hala Early' });

const texts = {
  en: {
    attendance: /^Attendance/,
    hours: 'Hours',
    period: 'Period',
    last_month: 'Last month',
    review: 'Unscheduled',
    eight_hours: '8h 0m',
    long_day: '12h 30m',
    nothing: '0h 0m',
    pending_column: 'Minutes awaiting review',
    pending_tip: '12h 30m awaiting review — counted once approved',
  },
  ar: {
    attendance: /^الحضور/,
    hours: 'الساعات',
    period: 'الفترة',
    last_month: 'الشهر الماضي',
    review: 'غير مجدولة',
    eight_hours: '8 س 0 د',
    long_day: '12 س 30 د',
    nothing: '0 س 0 د',
    pending_column: 'دقائق بانتظار المراجعة',
    pending_tip: `بانتظار المراجعة: ${isolated('12 س 30 د')} — تُحتسب بعد اعتمادها`,
  },
};

// An employee's time card for last month, opened: the early worker's
// unless another is named.
async function openTimeCard(language, user_id = '5') {
  const page = await openPage();
  const t = texts[language];
  await page.getByRole('button', { name: language === 'ar' ? 'العربية' : 'English' }).click();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: t.attendance }).click();
  await page.locator('[data-attendance-page]').waitFor();
  await page.getByRole('tab', { name: t.hours, exact: true }).click();
  await page.getByRole('combobox', { name: t.period }).click();
  await page.getByRole('option', { name: t.last_month, exact: true }).click();
  const card = page.locator(`[data-hours-card="${user_id}"]`);
  await card.waitFor();
  if ((await card.locator('[data-hours-card-toggle]').getAttribute('aria-expanded')) !== 'true') await card.locator('[data-hours-card-toggle]').click();
  await card.locator('[data-hours-days]').waitFor();
  return { page, card };
}

describe('sessions awaiting review in Timesheets and payroll', { timeout: 600_000 }, () => {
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

    const pending = (await call(page, 'get_pending_review_sessions', { startDate: month_start, endDate: month_end, employeeId: null })).filter(
      (session) => String(session.user_id) === '5',
    );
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

  for (const language of ['en', 'ar']) {
    test(`Timesheets and the hours CSV (${language}): the long day waiting for review counts apart from the hours`, async () => {
      const { page, card } = await openTimeCard(language, '6');
      const t = texts[language];
      assert.equal((await card.locator('[data-figure="total"]').innerText()).trim(), t.eight_hours);
      assert.equal((await card.locator('[data-figure="days"]').innerText()).trim(), '1');
      assert.equal((await card.locator('[data-figure="pending"]').innerText()).trim(), t.long_day);
      const long_day = card.locator(`[data-hours-day="${work_day(10)}"]`);
      assert.equal((await long_day.locator('[data-hours-text]').innerText()).trim(), t.nothing);
      const pending = long_day.locator('[data-hours-pending]');
      assert.equal((await pending.innerText()).trim(), t.long_day);
      assert.equal(await pending.getAttribute('aria-label'), t.pending_tip);
      assert.equal((await long_day.locator('[data-hours-review]').innerText()).trim(), t.review);
      const ordinary = card.locator(`[data-hours-day="${work_day(11)}"]`);
      assert.equal((await ordinary.locator('[data-hours-text]').innerText()).trim(), t.eight_hours);
      assert.equal(await ordinary.locator('[data-hours-pending]').count(), 0);
      await page.screenshot({ path: resolve(artifacts, `hours-pending-apart-${language}.png`) });

      const path = join(suite.host.home, 'Documents', `hours-pending-${language}.csv`);
      await queueDialogAnswers(page, suite.host, [path]);
      const exporting = noticeMark(page);
      await page.locator('[data-export-hours]').click();
      await told(page, null, { since: exporting, shown: 'toast' });
      await dismissToasts(page);
      const lines = readFileSync(path, 'utf8').slice(1).split('\n');
      const cells = (line) => line.slice(1, -1).split('","');
      const header = cells(lines[0]);
      assert.equal(header.length, 13);
      assert.equal(header[12], t.pending_column);
      const omar = lines.slice(1).map(cells).filter((row) => row[1] === '6');
      assert.deepEqual(
        omar.map((row) => [row[2], row[5], row[12]]),
        [
          [work_day(10), '0.00', '750'],
          [work_day(11), '8.00', ''],
        ],
      );
    });
  }

  test('the recalculation and the payroll preview count the same 480 minutes as Timesheets', async () => {
    const page = await openPage();
    const totals = await call(page, 'punchtally', { fromDate: month_start, toDate: month_end, userId: '6', dryRun: false, skipFinalizedPeriods: true });
    assert.equal(totals.total_regular_minutes + totals.total_overtime_minutes, 480);
    const [summary] = await call(page, 'get_hours_summary', { fromDate: month_start, toDate: month_end, userIds: ['6'] });
    assert.equal(summary.total_minutes, 480);
    assert.equal(summary.total_pending_minutes, 750);
    await page.context().close();

    const { preview } = await openRun('en');
    const omar = preview.entries.find((entry) => entry.user_id === 2);
    assert.equal(omar.minutes_regular + omar.minutes_overtime, 480);
  });
});
