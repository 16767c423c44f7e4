ALTER TABLE app_settings ADD COLUMN late_grace_minutes INTEGER NOT NULL DEFAULT 5;
ALTER TABLE app_settings ADD COLUMN early_leave_grace_minutes INTEGER NOT NULL DEFAULT 15;
ALTER TABLE app_settings ADD COLUMN punch_rounding_minutes INTEGER NOT NULL DEFAULT 0;
