ALTER TABLE attendance_sessions ADD COLUMN late_minutes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE attendance_sessions ADD COLUMN early_departure_minutes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE attendance_sessions ADD COLUMN overtime_minutes INTEGER NOT NULL DEFAULT 0;
