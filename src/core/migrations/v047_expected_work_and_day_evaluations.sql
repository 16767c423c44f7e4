ALTER TABLE app_settings ADD COLUMN default_expected_work_minutes INTEGER NOT NULL DEFAULT 480;
ALTER TABLE users ADD COLUMN expected_work_minutes INTEGER;

CREATE TABLE IF NOT EXISTS attendance_day_evaluations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  work_date TEXT NOT NULL,
  shift_id INTEGER,
  expected_source TEXT NOT NULL CHECK (expected_source IN ('shift','employee','global')),
  expected_minutes INTEGER NOT NULL DEFAULT 0,
  actual_minutes INTEGER NOT NULL DEFAULT 0,
  grace_in_minutes INTEGER NOT NULL DEFAULT 0,
  grace_out_minutes INTEGER NOT NULL DEFAULT 0,
  protected_grace_minutes INTEGER NOT NULL DEFAULT 0,
  late_minutes INTEGER NOT NULL DEFAULT 0,
  early_departure_minutes INTEGER NOT NULL DEFAULT 0,
  missing_minutes INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'ON_TIME',
  needs_admin_review INTEGER NOT NULL DEFAULT 0,
  review_status TEXT NOT NULL DEFAULT 'NONE',
  reviewed_by TEXT,
  reviewed_at TEXT,
  admin_notes TEXT,
  calculated_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (user_id, work_date)
);
CREATE INDEX IF NOT EXISTS idx_attendance_day_eval_date ON attendance_day_evaluations (work_date);
CREATE INDEX IF NOT EXISTS idx_attendance_day_eval_user_date ON attendance_day_evaluations (user_id, work_date);

CREATE TABLE IF NOT EXISTS expected_work_defaults_migration (
  id INTEGER PRIMARY KEY CHECK (id = 1)
);
