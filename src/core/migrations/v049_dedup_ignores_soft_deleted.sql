DROP INDEX IF EXISTS idx_attendance_dedup;
CREATE UNIQUE INDEX idx_attendance_dedup ON attendance (timestamp, user_id, punch, device_serial)
WHERE deleted_at IS NULL;
