ALTER TABLE leave_requests ADD COLUMN pay_treatment TEXT NOT NULL DEFAULT 'paid';
ALTER TABLE leave_requests ADD COLUMN attendance_treatment TEXT NOT NULL DEFAULT 'excused';
ALTER TABLE leave_requests ADD COLUMN origin TEXT NOT NULL DEFAULT 'request';
ALTER TABLE leave_requests ADD COLUMN created_by TEXT NOT NULL DEFAULT 'admin';
UPDATE leave_requests
SET pay_treatment = CASE WHEN leave_type IN ('unpaid', 'other') THEN 'unpaid' ELSE 'paid' END;
CREATE INDEX IF NOT EXISTS idx_leave_requests_user_dates ON leave_requests (user_id, start_date, end_date);
