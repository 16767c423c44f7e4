// A large shop seeded into a fresh loopback host: 50 employees working Sunday
// to Thursday on weekly templates for two years (about 50,000 punches, some
// late, some check-outs missing), salaries and hourly rates, three pay items
// assigned to everyone, pending deductions, approved leave, 20 loans, the
// sessions derived once by the engine, and 24 monthly payroll periods run
// through the program's own commands (the last two left as saved drafts).
import { call, insert_rows } from './host_calls.mjs';

export const EMPLOYEES = 50;
export const PERIODS = 24;
const WORK_DAYS = new Set([0, 1, 2, 3, 4]);

const pad = (n) => String(n).padStart(2, '0');
const date_text = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
// Day `day` of the month `months` after this one; day 0 is the last day of the month before.
export const month_day = (months, day, today = new Date()) => date_text(new Date(today.getFullYear(), today.getMonth() + months, day));

export const employee_name = (n) => `Employee ${pad(n + 1)}`;
export const badge = (n) => String(1001 + n);

// A small deterministic scatter, so every run seeds the same shop.
const scatter = (a, b) => ((a * 7919 + b * 104_729) >>> 0) % 1000;

// The punches of every working day from `first` to yesterday: in around
// 08:00 (one day in eight late by 10 to 50 minutes), out around 16:00 (one
// day in forty without a check-out, one in ninety without a check-in).
function punches_between(first, today) {
  const rows = [];
  for (let day = new Date(first); day < today; day.setDate(day.getDate() + 1)) {
    if (!WORK_DAYS.has(day.getDay())) continue;
    const text = date_text(day);
    const serial = Math.floor(day.getTime() / 86_400_000);
    for (let n = 0; n < EMPLOYEES; n++) {
      const roll = scatter(serial, n);
      const late = roll % 8 === 0;
      const in_minute = late ? 10 + (roll % 41) : roll % 6;
      const out_minute = (roll >> 2) % 30;
      if (roll % 90 !== 1) rows.push([`${text} 08:${pad(in_minute)}:${pad(roll % 60)}`, badge(n), 1, '', 0, 'BENCH1']);
      if (roll % 40 !== 3) rows.push([`${text} 16:${pad(out_minute)}:${pad((roll >> 3) % 60)}`, badge(n), 1, '', 1, 'BENCH1']);
    }
  }
  return rows;
}

// Seeds the shop; resolves with what a benchmark needs to know of it.
export async function seed_large_shop(host, log = () => {}) {
  const today = new Date();
  today.setHours(0, 0, 0, 0);
  const first_day = month_day(-(PERIODS + 1), 1);
  const db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  const timed = async (label, work) => {
    const started = performance.now();
    const value = await work();
    log(`  ${label}: ${((performance.now() - started) / 1000).toFixed(1)} s`);
    return value;
  };

  await timed('employees, plans, pay', async () => {
    await insert_rows(
      host,
      db,
      'INSERT INTO users (uid, user_id, name, phone, hire_date, privilege, updated_at, needs_push)',
      Array.from({ length: EMPLOYEES }, (_, n) => [n + 1, badge(n), employee_name(n), `+2010${String(5550000 + n)}`, first_day, 0, '2024-01-01 00:00:00', 0]),
    );
    const templates = [];
    for (let n = 0; n < EMPLOYEES; n++) for (const weekday of WORK_DAYS) templates.push([n + 1, weekday, 'Day', '08:00', '16:00', first_day]);
    await insert_rows(host, db, 'INSERT INTO shift_templates (user_id, day_of_week, name, start_time, end_time, effective_from)', templates);
    // Every fifth employee is paid by the hour; the rest by the month, with a raise half-way.
    const pay = [];
    for (let n = 0; n < EMPLOYEES; n++) {
      if (n % 5 === 0) pay.push([n + 1, 'hourly', 4000 + n * 50, 0, first_day, 'Start']);
      else {
        pay.push([n + 1, 'salary', 0, 600000 + n * 10000, first_day, 'Start']);
        pay.push([n + 1, 'salary', 0, 660000 + n * 10000, month_day(-12, 1), 'Raise']);
      }
    }
    await insert_rows(host, db, 'INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason)', pay);
    const items = [
      { name: 'Transport', kind: 'earning', calc_mode: 'fixed', amount_cents: 25000, rate_bp: 0, active: 1 },
      { name: 'Housing', kind: 'earning', calc_mode: 'percentage', amount_cents: 0, rate_bp: 1000, active: 1 },
      { name: 'Insurance', kind: 'deduction', calc_mode: 'percentage', amount_cents: 0, rate_bp: 500, active: 1 },
    ];
    for (const item of items) await call(host, 'payroll_save_item', { input: item });
    const saved = await call(host, 'payroll_list_items', {});
    const assignments = [];
    for (let n = 0; n < EMPLOYEES; n++) for (const item of saved) assignments.push([n + 1, item.id, null, null, first_day, null]);
    await insert_rows(host, db, 'INSERT INTO pay_item_assignments (user_id, pay_item_id, amount_cents, rate_bp, effective_from, effective_to)', assignments);
    const settings = await call(host, 'payroll_get_settings', {});
    await call(host, 'payroll_save_settings', {
      settings: { ...settings, late_deduction_enabled: 1, late_deduction_mode: 'wage', late_deduction_interval_minutes: 15 },
    });
  });

  const punches = await timed('punches', async () => {
    const rows = punches_between(new Date(`${first_day}T00:00:00`), today);
    await insert_rows(host, db, 'INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial)', rows, 500);
    return rows.length;
  });

  await timed('leave, deductions, loans', async () => {
    const leave = [];
    for (let n = 0; n < 60; n++) {
      const start = month_day(-(n % PERIODS) - 1, 5 + (n % 15));
      leave.push([(n % EMPLOYEES) + 1, employee_name(n % EMPLOYEES), n % 3 === 0 ? 'sick' : 'annual', start, start, n % 10 === 0 ? 'pending' : 'approved']);
    }
    await insert_rows(host, db, 'INSERT INTO leave_requests (user_id, user_name, leave_type, start_date, end_date, status)', leave);
    for (let n = 0; n < 20; n++) {
      await call(host, 'deduction_create', { input: { user_id: (n * 3) % EMPLOYEES + 1, amount_cents: 1500 + n * 100, reason_code: 'damage', note: `Item ${n + 1}`, incident_date: null } });
      await call(host, 'loan_create', {
        input: { user_id: (n * 7) % EMPLOYEES + 1, principal_cents: 50000 + n * 5000, installments_count: 2 + (n % 6), repayment_start: month_day(-1, 1), interest_bp: 0, note: `Loan ${n + 1}` },
      });
    }
  });

  await timed('sessions derived by the engine', () =>
    call(host, 'punchtally', { fromDate: first_day, toDate: date_text(today), userId: null, dryRun: false, skipFinalizedPeriods: true }),
  );

  const periods = await timed(`${PERIODS} payroll periods`, async () => {
    const made = [];
    for (let back = PERIODS + 1; back >= 2; back--) {
      const detail = await call(host, 'payroll_generate', { startDate: month_day(-back, 1), endDate: month_day(-back + 1, 0), name: null, notes: null, adjustments: [], userIds: null });
      if (back > 3) await call(host, 'payroll_finalize', { periodId: detail.period.id });
      made.push(detail.period);
    }
    return made;
  });

  return { db, punches, periods, first_day, today: date_text(today) };
}
