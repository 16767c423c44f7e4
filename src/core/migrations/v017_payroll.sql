ALTER TABLE users ADD COLUMN pay_mode TEXT NOT NULL DEFAULT 'hourly' CHECK (pay_mode IN ('hourly','salary'));
ALTER TABLE users ADD COLUMN hourly_rate_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN monthly_salary_cents INTEGER NOT NULL DEFAULT 0;

CREATE TABLE IF NOT EXISTS payroll_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  currency TEXT NOT NULL DEFAULT 'EGP',
  ot_multiplier_bp INTEGER NOT NULL DEFAULT 15000,
  unpaid_leave_deduct INTEGER NOT NULL DEFAULT 1,
  rounding INTEGER NOT NULL DEFAULT 1
);
INSERT OR IGNORE INTO payroll_settings (id) VALUES (1);

CREATE TABLE IF NOT EXISTS pay_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('earning','deduction')),
  calc_mode TEXT NOT NULL CHECK (calc_mode IN ('fixed','per_hour','percentage')),
  amount_cents INTEGER NOT NULL DEFAULT 0,
  rate_bp INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS pay_item_assignments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  pay_item_id INTEGER NOT NULL,
  amount_cents INTEGER,
  rate_bp INTEGER,
  effective_from TEXT NOT NULL,
  effective_to TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (user_id, pay_item_id, effective_from)
);
CREATE INDEX IF NOT EXISTS idx_pay_item_assignments_item ON pay_item_assignments (pay_item_id);

CREATE TABLE IF NOT EXISTS payroll_periods (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '',
  start_date TEXT NOT NULL,
  end_date TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft' CHECK (status IN ('draft','finalized')),
  currency TEXT NOT NULL DEFAULT 'EGP',
  attendance_records INTEGER NOT NULL DEFAULT 0,
  generated_at TEXT,
  finalized_at TEXT,
  notes TEXT NOT NULL DEFAULT '',
  UNIQUE (start_date, end_date)
);

CREATE TABLE IF NOT EXISTS payroll_entries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  period_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  user_name TEXT NOT NULL DEFAULT '',
  days_present INTEGER NOT NULL DEFAULT 0,
  paid_leave_days INTEGER NOT NULL DEFAULT 0,
  unpaid_leave_days INTEGER NOT NULL DEFAULT 0,
  minutes_regular INTEGER NOT NULL DEFAULT 0,
  minutes_overtime INTEGER NOT NULL DEFAULT 0,
  gross_cents INTEGER NOT NULL DEFAULT 0,
  deductions_cents INTEGER NOT NULL DEFAULT 0,
  net_cents INTEGER NOT NULL DEFAULT 0,
  UNIQUE (period_id, user_id)
);
CREATE INDEX IF NOT EXISTS idx_payroll_entries_period ON payroll_entries (period_id);

CREATE TABLE IF NOT EXISTS payroll_lines (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entry_id INTEGER NOT NULL REFERENCES payroll_entries(id) ON DELETE CASCADE,
  item_id INTEGER,
  description TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT 'earning' CHECK (kind IN ('earning','deduction')),
  amount_cents INTEGER NOT NULL DEFAULT 0,
  basis TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_payroll_lines_entry ON payroll_lines (entry_id);
