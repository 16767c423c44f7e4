CREATE TABLE IF NOT EXISTS employee_deductions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(uid) ON DELETE CASCADE,
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  reason_code TEXT NOT NULL CHECK (reason_code IN ('penalty','damage','advance','other')),
  note TEXT NOT NULL DEFAULT '',
  incident_date TEXT,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending','applied','cancelled')),
  applied_period_id INTEGER,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_employee_deductions_status ON employee_deductions (status);
CREATE INDEX IF NOT EXISTS idx_employee_deductions_user ON employee_deductions (user_id);
