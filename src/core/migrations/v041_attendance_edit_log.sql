CREATE TABLE IF NOT EXISTS attendance_edit_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  action TEXT NOT NULL,
  user_id TEXT NOT NULL,
  work_date TEXT NOT NULL,
  attendance_ids TEXT NOT NULL DEFAULT '[]',
  old_value TEXT,
  new_value TEXT,
  reason TEXT NOT NULL DEFAULT '',
  edited_by TEXT NOT NULL DEFAULT 'admin',
  edited_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_edit_log_user_date ON attendance_edit_log (user_id, work_date);

ALTER TABLE app_settings ADD COLUMN merge_gap_minutes INTEGER NOT NULL DEFAULT 60;
