CREATE TABLE IF NOT EXISTS raw_clock_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  original_attendance_id INTEGER,
  user_id TEXT NOT NULL,
  timestamp TEXT NOT NULL,
  punch INTEGER NOT NULL,
  punch_label TEXT NOT NULL,
  device_serial TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT 'sync',
  backed_up_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_raw_clock_logs_user ON raw_clock_logs (user_id);
CREATE INDEX IF NOT EXISTS idx_raw_clock_logs_ts ON raw_clock_logs (timestamp);
INSERT INTO raw_clock_logs (original_attendance_id, user_id, timestamp, punch, punch_label, device_serial, source)
SELECT id, user_id, timestamp, punch, punch_label, device_serial, source
FROM attendance WHERE deleted_at IS NULL;

ALTER TABLE timesheets ADD COLUMN reconciliation_status TEXT NOT NULL DEFAULT 'CLEAN';
ALTER TABLE timesheets ADD COLUMN calculated_hours REAL NOT NULL DEFAULT 0.0;
ALTER TABLE timesheets ADD COLUMN legacy_migrated INTEGER NOT NULL DEFAULT 0;
