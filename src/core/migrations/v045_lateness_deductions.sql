ALTER TABLE payroll_settings ADD COLUMN late_deduction_enabled INTEGER NOT NULL DEFAULT 1;
ALTER TABLE payroll_settings ADD COLUMN late_deduction_apply_hourly INTEGER NOT NULL DEFAULT 0;
ALTER TABLE payroll_settings ADD COLUMN late_deduction_threshold_minutes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE payroll_settings ADD COLUMN late_deduction_threshold_mode TEXT NOT NULL DEFAULT 'excess';
ALTER TABLE payroll_settings ADD COLUMN late_deduction_interval_minutes INTEGER NOT NULL DEFAULT 1;
ALTER TABLE payroll_settings ADD COLUMN late_deduction_rounding TEXT NOT NULL DEFAULT 'floor';
ALTER TABLE payroll_settings ADD COLUMN late_deduction_mode TEXT NOT NULL DEFAULT 'wage';
ALTER TABLE payroll_settings ADD COLUMN late_deduction_fixed_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE payroll_settings ADD COLUMN late_deduction_rate_bp INTEGER NOT NULL DEFAULT 10000;
ALTER TABLE payroll_settings ADD COLUMN late_deduction_max_daily_cents INTEGER NOT NULL DEFAULT 0;
ALTER TABLE payroll_settings ADD COLUMN late_deduction_max_period_bp INTEGER NOT NULL DEFAULT 0;
INSERT OR IGNORE INTO payroll_settings (id) VALUES (1);

ALTER TABLE attendance_sessions ADD COLUMN scheduled_minutes INTEGER NOT NULL DEFAULT 480;

CREATE TABLE IF NOT EXISTS payroll_late_deductions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  period_id INTEGER NOT NULL REFERENCES payroll_periods(id) ON DELETE CASCADE,
  entry_id INTEGER NOT NULL REFERENCES payroll_entries(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL,
  work_date TEXT NOT NULL,
  observed_minutes INTEGER NOT NULL,
  chargeable_minutes INTEGER NOT NULL,
  billed_minutes INTEGER NOT NULL,
  units INTEGER NOT NULL,
  uncapped_amount_cents INTEGER NOT NULL,
  amount_cents INTEGER NOT NULL,
  basis TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_payroll_late_deductions_entry ON payroll_late_deductions (entry_id);
