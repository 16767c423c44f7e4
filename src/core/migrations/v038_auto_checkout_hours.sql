ALTER TABLE app_settings ADD COLUMN auto_checkout_hours REAL NOT NULL DEFAULT 14.0;
UPDATE attendance_sessions SET needs_admin_review = 0, review_status = 'APPROVED'
WHERE is_unscheduled = 1 AND review_status = 'PENDING';
