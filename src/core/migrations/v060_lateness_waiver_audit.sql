ALTER TABLE payroll_late_deductions ADD COLUMN pre_waiver_amount_cents INTEGER;

CREATE TABLE IF NOT EXISTS payroll_late_override_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  period_id INTEGER NOT NULL REFERENCES payroll_periods(id) ON DELETE CASCADE,
  entry_id INTEGER NOT NULL REFERENCES payroll_entries(id) ON DELETE CASCADE,
  session_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('waived','restored')),
  amount_before_cents INTEGER NOT NULL,
  amount_after_cents INTEGER NOT NULL,
  reason TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_payroll_late_override_events_period
  ON payroll_late_override_events (period_id, entry_id);
