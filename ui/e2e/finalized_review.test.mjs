// Days awaiting review inside finalized payroll periods. Rania works
// 09:00–21:30 with no shift on 13 Jan, 10 Feb and 10 Mar 2026: each day is
// longer than a day without a plan may run unreviewed and waits for review.
// While a day's review is open, its month is generated and finalized on the
// Payroll page's terms (a period without a name): saving the review is
// refused, naming the period by its dates, with no advice that cannot be
// followed. Afterwards the closed days are neither counted nor listed as
// awaiting review: the pending chip and its list hold March alone,
// Timesheets' "Awaiting review" figure counts March's minutes alone, and the
// closed days read as closed with their period named and offer no review.
// Real program and database, headless Chromium, English and Arabic;
// screenshots go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { isolated, noticeMark, told } from './fixture.mjs';
import { addEmployees, addPay, sharedHost } from './payroll_month.mjs';
import { monthTexts, settled } from './planned_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const rania = { uid: 1, user_id: '51', name: 'Rania Saleh' };
const [january, february, march] = ['2026-01-13', '2026-02-10', '2026-03-10'];
const months = {
  [january]: { start: '2026-01-01', end: '2026-01-31', shown: '01/01/2026 → 31/01/2026' },
  [february]: { start: '2026-02-01', end: '2026-02-28', shown: '01/02/2026 → 28/02/2026' },
};

async function seed(page, host) {
  const sql = (query, values = []) => suite.sql(page, query, values);
  await addEmployees(page, host, [rania]);
  for (const day of [january, february, march]) {
    for (const [time, punch] of [
      ['09:00:00', 0],
      ['21:30:00', 1],
    ]) {
      await sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, $2, 1, '', $3)", [`${day} ${time}`, rania.user_id, punch]);
    }
  }
  await addPay(page, host, rania.uid, { hourly: 5000 });
  await suite.call(page, 'punchtally', { fromDate: '2026-01-01', toDate: '2026-03-31', userId: null, dryRun: false, skipFinalizedPeriods: true });
}

const suite = sharedHost({ seed });
const { openPage, call } = suite;

const texts = {
  en: {
    all: 'All time',
    refusal: (period) => `This date is inside finalized payroll period "${period}"`,
    closed: (period) => `Closed in payroll period ${period}`,
    pending: '1 pending review',
    awaiting: '12h 30m',
  },
  ar: {
    all: 'كل الفترات',
    refusal: (period) => `هذا التاريخ داخل فترة الرواتب المعتمدة "${isolated(period)}"`,
    closed: (period) => `مغلق ضمن فترة الرواتب ${isolated(period)}`,
    pending: 'بانتظار المراجعة: 1',
    awaiting: '12 س 30 د',
  },
};

// Timesheets over all time in `language`, with Rania's days shown.
async function openTimesheets(language) {
  const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
  const t = monthTexts[language];
  await page.getByRole('button', { name: t.button }).click();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: t.attendance }).click();
  await page.locator('[data-attendance-page]').waitFor();
  await page.getByRole('tab', { name: t.hours, exact: true }).click();
  await page.getByRole('combobox', { name: t.period }).click();
  await page.getByRole('option', { name: texts[language].all, exact: true }).click();
  const card = page.locator(`[data-hours-card="${rania.user_id}"]`);
  await card.waitFor();
  if ((await card.locator('[data-hours-card-toggle]').getAttribute('aria-expanded')) !== 'true') await card.locator('[data-hours-card-toggle]').click();
  await card.locator(`[data-hours-day="${march}"]`).waitFor();
  return { page, card };
}

// The month of `day` generated as the Payroll page makes it (no name) and finalized.
async function finalizeMonthOf(page, day) {
  const { start, end } = months[day];
  const detail = await call(page, 'payroll_generate', { startDate: start, endDate: end, name: null, notes: null, adjustments: [], userIds: null });
  assert.equal(detail.period.name ?? '', '');
  await call(page, 'payroll_finalize', { periodId: detail.period.id });
}

describe('days awaiting review in finalized payroll periods', { timeout: 600_000 }, () => {
  // Each language closes a month of its own while its day's review is open.
  for (const [language, day] of [['en', february], ['ar', january]]) {
    test(`a review saved after its month was finalized is refused, the period named by its dates (${language})`, async () => {
      const { page, card } = await openTimesheets(language);
      await card.locator(`[data-hours-day="${day}"] [data-hours-review]`).click();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      await finalizeMonthOf(page, day);
      const saving = noticeMark(page);
      await dialog.locator('[data-review-save]').click();
      await told(page, texts[language].refusal(months[day].shown), { since: saving, shown: 'toast' });
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `finalized-review-refused-${language}.png`) });
      const stored = await suite.sql(page, 'SELECT review_status FROM attendance_sessions WHERE user_id = $1 AND work_date = $2', [rania.user_id, day]);
      assert.deepEqual(stored.map((row) => row.review_status), ['PENDING']);
    });
  }

  for (const language of ['en', 'ar']) {
    test(`the closed days are not awaiting review: the chip, its list and Timesheets hold March alone (${language})`, async () => {
      const t = texts[language];
      const { page, card } = await openTimesheets(language);
      const chip = page.locator('[data-pending-review]');
      await page.waitForFunction((text) => document.querySelector('[data-pending-review]')?.textContent.trim() === text, t.pending, { timeout: 60_000 }).catch(() => {});
      assert.equal((await chip.innerText()).trim(), t.pending);
      assert.equal((await card.locator('[data-figure="pending"]').innerText()).trim(), t.awaiting);
      for (const day of [january, february]) {
        const row = card.locator(`[data-hours-day="${day}"]`);
        assert.equal((await row.locator('[data-hours-status]').innerText()).trim(), t.closed(months[day].shown));
        assert.equal(await row.locator('[data-hours-review], [data-hours-approve], [data-hours-pending]').count(), 0);
      }
      assert.equal(await card.locator(`[data-hours-day="${march}"] [data-hours-review]`).count(), 1);
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `finalized-review-timesheets-${language}.png`) });

      await chip.click();
      const list = page.locator('[data-pending-review-list]');
      await list.waitFor();
      assert.deepEqual(await list.locator('[data-pending-day]').evaluateAll((items) => items.map((item) => item.getAttribute('data-pending-day'))), [march]);
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `finalized-review-chip-${language}.png`) });

      const pending = await call(page, 'get_pending_review_sessions', { startDate: '2026-01-01', endDate: '2026-03-31', employeeId: null });
      assert.deepEqual(pending.map((session) => session.work_date), [march]);
    });
  }
});
