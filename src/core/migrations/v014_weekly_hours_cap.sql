ALTER TABLE app_settings ADD COLUMN weekly_hours_cap REAL NOT NULL DEFAULT 40.0;
