CREATE TABLE employee_loans_v30 (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(uid) ON DELETE CASCADE,
  principal_cents INTEGER NOT NULL CHECK (principal_cents > 0),
  interest_bp INTEGER NOT NULL DEFAULT 0 CHECK (interest_bp BETWEEN 0 AND 10000),
  installments_count INTEGER NOT NULL CHECK (installments_count >= 0),
  repayment_start TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','paused','closed','written_off')),
  written_off_note TEXT NOT NULL DEFAULT '',
  disbursed_at TEXT NOT NULL DEFAULT (datetime('now')),
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
INSERT INTO employee_loans_v30
  (id, user_id, principal_cents, interest_bp, installments_count, repayment_start,
   note, status, written_off_note, disbursed_at, created_at)
SELECT id, user_id, principal_cents, interest_bp, installments_count, repayment_start,
  note, status, written_off_note, disbursed_at, created_at
FROM employee_loans;
DROP TABLE employee_loans;
ALTER TABLE employee_loans_v30 RENAME TO employee_loans;
CREATE INDEX IF NOT EXISTS idx_employee_loans_user ON employee_loans (user_id);
CREATE INDEX IF NOT EXISTS idx_employee_loans_status ON employee_loans (status);
