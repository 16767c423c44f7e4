CREATE TABLE IF NOT EXISTS lateness_policies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  retired INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS lateness_policy_versions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  policy_id INTEGER NOT NULL REFERENCES lateness_policies(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('draft','published','retired')),
  effective_from TEXT NOT NULL,
  effective_to TEXT,
  apply_hourly INTEGER NOT NULL DEFAULT 0,
  threshold_minutes INTEGER NOT NULL DEFAULT 0,
  threshold_mode TEXT NOT NULL DEFAULT 'excess',
  free_occurrences INTEGER NOT NULL DEFAULT 0,
  waived_counts_toward_free INTEGER NOT NULL DEFAULT 0,
  max_daily_cents INTEGER NOT NULL DEFAULT 0,
  max_period_bp INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  published_at TEXT,
  UNIQUE (policy_id, version)
);
CREATE INDEX IF NOT EXISTS idx_lateness_policy_versions_dates
  ON lateness_policy_versions (policy_id, effective_from, effective_to, status);

CREATE TABLE IF NOT EXISTS lateness_policy_bands (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  version_id INTEGER NOT NULL REFERENCES lateness_policy_versions(id) ON DELETE CASCADE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  from_minute INTEGER NOT NULL,
  to_minute INTEGER,
  interval_minutes INTEGER NOT NULL DEFAULT 1,
  rounding TEXT NOT NULL DEFAULT 'floor',
  mode TEXT NOT NULL DEFAULT 'wage',
  fixed_amount_cents INTEGER NOT NULL DEFAULT 0,
  rate_bp INTEGER NOT NULL DEFAULT 10000,
  UNIQUE (version_id, sort_order)
);

CREATE TABLE IF NOT EXISTS lateness_policy_assignments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  policy_id INTEGER NOT NULL REFERENCES lateness_policies(id) ON DELETE CASCADE,
  scope_type TEXT NOT NULL CHECK (scope_type IN ('company','department','shift','employee')),
  scope_id TEXT,
  effective_from TEXT NOT NULL,
  effective_to TEXT,
  UNIQUE (policy_id, scope_type, scope_id, effective_from)
);
CREATE INDEX IF NOT EXISTS idx_lateness_policy_assignments_scope
  ON lateness_policy_assignments (scope_type, scope_id, effective_from, effective_to);

INSERT OR IGNORE INTO lateness_policies (id, name, enabled) VALUES (1, 'Default lateness policy', 1);
INSERT OR IGNORE INTO lateness_policy_versions (id, policy_id, version, status, effective_from)
VALUES (1, 1, 1, 'published', '1970-01-01');
INSERT OR IGNORE INTO lateness_policy_bands
  (version_id, sort_order, from_minute, to_minute, interval_minutes, rounding, mode, fixed_amount_cents, rate_bp)
VALUES (1, 0, 1, NULL, 1, 'floor', 'wage', 0, 10000);
INSERT INTO lateness_policy_assignments (policy_id, scope_type, scope_id, effective_from)
SELECT 1, 'company', NULL, '1970-01-01'
WHERE NOT EXISTS (
  SELECT 1 FROM lateness_policy_assignments
  WHERE policy_id = 1 AND scope_type = 'company' AND scope_id IS NULL AND effective_from = '1970-01-01');

CREATE TABLE IF NOT EXISTS payroll_late_overrides (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  period_id INTEGER NOT NULL REFERENCES payroll_periods(id) ON DELETE CASCADE,
  session_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('waived','restored')),
  reason TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (period_id, session_id)
);

ALTER TABLE payroll_late_deductions ADD COLUMN policy_version_id INTEGER REFERENCES lateness_policy_versions(id);
ALTER TABLE payroll_late_deductions ADD COLUMN session_id INTEGER;
ALTER TABLE payroll_late_deductions ADD COLUMN status TEXT NOT NULL DEFAULT 'applied';
ALTER TABLE payroll_late_deductions ADD COLUMN waiver_reason TEXT;
ALTER TABLE payroll_late_deductions ADD COLUMN policy_snapshot_json TEXT NOT NULL DEFAULT '{}';
CREATE INDEX IF NOT EXISTS idx_payroll_late_deductions_session ON payroll_late_deductions (period_id, session_id);
