CREATE TABLE IF NOT EXISTS attendance_sessions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL,
  shift_id INTEGER REFERENCES shift_defs(id),
  work_date TEXT NOT NULL,
  check_in TEXT,
  check_out TEXT,
  duration_minutes INTEGER,
  status TEXT NOT NULL DEFAULT 'INCOMPLETE',
  is_overnight INTEGER NOT NULL DEFAULT 0,
  punch_in_id INTEGER REFERENCES attendance(id),
  punch_out_id INTEGER REFERENCES attendance(id),
  calculated_at TEXT NOT NULL DEFAULT (datetime('now')),
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_session_user_date ON attendance_sessions (user_id, work_date);
CREATE UNIQUE INDEX IF NOT EXISTS idx_session_dedup ON attendance_sessions (user_id, work_date, shift_id);

ALTER TABLE shift_defs ADD COLUMN tolerance_minutes INTEGER NOT NULL DEFAULT 60;
