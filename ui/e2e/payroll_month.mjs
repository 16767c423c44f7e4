// Last month's payroll for the payroll and statement tests: its dates, the
// host a test file shares, the payroll page, employees with worked days and
// pay, and the month generated and finalized through the payroll commands.
import { after, afterEach, before } from 'node:test';
import { closeContexts, invokeThroughPage, openHostPage, sqlThroughPage, startHost } from './fixture.mjs';

const today = new Date();
const pad = (value) => String(value).padStart(2, '0');
const date_text = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;

export const today_text = date_text(today);

// Day `day` of the month `months` after this one (-1: last month); day 0 is
// the last day of the month before.
export const month_day = (months, day) => date_text(new Date(today.getFullYear(), today.getMonth() + months, day));

// Last month, whole.
export const month_start = month_day(-1, 1);
export const month_end = month_day(0, 0);
export const work_day = (day) => month_day(-1, day);

// Cents as the payroll CSV writes them: currency units with two decimals.
export const csv_amount = (cents) => `${cents < 0 ? '-' : ''}${Math.trunc(Math.abs(cents) / 100)}.${String(Math.abs(cents) % 100).padStart(2, '0')}`;

// The host of a test file: `start` starts it before the tests and
// `seed(page, host)` runs on a first page; after them every browser the file
// opened is closed and the host stopped. `sql` and `call` go through a page
// of that host.
export function sharedHost({ seed, start = () => startHost() }) {
  const suite = {
    host: null,
    contexts: [],
    openPage: (options) => openHostPage(suite.host, suite.contexts, options),
    sql: (page, query, values = []) => sqlThroughPage(page, suite.host, query, values),
    call: (page, name, args = {}) => invokeThroughPage(page, suite.host, name, args),
  };
  before(async () => {
    suite.host = await start();
    const page = await suite.openPage();
    await seed(page, suite.host);
    await page.context().close();
  });
  // A case's window left open goes on working against the shared host
  // while the next case writes.
  afterEach(async () => {
    await closeContexts(suite.contexts);
  });
  after(async () => {
    for (const context of suite.contexts) await context.close().catch(() => {});
    await suite.host?.stop();
  });
  return suite;
}

// `employees`: [{ uid, user_id, name, phone, hire_date }]; without a phone or
// a hire date the row has none.
export async function addEmployees(page, host, employees) {
  for (const { uid, user_id, name, phone = '', hire_date = null } of employees) {
    await sqlThroughPage(
      page,
      host,
      "INSERT INTO users (uid, user_id, name, phone, hire_date, privilege, updated_at, needs_push) VALUES ($1, $2, $3, $4, $5, 0, datetime('now'), 0)",
      [uid, user_id, name, phone, hire_date],
    );
  }
}

// Punches on the given days of last month: in at `arrival(day)`, out at 17:00.
export async function addWorkedDays(page, host, user_id, days, arrival = () => '09:00:00') {
  for (const day of days) {
    for (const [time, punch] of [
      [arrival(day), 0],
      ['17:00:00', 1],
    ]) {
      await sqlThroughPage(page, host, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, $2, 1, '', $3)", [
        `${work_day(day)} ${time}`,
        user_id,
        punch,
      ]);
    }
  }
}

// Pay from 2020 on: `hourly` cents an hour, or else `salary` cents a month.
export function addPay(page, host, uid, { salary = 0, hourly = 0 }) {
  return invokeThroughPage(page, host, 'salary_history_add', {
    input: {
      user_id: uid,
      pay_mode: hourly ? 'hourly' : 'salary',
      hourly_rate_cents: hourly,
      monthly_salary_cents: salary,
      effective_from: '2020-01-01',
      reason: 'Start',
    },
  });
}

// Sessions from last month's punches, as the engine derives them.
export function tallyMonth(page, host) {
  return invokeThroughPage(page, host, 'punchtally', { fromDate: month_start, toDate: month_end, userId: null, dryRun: false, skipFinalizedPeriods: true });
}

// `staff`: [{ uid, user_id, name, phone, salary, hourly }], each paid as
// addPay says, 9,000.00 a month when neither is given, and at work on `days`
// of last month. Resolves with the finalized period.
export async function seedFinalizedMonth(page, host, staff, { days = [3] } = {}) {
  await addEmployees(page, host, staff);
  for (const person of staff) {
    await addWorkedDays(page, host, person.user_id, days);
    await addPay(page, host, person.uid, person.hourly ? { hourly: person.hourly } : { salary: person.salary ?? 900000 });
  }
  await tallyMonth(page, host);
  const call = (name, args) => invokeThroughPage(page, host, name, args);
  const detail = await call('payroll_generate', { startDate: month_start, endDate: month_end, name: null, notes: null, adjustments: [], userIds: null });
  return call('payroll_finalize', { periodId: detail.period.id });
}

export async function openPayroll(page) {
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Payroll|الرواتب)/ }).click();
  await page.locator('[data-payroll-page]').waitFor();
}

// The run view's preset for last month.
export async function chooseLastMonth(page) {
  await page.locator('[data-preset-button]').click();
  await page.locator('[data-preset="last_month"]').click();
}

// From the sidebar to the saved period; `saved_periods` is the label of the
// saved periods view in the page's language.
export async function openSavedPeriod(page, period, saved_periods) {
  await openPayroll(page);
  await page.getByText(saved_periods, { exact: true }).click();
  const card = page.locator(`[data-period-card="${period.id}"]`);
  await card.waitFor();
  await card.click();
  await page.locator(`[data-open-period="${period.id}"]`).waitFor();
}

// The saved period's statements dialog.
export async function openStatementsDialog(page, period, saved_periods) {
  await openSavedPeriod(page, period, saved_periods);
  await page.locator('[data-period-statements]').click();
}
