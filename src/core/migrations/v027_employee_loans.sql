CREATE TABLE IF NOT EXISTS employee_loans (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(uid) ON DELETE CASCADE,
  principal_cents INTEGER NOT NULL CHECK (principal_cents > 0),
  interest_bp INTEGER NOT NULL DEFAULT 0 CHECK (interest_bp BETWEEN 0 AND 10000),
  installments_count INTEGER NOT NULL CHECK (installments_count >= 1),
  repayment_start TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','paused','closed','written_off')),
  written_off_note TEXT NOT NULL DEFAULT '',
  disbursed_at TEXT NOT NULL DEFAULT (datetime('now')),
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_employee_loans_user ON employee_loans (user_id);
CREATE INDEX IF NOT EXISTS idx_employee_loans_status ON employee_loans (status);

CREATE TABLE IF NOT EXISTS loan_installments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  loan_id INTEGER NOT NULL REFERENCES employee_loans(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  due_date TEXT NOT NULL,
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  recovered_cents INTEGER NOT NULL DEFAULT 0 CHECK (recovered_cents >= 0),
  recovered_period_id INTEGER,
  UNIQUE (loan_id, seq)
);
CREATE INDEX IF NOT EXISTS idx_loan_installments_loan ON loan_installments (loan_id);

CREATE TABLE IF NOT EXISTS loan_recoveries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  loan_id INTEGER NOT NULL REFERENCES employee_loans(id) ON DELETE CASCADE,
  source TEXT NOT NULL CHECK (source IN ('payroll','manual')),
  amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
  period_id INTEGER,
  entry_id INTEGER,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_loan_recoveries_loan ON loan_recoveries (loan_id);

ALTER TABLE app_settings ADD COLUMN max_loan_net_pct REAL NOT NULL DEFAULT 50.0;
