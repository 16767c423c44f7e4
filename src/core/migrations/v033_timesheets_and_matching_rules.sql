ALTER TABLE shift_defs ADD COLUMN is_overnight INTEGER NOT NULL DEFAULT 0;
ALTER TABLE shift_defs ADD COLUMN grace_period_in_mins INTEGER NOT NULL DEFAULT 5;
ALTER TABLE shift_defs ADD COLUMN grace_period_out_mins INTEGER NOT NULL DEFAULT 15;
ALTER TABLE shift_defs ADD COLUMN rounding_rule TEXT NOT NULL DEFAULT 'none';
ALTER TABLE shift_defs ADD COLUMN break_deduction_mins INTEGER NOT NULL DEFAULT 0;
ALTER TABLE shift_defs ADD COLUMN min_shift_hours REAL NOT NULL DEFAULT 0.0;
UPDATE shift_defs SET is_overnight = 1
WHERE (start_time > end_time AND end_time <> '') OR name = 'Night';

CREATE TABLE IF NOT EXISTS timesheets (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  shift_id INTEGER REFERENCES shift_defs(id),
  work_date TEXT NOT NULL,
  punch_in_id INTEGER REFERENCES attendance(id),
  punch_out_id INTEGER REFERENCES attendance(id),
  payable_start TEXT,
  payable_end TEXT,
  regular_minutes INTEGER NOT NULL DEFAULT 0,
  overtime_minutes INTEGER NOT NULL DEFAULT 0,
  late_minutes INTEGER NOT NULL DEFAULT 0,
  early_departure_minutes INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL CHECK (status IN ('ON_TIME', 'LATE', 'EARLY_DEPARTURE', 'MISSED_PUNCH', 'INCOMPLETE')),
  is_overnight INTEGER NOT NULL DEFAULT 0,
  break_minutes INTEGER NOT NULL DEFAULT 0,
  raw_duration_minutes INTEGER NOT NULL DEFAULT 0,
  calculated_at TEXT NOT NULL DEFAULT (datetime('now')),
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_timesheets_user_date ON timesheets (user_id, work_date);
CREATE INDEX IF NOT EXISTS idx_timesheets_work_date ON timesheets (work_date);
CREATE INDEX IF NOT EXISTS idx_timesheets_punch_in ON timesheets (punch_in_id);
CREATE INDEX IF NOT EXISTS idx_timesheets_punch_out ON timesheets (punch_out_id);

CREATE TABLE IF NOT EXISTS recalculate_audit_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  from_date TEXT NOT NULL,
  to_date TEXT NOT NULL,
  user_id TEXT,
  affected_count INTEGER NOT NULL,
  previous_values TEXT NOT NULL DEFAULT '[]',
  new_values TEXT NOT NULL DEFAULT '[]',
  trigger_source TEXT NOT NULL DEFAULT 'cli',
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_recalculate_audit_created ON recalculate_audit_log (created_at);
