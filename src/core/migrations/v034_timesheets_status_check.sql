CREATE TABLE timesheets_v34 (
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
  status TEXT NOT NULL CHECK (status IN ('ON_TIME', 'LATE', 'EARLY_DEPARTURE', 'MISSED_PUNCH', 'INCOMPLETE', 'MISSED_CLOCK_IN', 'MISSED_CLOCK_OUT', 'ABSENT', 'UNSCHEDULED')),
  is_overnight INTEGER NOT NULL DEFAULT 0,
  break_minutes INTEGER NOT NULL DEFAULT 0,
  raw_duration_minutes INTEGER NOT NULL DEFAULT 0,
  calculated_at TEXT NOT NULL DEFAULT (datetime('now')),
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
INSERT INTO timesheets_v34 SELECT * FROM timesheets;
DROP TABLE timesheets;
ALTER TABLE timesheets_v34 RENAME TO timesheets;
CREATE INDEX IF NOT EXISTS idx_timesheets_user_date ON timesheets (user_id, work_date);
CREATE INDEX IF NOT EXISTS idx_timesheets_work_date ON timesheets (work_date);
CREATE INDEX IF NOT EXISTS idx_timesheets_punch_in ON timesheets (punch_in_id);
CREATE INDEX IF NOT EXISTS idx_timesheets_punch_out ON timesheets (punch_out_id);
