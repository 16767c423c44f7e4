ALTER TABLE attendance_sessions ADD COLUMN is_unscheduled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE attendance_sessions ADD COLUMN needs_admin_review INTEGER NOT NULL DEFAULT 0;
ALTER TABLE attendance_sessions ADD COLUMN review_status TEXT NOT NULL DEFAULT 'NONE';
ALTER TABLE attendance_sessions ADD COLUMN reviewed_by TEXT;
ALTER TABLE attendance_sessions ADD COLUMN reviewed_at TEXT;
ALTER TABLE attendance_sessions ADD COLUMN admin_notes TEXT;

ALTER TABLE app_settings ADD COLUMN unscheduled_pairing_enabled INTEGER NOT NULL DEFAULT 1;
ALTER TABLE app_settings ADD COLUMN unscheduled_max_window_hours REAL NOT NULL DEFAULT 11.0;
ALTER TABLE app_settings ADD COLUMN unscheduled_min_session_minutes INTEGER NOT NULL DEFAULT 15;
