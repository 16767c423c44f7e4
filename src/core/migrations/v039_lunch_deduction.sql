ALTER TABLE app_settings ADD COLUMN lunch_deduction_minutes INTEGER NOT NULL DEFAULT 0;
