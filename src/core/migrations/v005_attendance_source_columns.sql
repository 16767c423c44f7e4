ALTER TABLE attendance ADD COLUMN device_serial TEXT NOT NULL DEFAULT '';
ALTER TABLE attendance ADD COLUMN source TEXT NOT NULL DEFAULT 'sync';
ALTER TABLE attendance ADD COLUMN approved INTEGER NOT NULL DEFAULT 0;
ALTER TABLE attendance ADD COLUMN note TEXT NOT NULL DEFAULT '';
ALTER TABLE attendance ADD COLUMN corrected_by TEXT NOT NULL DEFAULT '';
ALTER TABLE attendance ADD COLUMN deleted_at TEXT;

DROP INDEX IF EXISTS idx_attendance_dedup;
CREATE UNIQUE INDEX idx_attendance_dedup ON attendance (timestamp, user_id, punch, device_serial);
