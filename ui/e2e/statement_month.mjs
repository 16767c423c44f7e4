// A finalized payroll month for the statement tests: the employees given,
// each with one worked day and a monthly salary, generated and finalized
// through the payroll commands; and the way to its statements dialog.
import { invokeThroughPage, sqlThroughPage } from './fixture.mjs';

const today = new Date();
const pad = (value) => String(value).padStart(2, '0');
const date_text = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;

// Last month, whole.
export const month_start = date_text(new Date(today.getFullYear(), today.getMonth() - 1, 1));
export const month_end = date_text(new Date(today.getFullYear(), today.getMonth(), 0));
const work_day = date_text(new Date(today.getFullYear(), today.getMonth() - 1, 3));

// `staff`: [{ uid, user_id, name, phone }]. Resolves with the finalized period.
export async function seedFinalizedMonth(page, host, staff) {
  const sql = (query, values) => sqlThroughPage(page, host, query, values);
  const call = (name, args) => invokeThroughPage(page, host, name, args);
  for (const person of staff) {
    await sql("INSERT INTO users (uid, user_id, name, phone, privilege, updated_at, needs_push) VALUES ($1, $2, $3, $4, 0, datetime('now'), 0)", [
      person.uid,
      person.user_id,
      person.name,
      person.phone,
    ]);
    for (const [time, punch] of [
      ['09:00:00', 0],
      ['17:00:00', 1],
    ]) {
      await sql("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, $2, 1, '', $3)", [`${work_day} ${time}`, person.user_id, punch]);
    }
    await call('salary_history_add', {
      input: { user_id: person.uid, pay_mode: 'salary', hourly_rate_cents: 0, monthly_salary_cents: 900000, effective_from: '2020-01-01', reason: 'Start' },
    });
  }
  await call('punchtally', { fromDate: month_start, toDate: month_end, userId: null, dryRun: false, skipFinalizedPeriods: true });
  const detail = await call('payroll_generate', { startDate: month_start, endDate: month_end, name: null, notes: null, adjustments: [], userIds: null });
  return call('payroll_finalize', { periodId: detail.period.id });
}

// From the sidebar to the period's statements dialog; `saved_periods` is the
// label of the saved periods view in the page's language.
export async function openStatementsDialog(page, period, saved_periods) {
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Payroll|الرواتب)/ }).click();
  await page.locator('[data-payroll-page]').waitFor();
  await page.getByText(saved_periods, { exact: true }).click();
  await page.locator(`[data-period-card="${period.id}"]`).click();
  await page.locator(`[data-open-period="${period.id}"]`).waitFor();
  await page.locator('[data-period-statements]').click();
}
