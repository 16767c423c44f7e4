CREATE TABLE IF NOT EXISTS salary_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  pay_mode TEXT NOT NULL CHECK (pay_mode IN ('hourly','salary')),
  hourly_rate_cents INTEGER NOT NULL DEFAULT 0,
  monthly_salary_cents INTEGER NOT NULL DEFAULT 0,
  effective_from TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (user_id, effective_from)
);
CREATE INDEX IF NOT EXISTS idx_salary_history_user ON salary_history (user_id);

INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason)
SELECT u.uid, u.pay_mode, u.hourly_rate_cents, u.monthly_salary_cents,
  COALESCE(
    (SELECT MIN(date(replace(a.timestamp, 'T', ' '))) FROM attendance a WHERE a.user_id = u.user_id),
    date(u.synced_at),
    '1970-01-01'),
  'backfill'
FROM users u;
