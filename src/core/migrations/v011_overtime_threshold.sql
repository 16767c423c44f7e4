ALTER TABLE app_settings ADD COLUMN overtime_threshold REAL NOT NULL DEFAULT 8.0;
